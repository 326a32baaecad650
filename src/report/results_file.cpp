// One record of the results file: the design's size, determinant and
// efficiency, then one line per protocol. The file is opened and closed per
// record so that every record is complete on disk when the call returns.
#include "report/results_file.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/boundary.h"
#include "base/file.h"
#include "base/messages.h"
#include "criterion/criterion.h"

namespace fedorov {
namespace {

// printf at the end of text.
void append(std::string &text, const char *format, ...) FEDOROV_PRINTF(2, 3);
void append(std::string &text, const char *format, ...) {
    char piece[128];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof piece) {
        text.append(piece, static_cast<std::size_t>(length));
        return;
    }
    // A number printed with %lf can be longer than the piece (1e300).
    std::string long_piece(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&long_piece[0], long_piece.size(), format, args);
    va_end(args);
    text.append(long_piece, 0, static_cast<std::size_t>(length));
}

void append_protocol_line(std::string &text, const POPROT *pop, int i) {
    const PROTOC &protocol = pop->pind[i];
    append(text, "%d %lf %lf %d %d ", i, pop->freq[i], pop->freq[i], pop->num[i] + 1, protocol.ntps);
    for (int k = 0; k < protocol.ntps; k++) append(text, "%lf ", protocol.tps[k]);
    text += "\n ";
}

}  // namespace

// The record is made whole in memory, then written at once: at the file
// size limit it is refused whole rather than cut.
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
    std::string record = title;
    append(record, "NOMBRE DE GROUPES  %d    ", pop->np);
    evaluate_design(pop);
    // The efficiency det^(1/p): a determinant on the scale of one parameter.
    const double efficiency = std::exp(std::log(pop->det) / static_cast<double>(pop->npar));
    append(record, "DET %e EFF %e\n", pop->det, efficiency);
    for (int i = 0; i < pop->np; i++) append_protocol_line(record, pop, i);
    int error = write_whole(out.get(), record);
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
