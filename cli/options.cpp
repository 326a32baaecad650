#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <thread>

#include "exit_codes.h"
#include "plot/cairo_back_end.h"
#include "plot/plot_format.h"

#ifndef FEDOROV_VERSION
#define FEDOROV_VERSION "unknown"
#endif

namespace fedorov_cli {

namespace {

const char *description =
    "Searches for a D-optimal population design among the candidate elementary protocols of\n"
    "CANDIDATES (- for standard input) by Fedorov's exchange algorithm, with the library's\n"
    "engine (the algorithm and arithmetic of FedorovInit_R, as R calls it): the file is read\n"
    "once into memory, and every iteration is logged to the results file.";

const char *footer =
    "CANDIDATES holds, for each candidate: a label, the number of sampling times ntps, the\n"
    "ntps times and the full p x p Fisher matrix of one subject, as numbers separated by\n"
    "white space. Each matrix is scaled by N / ntps when it is read. K defaults to the\n"
    "number of whole candidates; a trailing partial candidate is an error.\n"
    "\n"
    "Initial design: without --init the library chooses it greedily. Starting from no\n"
    "candidate, the candidate with the largest variance function with respect to those chosen so\n"
    "far plus a small ridge (1e-6 times the mean diagonal of the candidates' matrices) is\n"
    "added, ties going to the lowest number, until the chosen candidates with equal\n"
    "frequencies have a positive determinant and every variance inflation factor\n"
    "F_ii (F^-1)_ii is below 1e10; at most p(p+1)/2 candidates. The choice is printed.\n"
    "\n"
    "Output: the final design as a table: candidate number, frequency (the protocol's share\n"
    "of the N samples), share of the subjects, number of subjects frequency * N / ntps,\n"
    "sampling times; the total number of subjects. Then the determinant of the design's\n"
    "Fisher matrix and det^(1/p) (the EFF of the results file's last record), and the\n"
    "equivalence-theorem check: the largest variance function over all candidates divided\n"
    "by p (1 at the optimum) and the D-efficiency lower bound p / max d that it implies.\n"
    "Then the exact design of --subjects whole subjects by efficient rounding (Pukelsheim\n"
    "and Rieder 1992) with its D-efficiency against the design above, and the predicted\n"
    "precision: the standard errors sqrt(diag M^-1) of the parameters from the Fisher\n"
    "matrix M of each design, and with --param-values the relative standard errors in %.\n"
    "With --json the same as one JSON object. --plot draws the variance function of every\n"
    "candidate (over the sampling time when every candidate has one, else sorted), the\n"
    "line at p and the design's protocols. While it runs, a progress line on stderr (a\n"
    "terminal only); Ctrl-C stops the run.\n"
    "The bundled PK example (examples/pk) has the residual error sd = sigma_add +\n"
    "sigma_prop * f: see fedorov-pkgen --error-model for the other form.\n"
    "\n"
    "Exit status: 0 success; 1 the optimisation failed (its status is printed); 2 bad\n"
    "arguments; 3 unreadable or malformed candidate file, or results or plot file that\n"
    "cannot be written; 4 no non-singular initial design exists among the candidates;\n"
    "130 interrupted.";

}  // namespace

const char *usage_line() {
    return "Usage: fedorov CANDIDATES --params P --samples N [--ncand K] [--init LIST [--freq LIST]]\n"
           "               [--results FILE] [--json] [--subjects n] [--param-values LIST]\n"
           "               [--param-names LIST] [--time-unit UNIT] [--plot FILE] [--threads N]\n"
           "               [--refine [--tolerance TOL]]\n"
           "Run 'fedorov --help' for more information.\n";
}

std::string default_results_path(const std::string &candidates) {
    // In the current directory, never beside the input: the candidates may
    // sit in a source tree or a directory the user cannot write.
    if (candidates == "-") return "stdin.results.txt";
    const std::string name = std::filesystem::path(candidates).filename().string();
    return (name.empty() ? std::string("candidates") : name) + ".results.txt";
}

ParsedCommandLine parse_command_line(int argc, char **argv) {
    Options o;
    CLI::App app{description, "fedorov"};
    app.set_version_flag("--version", std::string("fedorov ") + FEDOROV_VERSION);
    app.footer(footer);
    app.get_formatter()->column_width(24);
    app.add_option("CANDIDATES", o.candidates, "candidate file")->required()->type_name("FILE");
    app.add_option("-p,--params", o.params, "number of parameters p, the order of every Fisher matrix")
        ->required()
        ->check(CLI::Range(1, 10000))
        ->type_name("P");
    app.add_option("-N,--samples", o.samples, "total number of samples N of the design")
        ->required()
        ->check(CLI::Range(1, INT_MAX))
        ->type_name("N");
    app.add_option("-k,--ncand", o.ncand,
                   "use the first K candidates (default: every whole candidate of the file)")
        ->check(CLI::Range(1, INT_MAX))
        ->type_name("K");
    auto *init = app.add_option("--init", o.init,
                                "initial design: comma-separated candidate numbers, counted from 1\n"
                                "(default: the greedy choice described below)")
                     ->delimiter(',')
                     ->allow_extra_args(false)
                     ->type_name("LIST");
    app.add_option("--freq", o.freq,
                   "frequencies of the --init candidates, comma-separated, summing to 1\n"
                   "(default: equal frequencies)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->needs(init)
        ->type_name("LIST");
    app.add_option("-r,--results", o.results,
                   "results file, rewritten by every run (default: the name of CANDIDATES with\n"
                   ".results.txt, in the current directory)")
        ->type_name("FILE");
    app.add_flag("--json", o.json, "print the result as one JSON object on stdout");
    app.add_option("-n,--subjects", o.subjects,
                   "whole subjects of the exact design (default: the total that N and the design imply)")
        ->check(CLI::Range(1, INT_MAX))
        ->type_name("n");
    app.add_option("--param-values", o.param_values,
                   "the p parameter values, comma-separated, for relative standard errors")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->type_name("LIST");
    app.add_option("--param-names", o.param_names, "the p parameter names, comma-separated (default: theta1..)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->type_name("LIST");
    app.add_option("--time-unit", o.time_unit, "unit of the sampling times, for the output (for example h)")
        ->type_name("UNIT");
    app.add_option("--plot", o.plot,
                   cairo_available() ? "draw the variance function to FILE (.svg, .png or .pdf)"
                                     : "draw the variance function to FILE (.svg; .png and .pdf need the\n"
                                       "program built with cairo)")
        ->type_name("FILE");
    app.add_option("-j,--threads", o.threads,
                   "threads for reading and for the candidate scans (default: the machine's cores)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    auto *refine = app.add_flag("--refine", o.refine,
                                "refine the exchange algorithm's design until max d <= p (1 + tolerance)");
    app.add_option("--tolerance", o.tolerance, "the refinement's tolerance (default 1e-6)")
        ->check(CLI::NonNegativeNumber)
        ->needs(refine)
        ->type_name("TOL");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForVersion &e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "fedorov: %s\n%s", e.what(), usage_line());
        return {std::nullopt, exit_bad_arguments};
    }
    if (o.results.empty()) o.results = default_results_path(o.candidates);
    if (o.threads == 0) o.threads = std::max(1u, std::thread::hardware_concurrency());
    auto usage_error = [](const std::string &message) {
        std::fprintf(stderr, "fedorov: %s\n%s", message.c_str(), usage_line());
        return ParsedCommandLine{std::nullopt, exit_bad_arguments};
    };
    const size_t p = static_cast<size_t>(o.params);
    if (!o.param_values.empty() && o.param_values.size() != p)
        return usage_error("--param-values lists " + std::to_string(o.param_values.size()) + " value" +
                           (o.param_values.size() == 1 ? "" : "s") + " for p = " + std::to_string(p));
    for (double v : o.param_values)
        if (!std::isfinite(v)) return usage_error("--param-values must be finite numbers");
    if (!o.param_names.empty() && o.param_names.size() != p)
        return usage_error("--param-names lists " + std::to_string(o.param_names.size()) + " name" +
                           (o.param_names.size() == 1 ? "" : "s") + " for p = " + std::to_string(p));
    if (!o.plot.empty()) {
        const std::string refusal = plot_format_refusal(o.plot);
        if (!refusal.empty()) return usage_error("--plot " + o.plot + ": " + refusal);
    }
    return {o, exit_success};
}

}  // namespace fedorov_cli
