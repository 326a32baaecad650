// A results file that cannot take the next record ends the run with
// FEDOROV_FILE_ERROR and ecritprot's message naming the file and the reason,
// through the entry point and through fedorov_optimise: never a success with
// a cut log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/problems.h"
#include "fedorov.h"

namespace {

namespace fs = std::filesystem;
using fedorov_test::CandidateTable;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cubic response surface in two factors on an 11 x 11 grid of [-1, 1]^2
// (p = 10): from a greedy start, about twenty iterations, whose records
// take some 18 KB, several pages of any file system.
CandidateTable cubic_surface() {
    CandidateTable table;
    table.p = 10;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double x = -1.0 + 0.2 * i, y = -1.0 + 0.2 * j;
            table.add({x, y}, fedorov_test::outer(
                                  {1, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y}));
        }
    return table;
}

struct candidate_set {
    fedorov_candidates *set = nullptr;
    explicit candidate_set(const CandidateTable &table) {
        EXPECT_EQ(fedorov_candidates_from_memory(table.count(), table.p, 100, table.ntps.data(),
                                                 table.times.data(), table.fisher.data(), &set),
                  FEDOROV_OK);
    }
    ~candidate_set() { fedorov_candidates_free(set); }
};

struct design_record {
    fedorov_design *design = nullptr;
    ~design_record() { fedorov_design_free(design); }
};

bool in_ci() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

class RecordWriteFailure : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "fedorov-records-XXXXXX").string();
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

// The entry point, with the results file cut at 4 KB by the file size limit
// (a child process, which ignores SIGXFSZ so that the write fails instead).
TEST_F(RecordWriteFailure, EntryPointWithARecordCutShortReportsAFileError) {
    const CandidateTable table = cubic_surface();
    candidate_set cands(table);
    int start[10] = {}, count = 0;
    ASSERT_EQ(fedorov_greedy_start(cands.set, start, &count), FEDOROV_OK);
    const std::string candidates = dir_ + "/surface.txt", results = dir_ + "/results.txt";
    const std::string messages = dir_ + "/messages.txt";
    std::ofstream(candidates) << table.file_text();

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(90);
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(91);
        std::string names[2] = {candidates, results};
        char *files[2] = {names[0].data(), names[1].data()};
        int dims[3] = {table.count(), table.p, 100};
        std::vector<int> protinit(1, count), numprot(55), ntpsprot(55);
        protinit.insert(protinit.end(), start, start + count);
        std::vector<double> propsubj(55), tpsprot(110), fisherpop(55), freqprot(55);
        for (int i = 0; i < count; ++i) freqprot[i] = 1.0 / count;
        int nprot = -7, errcode = 0;
        FedorovInit_R(files, dims, &nprot, numprot.data(), propsubj.data(), ntpsprot.data(), tpsprot.data(),
                      fisherpop.data(), &errcode, protinit.data(), freqprot.data());
        _exit(errcode == FEDOROV_FILE_ERROR && nprot == -7 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not FEDOROV_FILE_ERROR, or the outputs were written";
    EXPECT_EQ(read_text(messages), "Cannot write results file [" + results + "]: File too large\n");
    const std::string log = read_text(results);
    EXPECT_EQ(log.rfind("RESULTS FROM FILE " + results + "\nINITIALISATION\n", 0), 0u);
    EXPECT_LE(log.size(), 4096u);
}

// fedorov_optimise on a file system of 8 KB, which the run outgrows.
TEST_F(RecordWriteFailure, OptimisationOnAFullFileSystemReportsAFileError) {
    if (geteuid() != 0 || mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=8k") != 0) {
        if (in_ci()) FAIL() << "a tiny tmpfs is needed under CI=true: run as root";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    mounted_ = true;
    candidate_set cands(cubic_surface());
    const std::string results = dir_ + "/results.txt";
    fedorov_options options;
    fedorov_options_init(&options);
    options.results_file = results.c_str();
    design_record out;
    CaptureStderr();
    EXPECT_EQ(fedorov_optimise(cands.set, &options, &out.design), FEDOROV_FILE_ERROR);
    EXPECT_EQ(GetCapturedStderr(), "Cannot write results file [" + results + "]: No space left on device\n");
    ASSERT_NE(out.design, nullptr);
    EXPECT_EQ(out.design->status, FEDOROV_FILE_ERROR);
    EXPECT_EQ(out.design->nprot, 0);
    EXPECT_GT(out.design->nhistory, 0);
}

// The progress callback removes the results file's directory after the
// initial record: the next record cannot be opened.
TEST_F(RecordWriteFailure, ResultsDirectoryRemovedBetweenRecordsIsAFileError) {
    candidate_set cands(cubic_surface());
    const std::string run = dir_ + "/run";
    fs::create_directories(run);
    const std::string results = run + "/results.txt";
    fedorov_options options;
    fedorov_options_init(&options);
    options.results_file = results.c_str();
    options.progress = [](void *context, int, int, double) {
        fs::remove_all(*static_cast<const std::string *>(context));
        return 0;
    };
    options.progress_context = const_cast<std::string *>(&run);
    design_record out;
    CaptureStderr();
    EXPECT_EQ(fedorov_optimise(cands.set, &options, &out.design), FEDOROV_FILE_ERROR);
    EXPECT_EQ(GetCapturedStderr(), "Impossible d'ouvrir le fichier " + results +
                                       " en lecture/\xe9"
                                       "criture\n");
    ASSERT_NE(out.design, nullptr);
    EXPECT_EQ(out.design->status, FEDOROV_FILE_ERROR);
    EXPECT_EQ(out.design->nhistory, 1);  // the initial record only
}

}  // namespace
