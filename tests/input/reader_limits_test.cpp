// readfich_R against counts that the file cannot back and files that cannot
// be opened: a failure with its message, never an abort, and memory bounded by
// what the file holds. Each case runs in a child process, so that an abort or
// a runaway allocation fails the case instead of the test program, and so
// that the child's address space can be limited.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "fedorov.h"

#if defined(__SANITIZE_ADDRESS__)
#define FEDOROV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FEDOROV_TEST_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The address space a child may add to what it has: far below what any of
// the counts below would cost at full size (10^9 records of 32 bytes; a
// 46340-parameter matrix of 8.6 GB), far above what the file holds.
constexpr long long headroom_bytes = 256LL << 20;
// Peak resident memory allowed to a child, sanitizer shadow included.
constexpr long long resident_bound_kb = 400LL << 10;

#ifndef FEDOROV_TEST_ASAN
long long current_address_space() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}
#endif

struct child_outcome {
    int exit_code = -1;  // the child's exit code, or -signal
    std::string messages;
    long long max_resident_kb = 0;
};

// Runs body in a child whose stderr goes to a file, with its address space
// limited (except under AddressSanitizer, whose shadow memory needs terabytes
// of it); body's return value is the exit code.
child_outcome run_in_child(const std::string &messages_file, const std::function<int()> &body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(messages_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(90);
#ifndef FEDOROV_TEST_ASAN
        const rlim_t limit = static_cast<rlim_t>(current_address_space() + headroom_bytes);
        const struct rlimit bound = {limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(91);
#endif
        _exit(body());
    }
    child_outcome outcome;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return outcome;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.messages = read_text(messages_file);
    outcome.max_resident_kb = usage.ru_maxrss;
    return outcome;
}

class ReaderLimits : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "fedorov-limits-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        results_ = dir_ + "/results.txt";
        messages_ = dir_ + "/messages.txt";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Puts text where the reader will find it: a regular file, or a FIFO fed
    // by a writer that the child starts (so the parent never blocks on it).
    std::string candidate_source(bool fifo, const std::string &text) {
        const std::string path = dir_ + (fifo ? "/candidates.fifo" : "/candidates.txt");
        if (fifo)
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            write_text(path, text);
        return path;
    }

    std::string dir_, results_, messages_;
};

struct count_case {
    const char *name;
    bool fifo;
    const char *text;
    int ncand;
    int p;
    const char *where_and_what;  // the message after "Error in candidate file [<file>], "
};

void PrintTo(const count_case &c, std::ostream *out) { *out << c.name; }

class HugeCount : public ReaderLimits, public testing::WithParamInterface<count_case> {};

// One whole candidate of two parameters, then the end of the data.
constexpr const char *one_candidate = "7 1 0.5 1 0 0 1\n";
const count_case count_cases[] = {
    {"BillionCandidatesInAFile", false, one_candidate, 1000000000, 2,
     "candidate 2, line 2: expected the label (an integer), found end of file"},
    {"IntMaxCandidatesInAFile", false, one_candidate, INT_MAX, 2,
     "candidate 2, line 2: expected the label (an integer), found end of file"},
    {"BillionCandidatesThroughAFifo", true, one_candidate, 1000000000, 2,
     "candidate 2, line 2: expected the label (an integer), found end of file"},
    {"IntMaxCandidatesThroughAFifo", true, one_candidate, INT_MAX, 2,
     "candidate 2, line 2: expected the label (an integer), found end of file"},
    // The largest p whose packed size fits 32 bits, on 6 bytes: a file's size
    // refuses it at once, a FIFO's data ends at the first matrix entry.
    {"LargestPInAFile", false, "1 1 2 ", 1, 46340,
     "candidate 1, line 1: expected the 46340 x 46340 matrix after 1 sampling time, found 3 bytes left, too "
     "few for it; is the file cut short, or is p (46340) larger than the order of its matrices?"},
    {"LargestPThroughAFifo", true, "1 1 2 ", 1, 46340,
     "candidate 1, line 1: expected a matrix entry (row 1, column 1), found end of file; the file ends inside "
     "candidate 1: is it cut short, or is p (46340) larger than the order of its matrices?"},
    {"LargestPAndIntMaxCandidatesThroughAFifo", true, "1 1 2 ", INT_MAX, 46340,
     "candidate 1, line 1: expected a matrix entry (row 1, column 1), found end of file; the file ends inside "
     "candidate 1: is it cut short, or is p (46340) larger than the order of its matrices?"},
};

