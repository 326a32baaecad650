// fedorov: one D-optimal population design search from the command line,
// through the same entry point that R calls.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "candidate_scan.h"
#include "certificate.h"
#include "design_summary.h"
#include "exit_codes.h"
#include "fedorov.h"
#include "initial_design.h"
#include "optimisation.h"
#include "options.h"
#include "plot.h"
#include "report.h"
#include "progress.h"

namespace fedorov_cli {
namespace {

// The results file is rewritten by the run: it must not be the candidate
// file, and it must be writable before any work is done.
void check_results_path(const std::string &candidates, const std::string &results) {
    std::error_code error;
    if (std::filesystem::equivalent(candidates, results, error))
        throw Failure(exit_bad_arguments, "the results file " + results + " is the candidate file");
    std::FILE *file = std::fopen(results.c_str(), "a");
    if (!file) throw Failure(exit_bad_file, "cannot write the results file " + results + ": " + std::strerror(errno));
    std::fclose(file);
}

// The picture is drawn after the run: find out before it whether it can be.
void check_plot_path(const std::string &plot) {
    if (plot.empty()) return;
    const std::filesystem::path path(plot);
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    const bool writable = std::filesystem::exists(path) ? access(plot.c_str(), W_OK) == 0
                                                        : access(directory.c_str(), W_OK | X_OK) == 0;
    if (!writable) throw Failure(exit_bad_file, "cannot write the plot " + plot + ": " + std::strerror(errno));
}

int exit_code_of_status(int status) {
    if (status == FEDOROV_FILE_ERROR) return exit_bad_file;
    if (status == FEDOROV_BAD_ARGUMENT) return exit_bad_arguments;
    return exit_optimisation_failed;
}

std::vector<std::string> parameter_names(const Options &o) {
    if (!o.param_names.empty()) return o.param_names;
    std::vector<std::string> names;
    for (int i = 1; i <= o.params; i++) names.push_back("theta" + std::to_string(i));
    return names;
}

// The picture's data: the certificate's variance functions, over the
// sampling time when every candidate has exactly one.
PlotData plot_data(const CandidateArray &cands, const RunReport &report) {
    PlotData data;
    data.variance = report.certificate.variance;
    bool single = true;
    for (int k = 0; k < cands.size() && single; k++) single = cands[k].ntps == 1;
    if (single)
        for (int k = 0; k < cands.size(); k++) data.times.push_back(cands[k].tps[0]);
    for (const FinalProtocol &fp : report.run.protocols) data.design.push_back(fp.candidate);
    data.p = report.problem.p;
    data.efficiency_bound = report.certificate.efficiency_bound;
    data.variance_ratio = report.certificate.variance_ratio;
    data.time_unit = report.time_unit;
    return data;
}

int run(const Options &o) {
    const CandidateScan scan = scan_candidates(o.candidates, o.params, o.ncand);
    if (scan.candidates == 0) throw Failure(exit_bad_file, o.candidates + ": the file holds no candidate");
    if (o.ncand > 0 && scan.candidates < o.ncand)
        throw Failure(exit_bad_arguments, "--ncand " + std::to_string(o.ncand) + " exceeds the " +
                                              std::to_string(scan.candidates) + " candidates of " + o.candidates);
    RunReport report;
    report.problem = {o.candidates, o.results, scan.candidates, o.params, o.samples, scan.largest_ntps};
    report.param_names = parameter_names(o);
    report.param_values = o.param_values;
    report.time_unit = o.time_unit;
    const Problem &problem = report.problem;
    if (!o.init.empty()) report.start = given_initial_design(o.init, o.freq, problem.ncand, problem.p);
    check_results_path(o.candidates, o.results);
    check_plot_path(o.plot);

    // The library's own reader, so that every matrix is scaled exactly as in
    // the run; its results file is not wanted here.
    CandidateArray cands(readfich_R(o.candidates.c_str(), "/dev/null", problem.ncand, problem.p, problem.samples),
                         problem.ncand);
    if (!cands.get()) throw Failure(exit_bad_file, "the library could not read " + o.candidates);
    if (o.init.empty()) report.start = greedy_initial_design(cands);
    if (!o.json) print_text_header(stdout, report);

    {
        ProgressLine progress(o.results, isatty(STDERR_FILENO) == 1);
        report.run = run_optimisation(problem, report.start);
    }
    const int status = report.run.status;
    if (status < 0) {
        std::fprintf(stderr, "fedorov: the optimisation failed with status %d: %s\n", status, status_meaning(status));
        if (o.json) std::printf("%s\n", json_report(report).dump(2).c_str());
        return exit_code_of_status(status);
    }

    std::vector<int> numbers;
    std::vector<double> frequencies;
    for (const FinalProtocol &fp : report.run.protocols) {
        numbers.push_back(fp.candidate);
        frequencies.push_back(fp.frequency);
    }
    report.certificate = check_design(cands, numbers, frequencies);
    report.precision = predicted_precision(problem.p, report.run.fisher, o.param_values);
    report.exact = round_to_subjects(cands.get(), problem.ncand, problem.samples, numbers, frequencies, o.subjects,
                                     o.param_values);
    if (!o.plot.empty()) {
        const std::string problem_text = draw_variance_plot(o.plot, plot_data(cands, report));
        if (!problem_text.empty()) throw Failure(exit_bad_file, problem_text);
    }
    if (o.json)
        std::printf("%s\n", json_report(report).dump(2).c_str());
    else
        print_text_result(stdout, report);
    return exit_success;
}

}  // namespace
}  // namespace fedorov_cli

int main(int argc, char **argv) {
    using namespace fedorov_cli;
    const ParsedCommandLine command_line = parse_command_line(argc, argv);
    if (!command_line.options) return command_line.exit_status;
    try {
        return run(*command_line.options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "fedorov: %s\n", failure.what());
        if (failure.code() == exit_bad_arguments) std::fputs(usage_line(), stderr);
        return failure.code();
    }
}
