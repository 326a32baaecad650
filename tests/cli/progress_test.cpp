// The progress line counts the iteration records of a results file.
#include <gtest/gtest.h>

#include "progress.h"

namespace {

TEST(ProgressLine, CountsIterationRecordsAfterTheBlankThatEndsAProtocolLine) {
    // A record that follows one with protocols starts with a blank.
    const std::string results =
        "RESULTS FROM FILE ITERATION  7.txt\n"
        "INITIALISATION\n"
        "NOMBRE DE GROUPES  1    DET 1.000000e+00 EFF 1.000000e+00\n"
        "0 1.000000 1.000000 1 1 0.500000 \n"
        " ITERATION  0    \n"
        "NOMBRE DE GROUPES  0    DET 1.000000e+00 EFF 1.000000e+00\n"
        "ITERATION  1    \n"
        "NOMBRE DE GROUPES  1    DET 1.000000e+00 EFF 1.000000e+00\n"
        "0 1.000000 1.000000 1 1 0.500000 \n"
        " ";
    EXPECT_EQ(fedorov_cli::count_iteration_records(results), 2);
    EXPECT_EQ(fedorov_cli::count_iteration_records(""), 0);
}

}  // namespace
