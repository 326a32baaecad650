// fedorov: one D-optimal population design search from the command line,
// through the same entry point that R calls.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "candidate_scan.h"
#include "certificate.h"
#include "exit_codes.h"
#include "fedorov.h"
#include "initial_design.h"
#include "optimisation.h"
#include "options.h"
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

int exit_code_of_status(int status) {
    if (status == FEDOROV_FILE_ERROR) return exit_bad_file;
    if (status == FEDOROV_BAD_ARGUMENT) return exit_bad_arguments;
    return exit_optimisation_failed;
}

int run(const Options &o) {
    const CandidateScan scan = scan_candidates(o.candidates, o.params, o.ncand);
    if (scan.candidates == 0) throw Failure(exit_bad_file, o.candidates + ": the file holds no candidate");
    if (o.ncand > 0 && scan.candidates < o.ncand)
        throw Failure(exit_bad_arguments, "--ncand " + std::to_string(o.ncand) + " exceeds the " +
                                              std::to_string(scan.candidates) + " candidates of " + o.candidates);
    RunReport report;
    report.problem = {o.candidates, o.results, scan.candidates, o.params, o.samples, scan.largest_ntps};
    const Problem &problem = report.problem;
    if (!o.init.empty()) report.start = given_initial_design(o.init, o.freq, problem.ncand, problem.p);
    check_results_path(o.candidates, o.results);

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
