#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "engine/design_output.h"
#include "host/host_call.h"
#include "base/boundary.h"
#include "records/records.h"

using fedorov_test::Candidates;
using fedorov_test::Design;
using fedorov_test::HostCall;
using fedorov_test::ScratchFile;
using fedorov_test::test_data;

namespace {

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Quadratic regression (1, x, x^2) on 21 points of [-1, 1], one sampling
// time x each; started from -0.5, 0.2 and 0.7 (candidates 6, 13, 18).
HostCall quadratic_call(const std::string &results) {
    return HostCall(test_data("r/quadratic_21.txt"), results, 21, 3, 30, {3, 6, 13, 18},
                    {1.0 / 3, 1.0 / 3, 1.0 / 3});
}

}  // namespace

TEST(EntryPoint, FindsTheDOptimalQuadraticDesign) {
    ScratchFile results("quadratic.txt");
    HostCall call = quadratic_call(results.path());
    EXPECT_EQ(call.run(), "");
    EXPECT_EQ(call.errcode, 4);
    ASSERT_EQ(call.nprot, 3);
    // The ends and the middle of the interval, a third of the weight each.
    EXPECT_EQ(std::vector<int>(call.numprot.begin(), call.numprot.begin() + 3), (std::vector<int>{1, 21, 11}));
    EXPECT_EQ(std::vector<double>(call.tpsprot.begin(), call.tpsprot.begin() + 3),
              (std::vector<double>{-1, 1, 0}));
    double share_sum = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(call.ntpsprot[i], 1);
        EXPECT_NEAR(call.freqprot[i], 1.0 / 3, 1e-4);
        // One sampling time each: shares of subjects equal the frequencies
        // up to the rounding of the division by their sum.
        EXPECT_NEAR(call.propsubj[i], call.freqprot[i], 1e-15);
        share_sum += call.propsubj[i];
    }
    EXPECT_NEAR(share_sum, 1.0, 1e-15);
    // 30 * (1/3) * sum of f f^T over -1, 0, 1.
    const double fisher[6] = {30, 0, 20, 20, 0, 20};
    for (int e = 0; e < 6; e++) EXPECT_NEAR(call.fisherpop[e], fisher[e], 5e-3) << e;
    const std::string file = results.contents();
    EXPECT_EQ(file.rfind("RESULTS FROM FILE " + std::string(results.path()) + "\nINITIALISATION\n", 0), 0u);
    EXPECT_NE(file.find(" ITERATION  3    \n"), std::string::npos);
    EXPECT_EQ(file.find("ITERATION  4"), std::string::npos);
}

TEST(EntryPoint, TheSameCallTwiceGivesIdenticalResults) {
    ScratchFile first_file("first.txt"), second_file("second.txt");
    HostCall first = quadratic_call(first_file.path());
    HostCall second = quadratic_call(second_file.path());
    first.run();
    second.run();
    EXPECT_EQ(first.errcode, second.errcode);
    EXPECT_EQ(first.nprot, second.nprot);
    EXPECT_EQ(first.numprot, second.numprot);
    EXPECT_EQ(first.propsubj, second.propsubj);
    EXPECT_EQ(first.tpsprot, second.tpsprot);
    EXPECT_EQ(first.fisherpop, second.fisherpop);
    EXPECT_EQ(first.freqprot, second.freqprot);
    // The files differ only in the name that the header carries.
    const std::string a = first_file.contents(), b = second_file.contents();
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
}

