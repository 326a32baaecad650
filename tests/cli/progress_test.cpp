// The progress line: one record per callback, overwritten in place, and
// nothing at all when it is off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "progress.h"

namespace {

std::string written(std::FILE *file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(ProgressLine, OverwritesItselfAndBlanksAtTheEnd) {
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        fedorov_cli::ProgressLine line(file, true);
        line.show(-1, 1, 2.5);
        line.show(12, 3, 1e27);
    }
    const std::string start = "fedorov: start, 1 protocol, det 2.500000e+00";
    const std::string twelfth = "fedorov: iteration 12, 3 protocols, det 1.000000e+27";
    EXPECT_EQ(written(file), "\r" + start + "\r" + twelfth + "\r" + std::string(twelfth.size(), ' ') + "\r");
    std::fclose(file);
}

TEST(ProgressLine, WritesNothingWhenOff) {
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        fedorov_cli::ProgressLine line(file, false);
        line.show(0, 2, 1.0);
    }
    EXPECT_EQ(written(file), "");
    std::fclose(file);
}

}  // namespace
