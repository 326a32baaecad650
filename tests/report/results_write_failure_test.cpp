// ecritprot on a file system that fills up or a file that turns unwritable
// between records: the failure is its return value and a message naming the
// file and the system's reason; a record reported written is whole on disk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"

using fedorov_test::Candidates;
using fedorov_test::Design;

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

bool in_ci() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A design of one protocol with 200 sampling times: a record of about 2 KB.
struct large_record {
    Candidates cands{1, {{std::vector<double>(200, 1.5), {2.0}}}};
    Design design{cands, {0}, {1.0}};
};

class ResultsWriteFailure : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "fedorov-write-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (mounted_) umount(dir_.c_str());
        fs::remove_all(dir_);
    }

    std::string dir_;
    bool mounted_ = false;
};

TEST_F(ResultsWriteFailure, AFullDeviceIsAFailureWithTheReason) {
    struct stat status;
    if (stat("/dev/full", &status) != 0) GTEST_SKIP() << "no /dev/full here";
    large_record r;
    CaptureStderr();
    EXPECT_EQ(ecritprot("/dev/full", r.design.get(), -1), EOF);
    EXPECT_EQ(GetCapturedStderr(), "Cannot write results file [/dev/full]: No space left on device\n");
}

// The reference text of one record is what ecritprot writes where there is room.
TEST_F(ResultsWriteFailure, AFileSystemThatFillsUpKeepsEveryRecordReportedWritten) {
    if (geteuid() != 0 || mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16k") != 0) {
        if (in_ci()) FAIL() << "a tiny tmpfs is needed under CI=true: run as root";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    mounted_ = true;
    large_record r;
    const std::string reference = fs::path(testing::TempDir()) / ("fedorov-record-" + std::to_string(getpid()));
    std::remove(reference.c_str());
    ASSERT_EQ(ecritprot(reference.c_str(), r.design.get(), 0), 0);
    const std::string one = contents(reference);
    std::remove(reference.c_str());

    const std::string path = dir_ + "/results.txt";
    int written = 0;
    int failed = 0;
    for (int k = 0; k < 20; ++k) {
        CaptureStderr();
        const int status = ecritprot(path.c_str(), r.design.get(), 0);
        const std::string messages = GetCapturedStderr();
        if (status == 0) {
            EXPECT_EQ(failed, 0) << "a record written after a failure";
            EXPECT_EQ(messages, "");
            ++written;
        } else {
            EXPECT_EQ(status, EOF);
            EXPECT_EQ(messages, "Cannot write results file [" + path + "]: No space left on device\n");
            ++failed;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(failed, 0);
    std::string whole;
    for (int k = 0; k < written; ++k) whole += one;
    EXPECT_EQ(contents(path).substr(0, whole.size()), whole);
}

// Between two records the name comes to point at a full device, then at a
// directory, then into a directory that was removed.
TEST_F(ResultsWriteFailure, AFileThatTurnsUnwritableBetweenRecordsIsAFailure) {
    struct stat status;
    if (stat("/dev/full", &status) != 0) GTEST_SKIP() << "no /dev/full here";
    large_record r;
    const std::string sub = dir_ + "/run";
    fs::create_directories(sub);
    const std::string path = sub + "/results.txt";
    ASSERT_EQ(ecritprot(path.c_str(), r.design.get(), -1), 0);

    fs::remove(path);
    fs::create_symlink("/dev/full", path);
    CaptureStderr();
    EXPECT_EQ(ecritprot(path.c_str(), r.design.get(), 0), EOF);
    EXPECT_EQ(GetCapturedStderr(), "Cannot write results file [" + path + "]: No space left on device\n");

    const std::string cannot_open = "Impossible d'ouvrir le fichier " + path +
                                    " en lecture/\xe9"
                                    "criture\n";
    fs::remove(path);
    fs::create_directory(path);
    CaptureStderr();
    EXPECT_EQ(ecritprot(path.c_str(), r.design.get(), 1), static_cast<int>(cannot_open.size()));
    EXPECT_EQ(GetCapturedStderr(), cannot_open);

    fs::remove_all(sub);
    CaptureStderr();
    EXPECT_EQ(ecritprot(path.c_str(), r.design.get(), 2), static_cast<int>(cannot_open.size()));
    EXPECT_EQ(GetCapturedStderr(), cannot_open);
}

}  // namespace

namespace {

// Runs body in a child process under a file size limit of `limit` bytes,
// SIGXFSZ at its default action (which ends the process). Returns what body
// returned, or "ended by signal N"; a body that leaves SIGXFSZ's disposition
// other than it found it (the host's own) is said to.
std::string under_size_limit(rlim_t limit, const std::function<std::string()> &body) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::signal(SIGXFSZ, SIG_DFL);
        const struct rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        std::string outcome = body();
        struct sigaction now;
        if (sigaction(SIGXFSZ, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            outcome = "SIGXFSZ's disposition changed | " + outcome;
        const ssize_t written = write(channel[1], outcome.data(), outcome.size());
        _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return outcome;
}

void gather(void *context, const char *message) { *static_cast<std::string *>(context) += message; }

}  // namespace

// Past the file size limit a record would end the host's whole process (an
// R session) with SIGXFSZ: the library refuses such a write whole, with the
// system's reason, and every record reported written is on disk whole.
TEST_F(ResultsWriteFailure, TheFileSizeLimitIsAFailureNotASignal) {
    large_record r;
    const std::string reference = dir_ + "/reference.txt";
    ASSERT_EQ(ecritprot(reference.c_str(), r.design.get(), 0), 0);
    const std::string one = contents(reference);
    ASSERT_GT(one.size(), 1000u);

    // Room for two records and a half.
    const std::string path = dir_ + "/limited.txt";
    const std::string outcome = under_size_limit(2 * one.size() + one.size() / 2, [&] {
        std::string messages;
        fedorov_set_message_handler(gather, &messages);
        std::string statuses;
        for (int k = 0; k < 3; ++k) statuses += std::to_string(ecritprot(path.c_str(), r.design.get(), 0)) + " ";
        return statuses + "| " + messages;
    });
    EXPECT_EQ(outcome, "0 0 -1 | Cannot write results file [" + path + "]: File too large\n");
    EXPECT_EQ(contents(path), one + one);

    // Both doors, from the results file's first line on: 40 bytes are too
    // few for the header, 100 for the initial record.
    const std::string quadratic = fedorov_test::test_data("../../examples/quadratic/candidates.txt");
    for (const rlim_t limit : {rlim_t{40}, rlim_t{100}}) {
        const std::string results = dir_ + "/door.txt";
        const std::string expected = "-500 | Cannot write results file [" + results + "]: File too large\n";
        const std::string host = under_size_limit(limit, [&] {
            std::string messages;
            fedorov_set_message_handler(gather, &messages);
            std::string names[2] = {quadratic, results};
            char *files[2] = {names[0].data(), names[1].data()};
            int dims[3] = {21, 3, 30}, nprot = 0, numprot[6], ntps[6], errcode = 0, protinit[4] = {3, 1, 11, 21};
            double prop[6], tps[6], fisher[6], freq[6] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
            FedorovInit_R(files, dims, &nprot, numprot, prop, ntps, tps, fisher, &errcode, protinit, freq);
            return std::to_string(errcode) + " | " + messages;
        });
        EXPECT_EQ(host.substr(0, 7), "-500 | ") << limit << ": " << host;
        EXPECT_NE(host.find("Cannot write results file [" + results + "]: File too large\n"), std::string::npos)
            << host;
        const std::string engine = under_size_limit(limit, [&] {
            std::string messages;
            fedorov_set_message_handler(gather, &messages);
            fedorov_candidates *set = nullptr;
            if (fedorov_candidates_read(quadratic.c_str(), 0, 3, 30, 1, &set) != FEDOROV_OK) return messages;
            fedorov_options options;
            fedorov_options_init(&options);
            options.results_file = results.c_str();
            fedorov_design *design = nullptr;
            const int status = fedorov_optimise(set, &options, &design);
            fedorov_design_free(design);
            fedorov_candidates_free(set);
            return std::to_string(status) + " | " + messages;
        });
        EXPECT_EQ(engine, expected) << limit;
    }
}