TEST(EntryPoint, FailuresWriteTheirMessagesAndOnlyTheStatus) {
    const std::string four = test_data("exchange/four_directions.txt");
    const std::string singular = "Singular matrix in routine ludcmp \n";
    std::string singular_102;
    for (int i = 0; i < 102; i++) singular_102 += singular;
    struct Case {
        const char *what;
        std::string candidates;
        std::vector<int> initial;
        std::vector<double> freqs;
        int status;
        std::string messages;
    };
    const std::vector<Case> cases = {
        {"too many protocols",
         four,
         {3, 1, 2, 3},
         {1.0 / 3, 1.0 / 3, 1.0 / 3},
         FEDOROV_TOO_MANY,
         "The number of elementary protocols has reachedthe limit.\n"
         "Please program the index limitation step...\n"
         "Number of protocols in population protocol too large\n"},
        {"singular initial design",
         four,
         {1, 1},
         {1.0},
         FEDOROV_NO_ADDITION,
         singular_102 + "Unable to find a new protocol to add \nCould not find a new protocol to add\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFile results("failure.txt");
        HostCall call(c.candidates, results.path(), 4, 2, 1, c.initial, c.freqs);
        EXPECT_EQ(call.run(), c.messages);
        EXPECT_EQ(call.errcode, c.status);
        EXPECT_TRUE(call.outputs_untouched());
    }

    ScratchFile results("missing.txt");
    const std::string missing = test_data("exchange/no_such_file.txt");
    HostCall call(missing, results.path(), 4, 2, 1, {1, 1}, {1.0});
    EXPECT_EQ(call.run(), "File [" + missing + "] does not exist...\nCheck file names.\n");
    EXPECT_EQ(call.errcode, FEDOROV_FILE_ERROR);
    EXPECT_TRUE(call.outputs_untouched());
    EXPECT_EQ(results.contents(), "");
}

TEST(EntryPoint, ArgumentsOutOfBoundsGiveMinusThreeHundredBeforeAnyFile) {
    const std::string four = test_data("exchange/four_directions.txt");
    struct Case {
        int ncand, p;
        std::vector<int> initial;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, 2, {0}, "dims[0] (number of candidates) is 0; it must be at least 1.\n"},
        {-3, 2, {0}, "dims[0] (number of candidates) is -3; it must be at least 1.\n"},
        {4, -1, {0}, "dims[1] (number of parameters) is -1; it must be from 0 to 46340.\n"},
        {4, 46341, {0}, "dims[1] (number of parameters) is 46341; it must be from 0 to 46340.\n"},
        {4, 2, {-1}, "protinit[0] (number of initial protocols) is -1; it must be from 0 to 3.\n"},
        {4, 2, {4, 1, 2, 3, 4}, "protinit[0] (number of initial protocols) is 4; it must be from 0 to 3.\n"},
        {4, 2, {2, 1, 0}, "protinit[2] (initial candidate number) is 0; it must be from 1 to 4.\n"},
        {4, 2, {2, 5, 1}, "protinit[1] (initial candidate number) is 5; it must be from 1 to 4.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ScratchFile results("bad_argument.txt");
        HostCall call(four, results.path(), c.ncand, c.p, 1, c.initial, {});
        EXPECT_EQ(call.run(), "Invalid argument: " + c.message);
        EXPECT_EQ(call.errcode, FEDOROV_BAD_ARGUMENT);
        EXPECT_TRUE(call.outputs_untouched());
        EXPECT_FALSE(exists(results.path()));
    }
}

TEST(EntryPoint, FileNamesOfAnyLength) {
    // A name far past 119 characters is used whole.
    ScratchFile results(std::string(200, 'r') + ".txt");
    HostCall call = quadratic_call(results.path());
    call.run();
    EXPECT_EQ(call.errcode, 4);
    EXPECT_EQ(results.contents().rfind("RESULTS FROM FILE " + std::string(results.path()) + "\n", 0), 0u);
}

TEST(EntryPoint, SharesOfSubjectsComeFromFrequenciesAndSamplesPerSubject) {
    // N = 120 samples, half to a protocol of 3 samples per subject (20
    // subjects), half to one of 6 (10 subjects).
    Candidates cands(2, {{{1, 2, 3}, {1, 0, 0}}, {{4, 5, 6, 7, 8, 9}, {0, 0, 1}}});
    Design design(cands, {0, 1}, {0.5, 0.5});
    lik(design.get());
    int nprot = 0;
    std::vector<int> numprot(3, 0), ntpsprot(3, 0);
    std::vector<double> propsubj(3, 0), tpsprot(9, 0), fisherpop(3, 0), freqprot(3, 0);
    fedorov::write_design(design.get(), 120,
                          {&nprot, numprot.data(), propsubj.data(), ntpsprot.data(), tpsprot.data(),
                           fisherpop.data(), freqprot.data()});
    EXPECT_EQ(nprot, 2);
    EXPECT_EQ(numprot, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(ntpsprot, (std::vector<int>{3, 6, 0}));
    EXPECT_EQ(propsubj, (std::vector<double>{20.0 / 30, 10.0 / 30, 0}));
    EXPECT_EQ(freqprot, (std::vector<double>{0.5, 0.5, 0}));
    EXPECT_EQ(tpsprot, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(fisherpop, (std::vector<double>{0.5, 0, 0.5}));
}

TEST(EntryPoint, ExceptionsStayInsideTheLibrary) {
    testing::internal::CaptureStderr();
    int errcode =
        fedorov::entry_boundary("memory for the optimisation", []() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal error: boom\n");
    EXPECT_EQ(errcode, FEDOROV_NO_CONVERGENCE);
    // Exhausted memory is a status, not the end of the process.
    testing::internal::CaptureStderr();
    errcode = fedorov::entry_boundary("memory for the optimisation", []() -> int { throw std::bad_alloc(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Out of memory: memory for the optimisation could not be allocated.\n");
    EXPECT_EQ(errcode, FEDOROV_OUT_OF_MEMORY);
    // A failed check below the boundary raises its status, after its message.
    testing::internal::CaptureStderr();
    PROTOC record{};
    errcode = fedorov::entry_boundary("memory for the optimisation", [&] {
        fedorov::allocate_protocol(&record, -1, 1);
        return FEDOROV_OK;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Out of memory: the check `p->tps!=NULL' failed.\n");
    EXPECT_EQ(errcode, FEDOROV_OUT_OF_MEMORY);
    EXPECT_EQ(record.tps, nullptr);
    EXPECT_EQ(ierr, 0);
}

TEST(EntryPointDeathTest, ARecordOperationThatTheHostsCodeCallsKeepsItsContract) {
    // A progress callback is the host's: a record operation it calls is a
    // door of its own, whose failure ends the process (after its message)
    // rather than throwing into the host's frames or failing the run.
    fedorov_candidates *set = nullptr;
    ASSERT_EQ(fedorov_candidates_read(test_data("r/quadratic_21.txt").c_str(), 21, 3, 30, 1, &set), FEDOROV_OK);
    fedorov_options options;
    fedorov_options_init(&options);
    options.progress = [](void *, int, int, double) {
        PROTOC record{};
        PROTOC_alloc(&record, -1, 1);
        return 0;
    };
    EXPECT_DEATH(
        {
            fedorov_design *design = nullptr;
            fedorov_optimise(set, &options, &design);
        },
        "Out of memory: the check `p->tps!=NULL' failed.");
    fedorov_candidates_free(set);
}
