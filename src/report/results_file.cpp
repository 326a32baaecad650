// One record of the results file: the design's size, determinant and
// efficiency, then one line per protocol. The file is opened and closed per
// record so that every record is complete on disk when the call returns.
#include <cmath>
#include <cstdio>
#include <memory>

#include "fedorov.h"
#include "report/messages.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void write_protocol_line(std::FILE *out, const POPROT *pop, int i) {
    const PROTOC &protocol = pop->pind[i];
    std::fprintf(out, "%d %lf %lf %d %d ", i, pop->freq[i], pop->freq[i], pop->num[i] + 1,
                 protocol.ntps);
    for (int k = 0; k < protocol.ntps; k++) std::fprintf(out, "%lf ", protocol.tps[k]);
    std::fputs("\n ", out);
}

}  // namespace

extern "C" {

FEDOROV_API int ecritprot(const char *path, POPROT *pop, int iteration) {
    File out(std::fopen(path, "a"));
    if (!out)
        return fedorov::emit_messagef(
            "Impossible d'ouvrir le fichier %s en lecture/\xe9" "criture\n", path);
    if (iteration == -1)
        std::fputs("INITIALISATION\n", out.get());
    else
        std::fprintf(out.get(), "ITERATION  %d    \n", iteration);
    std::fprintf(out.get(), "NOMBRE DE GROUPES  %d    ", pop->np);
    lik(pop);
    // The efficiency det^(1/p): a determinant on the scale of one parameter.
    const double efficiency = std::exp(std::log(pop->det) / static_cast<double>(pop->npar));
    std::fprintf(out.get(), "DET %e EFF %e\n", pop->det, efficiency);
    for (int i = 0; i < pop->np; i++) write_protocol_line(out.get(), pop, i);
    return std::fclose(out.release());
}

}  // extern "C"
