// fedorov: one D-optimal population design search from the command line, on
// the library's engine: the candidate file read once into memory, the
// optimisation from there, the certificate, the exact design and the
// predicted precision.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "certificate.h"
#include "design_summary.h"
#include "exit_codes.h"
#include "fedorov.h"
#include "initial_design.h"
#include "library_handles.h"
#include "optimisation.h"
#include "options.h"
#include "plot/variance_plot.h"
#include "report.h"

namespace fedorov_cli {
namespace {

// The results file is rewritten by the run: it must not be the candidate
// file, and it must be writable before any work is done.
void check_results_path(const std::string &candidates, const std::string &results) {
    std::error_code error;
    if (std::filesystem::equivalent(candidates, results, error))
        throw Failure(exit_bad_arguments, "the results file " + results + " is the candidate file");
    std::FILE *file = std::fopen(results.c_str(), "a");
    if (!file)
        throw Failure(exit_bad_file, "cannot write the results file " + results + ": " + std::strerror(errno));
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
    if (status == FEDOROV_INTERRUPTED) return exit_interrupted;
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
PlotData plot_data(const fedorov_candidates *cands, const RunReport &report) {
    PlotData data;
    data.variance = report.certificate.variance;
    const PROTOC *records = fedorov_candidates_records(cands);
    const int ncand = fedorov_candidates_count(cands);
    if (fedorov_candidates_largest_ntps(cands) == 1)
        for (int k = 0; k < ncand; k++) data.times.push_back(records[k].tps[0]);
    for (const FinalProtocol &fp : report.run.protocols) data.design.push_back(fp.candidate);
    data.p = report.problem.p;
    data.efficiency_bound = report.certificate.efficiency_bound;
    data.variance_ratio = report.certificate.variance_ratio;
    data.time_unit = report.time_unit;
    return data;
}

// One read of the file (standard input for "-"), with the reader's own
// messages; ncand 0 counts the whole candidates in the same pass.
CandidateSet read_candidates(const Options &o) {
    const std::string path = o.candidates == "-" ? "/dev/stdin" : o.candidates;
    fedorov_candidates *raw = nullptr;
    const int status = fedorov_candidates_read(path.c_str(), o.ncand, o.params, o.samples, o.threads, &raw);
    if (status != FEDOROV_OK) {
        if (status == FEDOROV_OUT_OF_MEMORY)
            throw Failure(exit_optimisation_failed, "out of memory for the candidates");
        if (status == FEDOROV_BAD_ARGUMENT) throw Failure(exit_bad_arguments, "the library refused the arguments");
        throw Failure(exit_bad_file, "the candidate file " + o.candidates + " could not be read");
    }
    return CandidateSet(raw);
}

int run(const Options &o) {
    if (o.candidates != "-")
        check_results_path(o.candidates, o.results);
    else
        check_results_path("/dev/null", o.results);
    check_plot_path(o.plot);
    const CandidateSet cands = read_candidates(o);

    RunReport report;
    report.problem = {o.candidates, o.results, fedorov_candidates_count(cands.get()), o.params, o.samples};
    report.param_names = parameter_names(o);
    report.param_values = o.param_values;
    report.time_unit = o.time_unit;
    const Problem &problem = report.problem;
    report.start = o.init.empty() ? greedy_initial_design(cands.get())
                                  : given_initial_design(o.init, o.freq, problem.ncand, problem.p);
    if (!o.json) print_text_header(stdout, report);

    RunSettings settings;
    settings.threads = o.threads;
    settings.refine = o.refine;
    settings.tolerance = o.tolerance;
    settings.progress = isatty(STDERR_FILENO) == 1;
    report.run = run_optimisation(cands.get(), problem, report.start, settings);
    const int status = report.run.status;
    if (report.run.protocols.empty()) {
        std::fprintf(stderr, "fedorov: the optimisation failed with status %d: %s\n", status,
                     fedorov_status_string(status));
        if (o.json) std::printf("%s\n", json_report(report).dump(2).c_str());
        return exit_code_of_status(status);
    }
    if (status < 0)
        std::fprintf(stderr, "fedorov: the optimisation ended with status %d: %s; its design follows\n", status,
                     fedorov_status_string(status));

    std::vector<int> numbers;
    std::vector<double> frequencies;
    for (const FinalProtocol &fp : report.run.protocols) {
        numbers.push_back(fp.candidate);
        frequencies.push_back(fp.frequency);
    }
    report.certificate = check_design(cands.get(), numbers, frequencies, o.threads);
    report.precision = predicted_precision(problem.p, report.run.fisher, o.param_values);
    report.exact = round_to_subjects(fedorov_candidates_records(cands.get()), problem.ncand, problem.samples,
                                     numbers, frequencies, o.subjects, o.param_values);
    if (!o.plot.empty()) {
        const std::string problem_text = draw_variance_plot(o.plot, plot_data(cands.get(), report));
        if (!problem_text.empty()) throw Failure(exit_bad_file, problem_text);
    }
    if (o.json)
        std::printf("%s\n", json_report(report).dump(2).c_str());
    else
        print_text_result(stdout, report);
    // A refinement that reached its limit still returns its design and bound.
    return status < 0 && status != FEDOROV_LIMIT_REACHED ? exit_code_of_status(status) : exit_success;
}

}  // namespace
}  // namespace fedorov_cli

int main(int argc, char **argv) {
    using namespace fedorov_cli;
    // Beyond a file size limit (ulimit -f) a write then fails with EFBIG, which
    // the results file and the picture report, instead of a signal ending the
    // program with a file cut short.
    std::signal(SIGXFSZ, SIG_IGN);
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
