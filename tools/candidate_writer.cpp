/*
 * Prints one candidate as text, threading a single success flag through so that the first failed
 * print stops the output.
 */
#include "candidate_writer.h"

namespace pkgen {

bool write_candidate(std::FILE *out, long label, const std::vector<double> &times, const double *fisher, int p) {
    bool ok = std::fprintf(out, "%ld %d", label, static_cast<int>(times.size())) > 0;
    for (double t : times) ok = ok && std::fprintf(out, " %.17g", t) > 0;
    ok = ok && std::fputc('\n', out) != EOF;
    for (int i = 0; i < p && ok; i++) {
        for (int j = 0; j < p && ok; j++) ok = std::fprintf(out, j ? " %.17g" : "%.17g", fisher[i * p + j]) > 0;
        ok = ok && std::fputc('\n', out) != EOF;
    }
    // stdio buffers, so a full device may show up only at the caller's flush.
    return ok;
}

}  // namespace pkgen