TEST_P(HugeCount, FailsWithItsMessageInBoundedMemory) {
    const count_case &c = GetParam();
    const std::string candidates = candidate_source(c.fifo, c.text);
    const std::string results = results_;
    const child_outcome outcome = run_in_child(messages_, [&] {
        std::thread writer;
        if (c.fifo) writer = std::thread([&] { write_text(candidates, c.text); });
        PROTOC *cands = readfich_R(candidates.c_str(), results.c_str(), c.ncand, c.p, 30);
        if (writer.joinable()) writer.join();
        return cands == nullptr ? 0 : 1;
    });
    EXPECT_EQ(outcome.exit_code, 0) << "0: no array; 1: an array; negative: killed by that signal";
    EXPECT_EQ(outcome.messages, "Error in candidate file [" + candidates + "], " + c.where_and_what + "\n");
    EXPECT_LT(outcome.max_resident_kb, resident_bound_kb);
    EXPECT_EQ(read_text(results_), "RESULTS FROM FILE " + results_ + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeCount, testing::ValuesIn(count_cases),
                         [](const testing::TestParamInfo<count_case> &info) { return info.param.name; });

// The entry point turns the reader's failure into its file error.
TEST_F(ReaderLimits, EntryPointWithABillionCandidatesReportsAFileError) {
    const std::string candidates = candidate_source(false, one_candidate);
    const std::string results = results_;
    const child_outcome outcome = run_in_child(messages_, [&] {
        std::string names[2] = {candidates, results};
        char *files[2] = {names[0].data(), names[1].data()};
        int dims[3] = {1000000000, 2, 30};
        int nprot = -7, numprot[3] = {}, ntpsprot[3] = {}, errcode = 0, protinit[2] = {1, 1};
        double propsubj[3] = {}, tpsprot[3] = {}, fisherpop[3] = {}, freqprot[3] = {1, 0, 0};
        FedorovInit_R(files, dims, &nprot, numprot, propsubj, ntpsprot, tpsprot, fisherpop, &errcode, protinit,
                      freqprot);
        return errcode == FEDOROV_FILE_ERROR && nprot == -7 ? 0 : 1;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.messages, "Error in candidate file [" + candidates +
                                    "], candidate 2, line 2: expected the label (an integer), found end "
                                    "of file\nCheck file names.\n");
    EXPECT_LT(outcome.max_resident_kb, resident_bound_kb);
}

// A file that cannot be opened keeps the message "does not exist" when it
// does not; one that does exist is said not to open, with the system's
// reason.
TEST_F(ReaderLimits, UnopenableFileSaysWhy) {
    const std::string unreadable = dir_ + "/unreadable.txt";
    write_text(unreadable, one_candidate);
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    const std::string loop = dir_ + "/loop";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    const std::string missing = dir_ + "/missing.txt";
    struct unopenable {
        std::string path;
        const char *reason;  // nullptr: the file does not exist
    };
    for (const unopenable &file :
         {unopenable{unreadable, "Permission denied"}, unopenable{loop, "Too many levels of symbolic links"},
          unopenable{missing, nullptr}}) {
        SCOPED_TRACE(file.path);
        // Root reads any file: the child gives up its privileges first, and
        // then writes its results file where anyone may.
        const std::string results = dir_ + "/open/results.txt";
        fs::create_directories(dir_ + "/open");
        fs::permissions(dir_, fs::perms::all);
        fs::permissions(dir_ + "/open", fs::perms::all);
        const child_outcome outcome = run_in_child(messages_, [&] {
            if (geteuid() == 0 && setuid(65534) != 0) return 2;
            return readfich_R(file.path.c_str(), results.c_str(), 1, 2, 30) == nullptr ? 0 : 1;
        });
        EXPECT_EQ(outcome.exit_code, 0);
        const std::string expected = file.reason == nullptr
                                         ? "File [" + file.path + "] does not exist...\n"
                                         : "File [" + file.path + "] cannot be opened: " + file.reason + "\n";
        EXPECT_EQ(outcome.messages, expected);
        EXPECT_EQ(read_text(results), "");
    }
}

}  // namespace
