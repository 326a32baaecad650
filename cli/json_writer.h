// The --json output, written as it is made: a value at a time into one
// string, laid out as nlohmann::json's dump(2) lays it out (its scalars are
// that library's own text). No tree of values is built, so running out of
// memory is std::bad_alloc from a string's growth and nothing else; the
// library's tree allocates in its destructor, where the failure would end
// the program.
#ifndef FEDOROV_CLI_JSON_WRITER_H
#define FEDOROV_CLI_JSON_WRITER_H

#include <string>
#include <vector>

namespace fedorov_cli {

class JsonWriter {
public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The key of the next member of the object being written.
    void key(const char *name);

    void value(const std::string &text);  // any bytes: made UTF-8 as utf8_text does
    void value(const char *text) { value(std::string(text)); }
    void value(double number);  // null when not finite, as JSON has no such number
    void value(long long number);
    void value(int number) { value(static_cast<long long>(number)); }
    void value(bool flag);
    void null();
    template <typename T>
    void array(const std::vector<T> &values) {
        begin_array();
        for (const T &v : values) value(v);
        end_array();
    }

    // The text written: complete once every object and array is closed.
    const std::string &text() const { return text_; }

private:
    void open(char bracket);
    void close(char bracket);
    void before_value();
    void scalar(const std::string &dumped);
    void newline_and_indent();

    std::string text_;
    std::vector<bool> empty_;  // per open object or array: nothing in it yet
    bool after_key_ = false;
};

}  // namespace fedorov_cli

#endif
