// The fedorov program as a terminal user meets it: Ctrl-C at any moment of
// the run, and the progress line on a terminal beside the library's
// messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

using cli_test::read_file;
using cli_test::ScratchDirectory;

namespace {

const std::string quadratic = std::string(FEDOROV_EXAMPLES_DIR) + "/quadratic/candidates.txt";

// Starts the program with the given descriptors (opened close-on-exec, so
// that the program holds them only as these) as its standard streams and
// SIGINT at its default action, as a shell starts a command in the
// foreground.
pid_t start_program(const std::vector<std::string> &args, int in, int out, int err) {
    std::vector<std::string> words = {FEDOROV_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

std::string link_target(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

// Whether process pid holds a descriptor other than its standard input on
// the object target (for a pipe, "pipe:[inode]").
bool holds_another_descriptor_on(pid_t pid, const std::string &target) {
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(fds, error))
        if (entry.path().filename() != "0" && link_target(entry.path().string()) == target) return true;
    return false;
}

// Ctrl-C while the candidates are still being read (standard input, whose
// writer waits): the program's handler is there from the start, the read
// ends, and the program stops with its message and status 130 instead of
// dying of the signal.
TEST(Interruption, DuringTheReadStopsTheProgramWithItsStatus) {
    ScratchDirectory scratch;
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const int out = open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid =
        start_program({"-", "-p", "3", "-N", "30", "--results", scratch / "r.txt"}, input[0], out, err);
    close(input[0]);
    close(out);
    close(err);
    ASSERT_GT(pid, 0);
    // The program has reached its main and opened its standard input to read
    // it when it holds a second descriptor on the pipe.
    const std::string pipe_name = link_target("/proc/self/fd/" + std::to_string(input[1]));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holds_another_descriptor_on(pid, pipe_name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(holds_another_descriptor_on(pid, pipe_name)) << "the program never opened its input";
    kill(pid, SIGINT);
    const std::string candidates = read_file(quadratic);
    EXPECT_EQ(write(input[1], candidates.data(), candidates.size()), static_cast<ssize_t>(candidates.size()));
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(read_file(scratch / "err").find("fedorov: interrupted while the candidates were read"),
              std::string::npos)
        << read_file(scratch / "err");
    EXPECT_FALSE(std::filesystem::exists(scratch / "r.txt"));
}

// Ctrl-C during the optimisation: the run stops at its next record, and the
// program prints the design reached (the results file's last record), then
// the status. 300 random directions in 30 dimensions take the exchange a few
// dozen iterations, seconds at most; the signal comes at the second.
TEST(Interruption, DuringTheOptimisationPrintsTheDesignReached) {
    ScratchDirectory scratch;
    std::string text;
    std::uint32_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    };
    const int p = 30;
    for (int c = 1; c <= 300; c++) {
        std::vector<double> f(p);
        for (double &v : f) v = next();
        text += std::to_string(c) + " 1 " + std::to_string(c) + "\n";
        char number[32];
        for (int i = 0; i < p; i++)
            for (int j = 0; j < p; j++) {
                std::snprintf(number, sizeof number, "%.17g ", f[i] * f[j]);
                text += number;
            }
        text += "\n";
    }
    cli_test::write_file(scratch / "directions.txt", text);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int err = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_program({scratch / "directions.txt", "-p", "30", "-N", "100", "--no-refine", "-j", "1",
                                     "--results", scratch / "r.txt"},
                                    null, null, err);
    close(null);
    close(err);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (read_file(scratch / "r.txt").find("ITERATION  2") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended) GTEST_SKIP() << "the run ended before the signal could come";
    kill(pid, SIGINT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string messages = read_file(scratch / "err");
    const size_t reached = messages.find("fedorov: interrupted; the design reached (its ITERATION");
    const size_t stated = messages.find("fedorov: status -200 (interrupted)");
    ASSERT_NE(reached, std::string::npos) << messages;
    ASSERT_NE(stated, std::string::npos) << messages;
    EXPECT_LT(reached, stated);
    EXPECT_NE(messages.find("  candidate "), std::string::npos) << messages;
    EXPECT_EQ(messages.find("callback"), std::string::npos) << messages;
}

// On a terminal the progress line is blanked before each of the library's
// messages, so that no message starts in the middle of it. A start of x = 0
// alone is singular: after its record the library reports its singular
// matrices.
TEST(ProgressLine, IsEndedBeforeEachOfTheLibrarysMessages) {
    ScratchDirectory scratch;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(side, 0);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = start_program(
        {quadratic, "-p", "3", "-N", "30", "--init", "11", "--results", scratch / "r.txt"}, null, null, side);
    close(side);
    close(null);
    ASSERT_GT(pid, 0);
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<size_t>(n));
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string progress = "fedorov: start, 1 protocol, det 1.000000e+00";
    const size_t shown = screen.find(progress);
    ASSERT_NE(shown, std::string::npos) << screen;
    // What follows the progress line is its blanking, then the message.
    const std::string blank = "\r" + std::string(progress.size(), ' ') + "\r";
    EXPECT_EQ(screen.compare(shown + progress.size(), blank.size(), blank), 0)
        << screen.substr(shown, progress.size() + 60);
    EXPECT_EQ(screen.compare(shown + progress.size() + blank.size(), 12, "Singular mat"), 0);
}

}  // namespace
