// fedorov-rankgen: candidate file of rank > 1 candidates (2 to 4 points of
// [-1, 1] each, the first p Chebyshev polynomials as regressors), the
// benchmark's second problem: --candidates 1000000 --parameters 12.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "output_file.h"
#include "rank_problem.h"

namespace {

// Returns 0 on success and 2 when the output cannot be opened or written; main adds 1 for an
// exception.
int generate(int argc, char **argv) {
    long long candidates = 1000;
    int parameters = 12, digits = 17;
    std::string output = "-";
    CLI::App app{
        "Writes a candidate file of rank > 1 candidates: candidate c has 2 + (c mod 3) points x of\n"
        "[-1, 1] from a Weyl sequence as its sampling times, and the sum over them of f(x) f(x)'\n"
        "as its Fisher matrix, f being the first p Chebyshev polynomials.",
        "fedorov-rankgen"};
    app.add_option("--candidates", candidates, "number of candidates")
        ->capture_default_str()
        ->check(CLI::Range(1LL, 2147483647LL));
    app.add_option("--parameters", parameters, "p")->capture_default_str()->check(CLI::Range(1, 1000));
    app.add_option("--digits", digits, "significant digits of every real (17 reads back exactly)")
        ->capture_default_str()
        ->check(CLI::Range(1, 17));
    app.add_option("-o,--output", output, "output file (- for standard output)")->capture_default_str();
    // The macro returns from generate itself on --help or a bad argument, so no output is opened
    // in that case.
    CLI11_PARSE(app, argc, argv);
    pkgen::OutputFile out = pkgen::open_output(output);
    // Messages go to stderr because stdout may be carrying the candidates.
    if (!out) {
        std::fprintf(stderr, "fedorov-rankgen: cannot write %s\n", output.c_str());
        return 2;
    }
    const bool ok = pkgen::write_rank_problem(out.get(), candidates, parameters, digits);
    // finish_output stands first so that it runs even after a failed write; with !ok in front, ||
    // would skip it. The move gives up ownership, so out must not be used afterwards.
    if (!pkgen::finish_output(std::move(out)) || !ok) {
        std::fprintf(stderr, "fedorov-rankgen: write error on %s\n", output.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // An exception such as a failed allocation ends as a message and exit code 1 instead of
    // terminating the program.
    try {
        return generate(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", "fedorov-rankgen", e.what());
        return 1;
    }
}
