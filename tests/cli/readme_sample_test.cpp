// The README's sample output is what scripts/run-example prints: the program
// on the example's command line, read from the script, run where the script
// runs it (the top of a tree with examples/ and build-example/).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::filesystem::path source = FEDOROV_SOURCE_DIR;

// The words of the script's example=( ... ) array, which it runs.
std::vector<std::string> example_arguments(const std::string &script) {
    const std::string opening = "\nexample=(";
    const size_t start = script.find(opening);
    const size_t end = script.find(')', start);
    if (start == std::string::npos || end == std::string::npos) return {};
    std::istringstream text(script.substr(start + opening.size(), end - start - opening.size()));
    std::vector<std::string> words;
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

// The fenced block that follows the README's marker line.
std::string readme_sample(const std::string &readme) {
    const size_t marker = readme.find("<!-- the output of scripts/run-example");
    if (marker == std::string::npos) return "(no marker line)";
    const size_t start = readme.find("```text\n", marker);
    const size_t end = readme.find("\n```\n", start);
    if (start == std::string::npos || end == std::string::npos) return "(no text block after the marker)";
    return readme.substr(start + 8, end + 1 - (start + 8));
}

TEST(ReadmeSample, IsWhatRunExamplePrints) {
    cli_test::ScratchDirectory scratch;
    const std::string script = cli_test::read_file(source / "scripts/run-example");
    ASSERT_NE(script.find("\nbuild-example/fedorov \"${example[@]}\"\n"), std::string::npos)
        << "scripts/run-example no longer runs its example array";
    const std::vector<std::string> args = example_arguments(script);
    ASSERT_FALSE(args.empty());
    std::filesystem::create_directory_symlink(source / "examples", scratch.path() / "examples");
    std::filesystem::create_directory(scratch.path() / "build-example");
    std::string command =
        "cd " + cli_test::quoted(scratch.path().string()) + " && " + cli_test::quoted(FEDOROV_CLI_PATH);
    for (const std::string &a : args) command += " " + cli_test::quoted(a);
    const cli_test::ProgramRun run = cli_test::run_shell(command, scratch / "stderr");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, readme_sample(cli_test::read_file(source / "README.md")))
        << "update README.md's sample to what scripts/run-example prints";
}

}  // namespace
