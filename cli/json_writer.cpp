#include "json_writer.h"

#include <nlohmann/json.hpp>

#include "report.h"

namespace fedorov_cli {

void JsonWriter::newline_and_indent() {
    text_ += '\n';
    text_.append(2 * empty_.size(), ' ');
}

// An element of an array is on its own line; a member's value follows its key.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (empty_.empty()) return;
    if (!empty_.back()) text_ += ',';
    empty_.back() = false;
    newline_and_indent();
}

void JsonWriter::key(const char *name) {
    if (!empty_.back()) text_ += ',';
    empty_.back() = false;
    newline_and_indent();
    text_ += nlohmann::json(name).dump();
    text_ += ": ";
    after_key_ = true;
}

void JsonWriter::open(char bracket) {
    before_value();
    text_ += bracket;
    empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
    const bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) newline_and_indent();
    text_ += bracket;
}

// A scalar's nlohmann::json holds no tree: its destructor allocates nothing.
void JsonWriter::scalar(const std::string &dumped) {
    before_value();
    text_ += dumped;
}

void JsonWriter::value(const std::string &text) { scalar(nlohmann::json(utf8_text(text)).dump()); }
void JsonWriter::value(double number) { scalar(nlohmann::json(number).dump()); }
void JsonWriter::value(long long number) { scalar(nlohmann::json(number).dump()); }
void JsonWriter::value(bool flag) { scalar(flag ? "true" : "false"); }
void JsonWriter::null() { scalar("null"); }

}  // namespace fedorov_cli
