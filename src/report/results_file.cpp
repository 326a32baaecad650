// One record of the results file: the design's size, determinant and
// efficiency, then one line per protocol. The file is opened and closed per
// record so that every record is complete on disk when the call returns.
#include "report/results_file.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/boundary.h"
#include "base/file.h"
#include "base/messages.h"
#include "criterion/criterion.h"

namespace fedorov {
namespace {

// The record's text, made twice: once to count its bytes, once into a
// block of that size (the record of a large design is long).
class RecordText {
public:
    void print(const char *format, ...) FEDOROV_PRINTF(2, 3);
    // Ends the count: the block for the text. Memory that is short is the
    // standard library's std::bad_alloc, which the operation's boundary
    // reports as its storage that could not be allocated.
    void allocate() {
        capacity_ = length_ + 1;
        block_.reset(new char[capacity_]);
        counting_ = false;
        length_ = 0;
    }
    std::string_view text() const { return {block_.get(), length_}; }

private:
    void print_from(const char *format, std::va_list &args);

    std::unique_ptr<char[]> block_;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    bool counting_ = true;
};

void RecordText::print(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    print_from(format, args);
    va_end(args);
}

void RecordText::print_from(const char *format, std::va_list &args) {
    const int length = counting_ ? std::vsnprintf(nullptr, 0, format, args)
                                 : std::vsnprintf(block_.get() + length_, capacity_ - length_, format, args);
    if (length > 0) length_ += static_cast<std::size_t>(length);
}

void print_record(RecordText &record, const POPROT *pop, const char *title, double efficiency) {
    record.print("%sNOMBRE DE GROUPES  %d    DET %e EFF %e\n", title, pop->np, pop->det, efficiency);
    for (int i = 0; i < pop->np; i++) {
        const PROTOC &protocol = pop->pind[i];
        record.print("%d %lf %lf %d %d ", i, pop->freq[i], pop->freq[i], pop->num[i] + 1, protocol.ntps);
        for (int k = 0; k < protocol.ntps; k++) record.print("%lf ", protocol.tps[k]);
        record.print("\n ");
    }
}

}  // namespace

int write_results_record(const char *path, POPROT *pop, const char *title, int *message_length) {
    File out(std::fopen(path, "a"));
    if (!out) {
        const int length = emit_messagef(
            "Impossible d'ouvrir le fichier %s en lecture/\xe9"
            "criture\n",
            path);
        if (message_length != nullptr) *message_length = length;
        return FEDOROV_FILE_ERROR;
    }
    evaluate_design(pop);
    // The efficiency det^(1/p): a determinant on the scale of one parameter.
    const double efficiency = std::exp(std::log(pop->det) / static_cast<double>(pop->npar));
    RecordText record;
    print_record(record, pop, title, efficiency);
    record.allocate();
    print_record(record, pop, title, efficiency);
    int error = write_whole(out.get(), record.text());
    errno = 0;
    if (std::fclose(out.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0) return FEDOROV_OK;
    return fail(FEDOROV_FILE_ERROR, nullptr, "Cannot write results file [%s]: %s", path, std::strerror(error));
}

void results_record_title(int iteration, char (&title)[64]) {
    if (iteration == -1)
        std::snprintf(title, sizeof title, "INITIALISATION\n");
    else
        std::snprintf(title, sizeof title, "ITERATION  %d    \n", iteration);
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int ecritprot(const char *path, POPROT *pop, int iteration) {
    return fedorov::record_operation("work storage of ecritprot", [&] {
        char title[64];
        fedorov::results_record_title(iteration, title);
        int message_length = 0;
        if (fedorov::write_results_record(path, pop, title, &message_length) == FEDOROV_OK) return 0;
        // The length of the message sent instead of a record that could not
        // be opened; EOF for one that could not be written whole.
        return message_length > 0 ? message_length : EOF;
    });
}

}  // extern "C"
