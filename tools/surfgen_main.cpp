// fedorov-surfgen: candidate file for a full polynomial response surface of
// degree d in k factors on a regular grid of [-1, 1]^k, one grid point per
// candidate, whose sampling times are the point's coordinates and whose
// Fisher matrix is f(x) f(x)'.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "candidate_writer.h"
#include "output_file.h"
#include "response_surface.h"

namespace {

// Builds the surface once, then walks its grid by index and writes one candidate per step. The
// defaults give 11 * 11 = 121 candidates with p = 4! / (2! 2!) = 6.
int generate(int argc, char **argv) {
    int factors = 2, degree = 2, points = 11;
    std::string output = "-";

    CLI::App app{
        "Writes a candidate file for the full polynomial of degree d in k factors (every monomial\n"
        "of total degree at most d, by degree, then the first factor's power first) on a grid of\n"
        "POINTS evenly spaced values per factor over [-1, 1]: one candidate per grid point, the\n"
        "first factor varying slowest, with the point's k coordinates as its sampling times and\n"
        "f(x) f(x)' as its Fisher matrix (p = (k + d)! / (k! d!)).",
        "fedorov-surfgen"};
    app.add_option("--factors", factors, "number k of factors")->capture_default_str()->check(CLI::Range(1, 10));
    app.add_option("--degree", degree, "total degree d of the polynomial")
        ->capture_default_str()
        ->check(CLI::Range(1, 20));
    app.add_option("--points", points, "grid values per factor")
        ->capture_default_str()
        ->check(CLI::Range(2, 1000000));
    app.add_option("-o,--output", output, "output file (- for standard output)")->capture_default_str();
    // On --help or a bad argument this returns from generate, before the surface is built.
    CLI11_PARSE(app, argc, argv);

    const pkgen::ResponseSurface surface(factors, degree, points);
    // Both counts come from the built surface, so this test follows the constructor; it precedes
    // open_output so that a refused size opens no output.
    if (surface.grid_size() > 2147483647LL || surface.parameters() > 1000) {
        std::fprintf(stderr, "fedorov-surfgen: %d^%d grid points or %d parameters are too many\n", points, factors,
                     surface.parameters());
        return 2;
    }
    pkgen::OutputFile out = pkgen::open_output(output);
    if (!out) {
        std::fprintf(stderr, "fedorov-surfgen: cannot write %s\n", output.c_str());
        return 2;
    }
    const int p = surface.parameters();
    // point refills the two empty vectors on each call, while fisher is sized here and has every
    // entry overwritten in each pass.
    std::vector<double> coordinates, regressors, fisher(static_cast<size_t>(p) * p);
    bool ok = true;
    for (long long i = 0; i < surface.grid_size() && ok; i++) {
        // With the defaults, i = 1 gives coordinates (-1, -0.8) and regressors 1, -1, -0.8, 1,
        // 0.8, 0.64.
        surface.point(i, coordinates, regressors);
        for (int r = 0; r < p; r++)
            for (int c = 0; c < p; c++) fisher[r * p + c] = regressors[r] * regressors[c];
        // Candidate numbers start at 1. The cast keeps the value even where long has 32 bits,
        // because larger grids were refused above.
        ok = pkgen::write_candidate(out.get(), static_cast<long>(i + 1), coordinates, fisher.data(), p);
    }
    // The output is finished even after a failed write, which is why this call comes before !ok.
    if (!pkgen::finish_output(std::move(out)) || !ok) {
        std::fprintf(stderr, "fedorov-surfgen: write error on %s\n", output.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return generate(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", "fedorov-surfgen", e.what());
        return 1;
    }
}
