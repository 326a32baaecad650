// fedorov: one D-optimal population design search from the command line, on
// the library's engine: the candidate file read once into memory, the
// optimisation from there, the certificate, the exact design and the
// predicted precision.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "certificate.h"
#include "criterion_choice.h"
#include "design_run.h"
#include "design_summary.h"
#include "exit_codes.h"
#include "fedorov.h"
#include "initial_design.h"
#include "interruption.h"
#include "library_handles.h"
#include "optimisation.h"
#include "options.h"
#include "plot/variance_plot.h"
#include "report.h"
#include "study/study.h"

namespace fedorov_cli {
namespace {

// Whether two paths name one file: the same file when both exist (links
// included), else the same path once resolved.
bool same_file(const std::string &a, const std::string &b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const std::filesystem::path x = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const std::filesystem::path y = std::filesystem::weakly_canonical(b, error);
    return !error && x == y;
}

// Whether path is the regular file that descriptor fd reads or writes (a
// redirection of standard input or output).
bool is_file_of_descriptor(const std::string &path, int fd) {
    struct stat of_path, of_fd;
    return stat(path.c_str(), &of_path) == 0 && fstat(fd, &of_fd) == 0 && S_ISREG(of_fd.st_mode) &&
           of_path.st_dev == of_fd.st_dev && of_path.st_ino == of_fd.st_ino;
}

// The files the run writes may be neither the candidate file nor each other
// nor the file standard output goes to: one would overwrite the other.
void check_outputs_apart(const Options &o) {
    auto clash = [](const std::string &message) { return Failure(exit_bad_arguments, message); };
    const bool from_stdin = o.candidates == "-";
    auto is_candidate_file = [&](const std::string &path) {
        return from_stdin ? is_file_of_descriptor(path, STDIN_FILENO) : same_file(o.candidates, path);
    };
    const std::string candidate_file = from_stdin ? "the candidate file (standard input)" : "the candidate file";
    if (is_candidate_file(o.results)) throw clash("the results file " + o.results + " is " + candidate_file);
    for (const std::string &scenario : o.scenarios) {
        if (same_file(scenario, o.results))
            throw clash("the results file " + o.results + " is the scenario file " + scenario);
        if (!o.plot.empty() && same_file(scenario, o.plot))
            throw clash("the plot " + o.plot + " is the scenario file " + scenario);
    }
    if (is_file_of_descriptor(o.results, STDOUT_FILENO))
        throw clash("the results file " + o.results + " is the file standard output is written to");
    std::vector<std::pair<std::string, const char *>> pictures;
    for (const auto &[path, name] :
         {std::pair{&o.plot, "the plot"}, std::pair{&o.schedule_plot, "the schedule plot"},
          std::pair{&o.weights_plot, "the weights plot"}})
        if (!path->empty()) pictures.emplace_back(*path, name);
    for (size_t i = 0; i < pictures.size(); i++) {
        const auto &[path, name] = pictures[i];
        if (is_candidate_file(path)) throw clash(std::string(name) + " " + path + " is " + candidate_file);
        if (same_file(path, o.results)) throw clash(std::string(name) + " " + path + " is the results file");
        if (is_file_of_descriptor(path, STDOUT_FILENO))
            throw clash(std::string(name) + " " + path + " is the file standard output is written to");
        for (size_t j = 0; j < i; j++)
            if (same_file(path, pictures[j].first))
                throw clash(std::string(name) + " " + path + " is " + pictures[j].second + " too");
    }
}

// Why a file could not be written at path, or an empty string; found out
// before any work is done, without creating the file (a run that fails
// before its first record leaves nothing behind).
std::string cannot_write(const std::string &path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
        return access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    }
    if (errno != ENOENT) return std::strerror(errno);
    const std::filesystem::path file(path);
    const std::string directory = file.has_parent_path() ? file.parent_path().string() : ".";
    return access(directory.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

void check_outputs_writable(const Options &o) {
    std::string problem = cannot_write(o.results);
    if (!problem.empty())
        throw Failure(exit_bad_file, "cannot write the results file " + o.results + ": " + problem +
                                         "; name one that can be written with --results FILE");
    for (const auto &[path, name] :
         {std::pair{&o.plot, "the plot"}, std::pair{&o.schedule_plot, "the schedule plot"},
          std::pair{&o.weights_plot, "the weights plot"}}) {
        if (path->empty()) continue;
        problem = cannot_write(*path);
        if (!problem.empty())
            throw Failure(exit_bad_file, "cannot write " + std::string(name) + " " + *path + ": " + problem +
                                             "; give a file in a directory you can write");
    }
}

std::vector<std::string> parameter_names(const Options &o) {
    if (!o.param_names.empty()) return o.param_names;
    std::vector<std::string> names;
    for (int i = 1; i <= o.params; i++) names.push_back("theta" + std::to_string(i));
    return names;
}

// The N the candidates are read with: the study's samples, else any scale
// (the design's shares do not depend on it; the report takes the study's
// subjects or budget).
int reading_scale(const Options &o) { return o.samples > 0 ? o.samples : std::max(1, o.subjects); }

// One read of the file (standard input for "-"), with the reader's own
// messages; ncand 0 counts the whole candidates in the same pass.
CandidateSet read_candidates(const Options &o) {
    const std::string path = o.candidates == "-" ? "/dev/stdin" : o.candidates;
    fedorov_candidates *raw = nullptr;
    const int status = fedorov_candidates_read(path.c_str(), o.ncand, o.params, reading_scale(o), o.threads, &raw);
    if (status != FEDOROV_OK) {
        if (status == FEDOROV_FILE_ERROR)
            throw Failure(exit_bad_file, "the candidate file " + o.candidates + " could not be read");
        throw Failure(exit_code_of_status(status), "the candidates could not be read (status " +
                                                       std::to_string(status) + ", see the message above)");
    }
    return CandidateSet(raw);
}

// The scenario files of ED, each read as CANDIDATES is and holding its
// candidates: the same number, in the same order, with the same times.
std::vector<CandidateSet> read_scenarios(const Options &o, const fedorov_candidates *cands) {
    std::vector<CandidateSet> sets;
    const int ncand = fedorov_candidates_count(cands);
    const PROTOC *nominal = fedorov_candidates_records(cands);
    for (const std::string &file : o.scenarios) {
        fedorov_candidates *raw = nullptr;
        const int status =
            fedorov_candidates_read(file.c_str(), o.ncand, o.params, reading_scale(o), o.threads, &raw);
        if (status != FEDOROV_OK)
            throw Failure(status == FEDOROV_FILE_ERROR ? exit_bad_file : exit_code_of_status(status),
                          "the scenario file " + file + " could not be read");
        sets.emplace_back(raw);
        if (fedorov_candidates_count(raw) != ncand)
            throw Failure(exit_bad_arguments,
                          "the scenario file " + file + " holds " +
                              counted(fedorov_candidates_count(raw), "candidate", "candidates") + ", " +
                              o.candidates + " " + std::to_string(ncand) +
                              "; every scenario must list the same candidates");
        const PROTOC *records = fedorov_candidates_records(raw);
        for (int k = 0; k < ncand; k++)
            if (records[k].ntps != nominal[k].ntps ||
                std::memcmp(records[k].tps, nominal[k].tps,
                            sizeof(double) * static_cast<size_t>(records[k].ntps)) != 0)
                throw Failure(exit_bad_arguments, "the scenario file " + file + ", candidate " +
                                                      std::to_string(k + 1) + ": its sampling times differ from " +
                                                      o.candidates +
                                                      "'s; every scenario must list the same candidates in the "
                                                      "same order");
    }
    return sets;
}

int run(const Options &o) {
    if (!o.study.empty()) {
        // The study file stands where the candidate file would: the outputs
        // must be apart from it too.
        Options as_input = o;
        as_input.candidates = o.study;
        check_outputs_apart(as_input);
        check_outputs_writable(o);
        if (!o.write_candidates.empty() && same_file(o.write_candidates, o.study))
            throw Failure(exit_bad_arguments, "--write-candidates " + o.write_candidates + " is the study file");
        return run_study(o);
    }
    check_outputs_apart(o);
    check_outputs_writable(o);
    const CandidateSet cands = read_candidates(o);
    stop_if_interrupted("while the candidates were read");

    RunReport report;
    report.problem = {o.candidates, o.results, fedorov_candidates_count(cands.get()), o.params, o.samples};
    report.param_names = parameter_names(o);
    report.param_values = o.param_values;
    report.time_unit = o.time_unit;
    const std::vector<CandidateSet> scenario_sets = read_scenarios(o, cands.get());
    DesignSource source;
    source.cands = cands.get();
    for (const CandidateSet &set : scenario_sets) source.scenarios.push_back(set.get());
    ChosenCriterion chosen;
    return run_design(o, source, report, chosen);
}

}  // namespace
}  // namespace fedorov_cli

int main(int argc, char **argv) {
    using namespace fedorov_cli;
    install_interrupt_handler();
    // Beyond a file size limit (ulimit -f) a write then fails with EFBIG, which
    // the results file, the picture and standard output report, instead of a
    // signal ending the program with a file cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        const ParsedCommandLine command_line = parse_command_line(argc, argv);
        if (!command_line.options) return command_line.exit_status;
        return run(*command_line.options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "fedorov: %s\n", failure.what());
        if (failure.code() == exit_bad_arguments) std::fputs(usage_line(), stderr);
        return failure.code();
    } catch (const std::bad_alloc &) {
        std::fputs("fedorov: out of memory\n", stderr);
        return exit_optimisation_failed;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "fedorov: internal error: %s\n", error.what());
        return exit_optimisation_failed;
    }
}
