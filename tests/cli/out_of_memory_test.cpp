// The fedorov program when memory runs out: for every n, the n-th allocation
// made from main on fails (allocation_failure_shim.c, through LD_PRELOAD) in
// one run of the quadratic example. Each run must end by itself (no abort, no
// signal) and either give the whole output of a run with enough memory (exit
// 0, the same bytes on stdout, on stderr and in the results file) or fail with
// the program's message and a failure status of its table. (The picture is
// SVG, which the program writes itself.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

using cli_test::quoted;
using cli_test::read_file;
using cli_test::ScratchDirectory;

namespace {

const std::string quadratic = std::string(FEDOROV_EXAMPLES_DIR) + "/quadratic/candidates.txt";

struct Outcome {
    int exit_status = -1;  // -1: ended by a signal
    int signal = 0;
    std::string out, err, results, plot;
};

// One run in directory dir, with the shim failing allocation n (0: none),
// its count of allocations written to count_file when one is named. One
// thread: the allocations come in the same order in every run.
Outcome run_with_shim(const std::string &dir, const std::vector<std::string> &args, long n,
                      const std::string &count_file = "") {
    // In dir, so that the results file's name, which the output prints, is
    // the same in every run.
    std::string command =
        "cd " + quoted(dir) + " && export FEDOROV_THREADS=1 LD_PRELOAD=" + quoted(FEDOROV_ALLOCATION_SHIM);
    if (n > 0) command += " FEDOROV_FAIL_ALLOCATION=" + std::to_string(n);
    if (!count_file.empty()) command += " FEDOROV_COUNT_ALLOCATIONS=" + quoted(count_file);
    // exec: the shell's status is the program's, a signal included.
    command += "; exec " + quoted(FEDOROV_CLI_PATH);
    for (const std::string &a : args) command += " " + quoted(a);
    command += " --threads 1 --results r.txt >out 2>err";
    const int status = std::system(command.c_str());
    Outcome outcome;
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = read_file(dir + "/out");
    outcome.err = read_file(dir + "/err");
    outcome.results = read_file(dir + "/r.txt");
    outcome.plot = read_file(dir + "/v.svg");
    return outcome;
}

struct Variant {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

class EveryAllocationFails : public testing::TestWithParam<Variant> {};

TEST_P(EveryAllocationFails, EndsWithTheWholeOutputOrAMessageAndAFailureStatus) {
    ScratchDirectory scratch;
    std::vector<std::string> args = {quadratic, "-p", "3", "-N", "30"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const std::string whole_dir = scratch / "whole";
    std::filesystem::create_directories(whole_dir);
    const Outcome whole = run_with_shim(whole_dir, args, 0, scratch / "count");
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    const long allocations = std::atol(read_file(scratch / "count").c_str());
    ASSERT_GT(allocations, 100) << "the shim counted no allocation";

    // The runs, several at a time, each in its own directory.
    std::atomic<long> next{1};
    std::vector<std::string> faults(static_cast<size_t>(allocations) + 1);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
        workers.emplace_back([&, w] {
            const std::string dir = scratch / ("worker" + std::to_string(w));
            std::filesystem::create_directories(dir);
            for (long n; (n = next++) <= allocations;) {
                std::filesystem::remove(dir + "/r.txt");
                std::filesystem::remove(dir + "/v.svg");
                const Outcome o = run_with_shim(dir, args, n);
                std::string &fault = faults[static_cast<size_t>(n)];
                if (o.exit_status < 0)
                    fault = "ended by signal " + std::to_string(o.signal) + ": " + o.err;
                else if (o.exit_status == 0 && (o.out != whole.out || o.err != whole.err ||
                                                o.results != whole.results || o.plot != whole.plot))
                    fault = "exit 0 with an output that differs from the whole run's: " + o.err;
                else if (o.exit_status != 0 && o.err.find("fedorov: ") == std::string::npos)
                    fault = "exit " + std::to_string(o.exit_status) + " without the program's message: " + o.err;
                else if (o.exit_status != 0 && o.exit_status != 1 && o.exit_status != 3)
                    fault = "exit " + std::to_string(o.exit_status) + ", not a failure of memory or of a file";
            }
        });
    for (std::thread &t : workers) t.join();
    int reported = 0;
    for (long n = 1; n <= allocations; n++)
        if (!faults[static_cast<size_t>(n)].empty() && reported++ < 10)
            ADD_FAILURE() << "allocation " << n << " of " << allocations << ": " << faults[static_cast<size_t>(n)];
    EXPECT_EQ(reported, 0) << "runs at fault";
}

INSTANTIATE_TEST_SUITE_P(
    QuadraticExample, EveryAllocationFails,
    testing::Values(Variant{"text", {}}, Variant{"json", {"--json"}},
                    Variant{"refined_json_with_values", {"--json", "--refine", "--param-values", "1,2,3"}},
                    Variant{"given_start_and_too_few_subjects", {"--init", "1,2,3", "--subjects", "2"}},
                    Variant{"svg_plot", {"--plot", "v.svg"}}),
    [](const testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

}  // namespace
