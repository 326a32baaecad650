// fedorov-polygen: candidate file for polynomial regression
// f(x) = (1, x, ..., x^d) on an evenly spaced grid, one point per candidate,
// whose single sampling time is x and whose Fisher matrix is f(x) f(x)'.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "candidate_writer.h"
#include "output_file.h"

namespace {

int generate(int argc, char **argv) {
    int degree = 2, points = 21;
    double from = -1.0, to = 1.0;
    std::string output = "-";

    CLI::App app{
        "Writes a candidate file for polynomial regression f(x) = (1, x, ..., x^d) on an evenly\n"
        "spaced grid of [FROM, TO]: one candidate per point, with the point as its single\n"
        "sampling time and f(x) f(x)' as its Fisher matrix (p = d + 1).",
        "fedorov-polygen"};
    app.add_option("--degree", degree, "degree d of the polynomial")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--points", points, "number of grid points")
        ->capture_default_str()
        ->check(CLI::Range(2, 1000000));
    app.add_option("--from", from, "first grid point")->capture_default_str();
    app.add_option("--to", to, "last grid point")->capture_default_str();
    app.add_option("-o,--output", output, "output file (- for standard output)")->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    if (!(from < to)) {
        std::fprintf(stderr, "fedorov-polygen: --from must be below --to\n");
        return 2;
    }

    pkgen::OutputFile out = pkgen::open_output(output);
    if (!out) {
        std::fprintf(stderr, "fedorov-polygen: cannot write %s\n", output.c_str());
        return 2;
    }
    const int p = degree + 1;
    std::vector<double> regressors(p), fisher(static_cast<size_t>(p) * p);
    bool ok = true;
    for (int i = 0; i < points && ok; i++) {
        // Weighted mean of the ends: the ends and, for an odd count on a
        // symmetric interval, the midpoint come out exactly.
        const int last = points - 1;
        const double x = (from * (last - i) + to * i) / last;
        regressors[0] = 1.0;
        for (int k = 1; k < p; k++) regressors[k] = regressors[k - 1] * x;
        for (int r = 0; r < p; r++)
            for (int c = 0; c < p; c++) fisher[r * p + c] = regressors[r] * regressors[c];
        ok = pkgen::write_candidate(out.get(), i + 1, {x}, fisher.data(), p);
    }
    if (!pkgen::finish_output(std::move(out)) || !ok) {
        std::fprintf(stderr, "fedorov-polygen: write error on %s\n", output.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return generate(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", "fedorov-polygen", e.what());
        return 1;
    }
}
