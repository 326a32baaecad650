// One record of the results file: the design's size, determinant and
// efficiency, then one line per protocol. The file is opened and closed per
// record so that every record is complete on disk when the call returns.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fedorov.h"
#include "report/messages.h"
#include "report/results_file.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Keeps the reason of the first failed write; a full disk often shows only
// when the buffer is flushed, at the close.
struct write_errors {
    int first = 0;
    void check(int written) {
        if (written < 0 && first == 0) first = errno != 0 ? errno : EIO;
    }
};

void write_protocol_line(std::FILE *out, const POPROT *pop, int i, write_errors &errors) {
    const PROTOC &protocol = pop->pind[i];
    errors.check(
        std::fprintf(out, "%d %lf %lf %d %d ", i, pop->freq[i], pop->freq[i], pop->num[i] + 1, protocol.ntps));
    for (int k = 0; k < protocol.ntps; k++) errors.check(std::fprintf(out, "%lf ", protocol.tps[k]));
    errors.check(std::fputs("\n ", out));
}

}  // namespace

namespace fedorov {

int write_results_record(const char *path, POPROT *pop, const char *title) {
    File out(std::fopen(path, "a"));
    if (!out)
        return fedorov::emit_messagef(
            "Impossible d'ouvrir le fichier %s en lecture/\xe9"
            "criture\n",
            path);
    write_errors errors;
    errors.check(std::fputs(title, out.get()));
    errors.check(std::fprintf(out.get(), "NOMBRE DE GROUPES  %d    ", pop->np));
    lik(pop);
    // The efficiency det^(1/p): a determinant on the scale of one parameter.
    const double efficiency = std::exp(std::log(pop->det) / static_cast<double>(pop->npar));
    errors.check(std::fprintf(out.get(), "DET %e EFF %e\n", pop->det, efficiency));
    for (int i = 0; i < pop->np; i++) write_protocol_line(out.get(), pop, i, errors);
    errno = 0;
    errors.check(std::fclose(out.release()));
    if (errors.first == 0) return 0;
    fedorov::emit_messagef("Cannot write results file [%s]: %s\n", path, std::strerror(errors.first));
    return EOF;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int ecritprot(const char *path, POPROT *pop, int iteration) {
    if (iteration == -1) return fedorov::write_results_record(path, pop, "INITIALISATION\n");
    char title[64];
    std::snprintf(title, sizeof title, "ITERATION  %d    \n", iteration);
    return fedorov::write_results_record(path, pop, title);
}

}  // extern "C"
