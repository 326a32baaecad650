// ecritprot on a file system that fills up or a file that turns unwritable
// between records: the failure is its return value and a message naming the
// file and the system's reason; a record reported written is whole on disk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"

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
