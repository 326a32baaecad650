// Runs one of the project's programs in a shell and captures what it wrote.
#ifndef FEDOROV_TESTS_CLI_RUN_PROGRAM_H
#define FEDOROV_TESTS_CLI_RUN_PROGRAM_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cli_test {

struct ProgramRun {
    int exit_status = -1;  // -1 when the program did not exit normally
    std::string out, err;
};

inline std::string quoted(const std::string &word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory for one test, removed with it.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id too: the same test may run at the same time from
        // another build tree of the machine.
        std::string name = "fedorov_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                           std::to_string(getpid());
        for (char &c : name)
            if (c == '/') c = '_';  // parameterised tests
        path_ = std::filesystem::path(testing::TempDir()) / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    const std::filesystem::path &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a shell command line; stdout through the pipe, stderr through a file.
inline ProgramRun run_shell(const std::string &command_line, const std::filesystem::path &stderr_file) {
    const std::string command = command_line + " 2>" + quoted(stderr_file.string());
    ProgramRun run;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    run.err = read_file(stderr_file);
    return run;
}

// Runs program with args; stdout through the pipe, stderr through a file.
inline ProgramRun run_program(const std::string &program, const std::vector<std::string> &args,
                              const std::filesystem::path &stderr_file) {
    std::string command = quoted(program);
    for (const std::string &a : args) command += " " + quoted(a);
    return run_shell(command, stderr_file);
}

}  // namespace cli_test

#endif
