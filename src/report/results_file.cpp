// One record of the results file: the design's size, determinant and
// efficiency, then one line per protocol. The file is opened and closed per
// record so that every record is complete on disk when the call returns.
#include "report/results_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/boundary.h"
#include "base/file.h"
#include "base/messages.h"
#include "criterion/criterion.h"

namespace fedorov {
namespace {

// Keeps the reason of the first failed write; a full disk often shows only
// when the buffer is flushed, at the close.
struct WriteErrors {
    int first = 0;
    void check(int written) {
        if (written < 0 && first == 0) first = errno != 0 ? errno : EIO;
    }
};

void write_protocol_line(std::FILE *out, const POPROT *pop, int i, WriteErrors &errors) {
    const PROTOC &protocol = pop->pind[i];
    errors.check(
        std::fprintf(out, "%d %lf %lf %d %d ", i, pop->freq[i], pop->freq[i], pop->num[i] + 1, protocol.ntps));
    for (int k = 0; k < protocol.ntps; k++) errors.check(std::fprintf(out, "%lf ", protocol.tps[k]));
    errors.check(std::fputs("\n ", out));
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
    WriteErrors errors;
    errors.check(std::fputs(title, out.get()));
    errors.check(std::fprintf(out.get(), "NOMBRE DE GROUPES  %d    ", pop->np));
    evaluate_design(pop);
    // The efficiency det^(1/p): a determinant on the scale of one parameter.
    const double efficiency = std::exp(std::log(pop->det) / static_cast<double>(pop->npar));
    errors.check(std::fprintf(out.get(), "DET %e EFF %e\n", pop->det, efficiency));
    for (int i = 0; i < pop->np; i++) write_protocol_line(out.get(), pop, i, errors);
    errno = 0;
    errors.check(std::fclose(out.release()));
    if (errors.first == 0) return FEDOROV_OK;
    return fail(FEDOROV_FILE_ERROR, nullptr, "Cannot write results file [%s]: %s", path,
                std::strerror(errors.first));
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
