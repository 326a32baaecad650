// The routes into a candidate set (a file, the caller's memory, matrices held
// whole as R holds them) build the same set from the same numbers, and check
// the same thing of every matrix: positive semi-definite within
// FEDOROV_MATRIX_TOLERANCE times its largest entry; FedorovInit_R checks its
// file the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_run.h"
#include "engine/problems.h"
#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"

using namespace fedorov_test;

namespace {

// Quadratic regression f = (1, x, x^2) on 21 points of [-1, 1], candidate
// `odd` (1-based, 0: none) given the matrix `replacement` instead.
CandidateTable quadratic_with(int odd, const std::vector<double> &replacement) {
    CandidateTable table;
    table.p = 3;
    for (int i = 0; i <= 20; i++) {
        const double x = -1.0 + 0.1 * i;
        table.add({x}, i + 1 == odd ? replacement : outer({1.0, x, x * x}));
    }
    return table;
}

// The same with candidate 12 sampled thrice (its matrix three times one
// sample's) and candidate 2 twice: every route's largest ntps is 3.
CandidateTable quadratic_of_several_times() {
    CandidateTable table;
    table.p = 3;
    for (int i = 0; i <= 20; i++) {
        const double x = -1.0 + 0.1 * i;
        const int times = i == 11 ? 3 : i == 1 ? 2 : 1;
        std::vector<double> full = outer({1.0, x, x * x});
        for (double &v : full) v *= times;
        table.add(std::vector<double>(times, x), full);
    }
    return table;
}

// The table's times as per-candidate pointers.
std::vector<const double *> time_pointers(const CandidateTable &table) {
    std::vector<const double *> pointers;
    std::size_t next = 0;
    for (int c = 0; c < table.count(); c++) {
        pointers.push_back(table.times.data() + next);
        next += static_cast<std::size_t>(table.ntps[c]);
    }
    return pointers;
}

struct Routes {
    int file, memory, arrays;  // statuses
    fedorov_matrix_fault fault;
    std::string file_message, memory_message, arrays_message;
    CandidateSetPtr from_file, from_memory, from_arrays;
};

Routes through_every_route(const CandidateTable &table, int N, int threads) {
    Routes r;
    ScratchFile file("routes_candidates.txt");
    std::ofstream(file.path(), std::ios::binary) << table.file_text();
    fedorov_candidates *set = nullptr;
    testing::internal::CaptureStderr();
    r.file = fedorov_candidates_read(file.path(), 0, table.p, N, threads, &set);
    r.file_message = testing::internal::GetCapturedStderr();
    r.from_file.reset(set);
    testing::internal::CaptureStderr();
    r.memory = fedorov_candidates_from_memory(table.count(), table.p, N, table.ntps.data(), table.times.data(),
                                              table.fisher.data(), &set);
    r.memory_message = testing::internal::GetCapturedStderr();
    r.from_memory.reset(set);
    const std::vector<const double *> times = time_pointers(table);
    testing::internal::CaptureStderr();
    r.arrays =
        fedorov_candidates_from_arrays(table.count(), table.p, N, table.ntps.data(), times.data(), 0,
                                       table.fisher.data(), FEDOROV_MATRIX_TOLERANCE, threads, &r.fault, &set);
    r.arrays_message = testing::internal::GetCapturedStderr();
    r.from_arrays.reset(set);
    return r;
}

std::vector<double> numbers_of(const fedorov_candidates *set) {
    std::vector<double> numbers;
    const PROTOC *records = fedorov_candidates_records(set);
    const int entries = FEDOROV_PACKED_SIZE(fedorov_candidates_npar(set));
    for (int c = 0; c < fedorov_candidates_count(set); c++) {
        numbers.push_back(records[c].ntps);
        numbers.insert(numbers.end(), records[c].tps, records[c].tps + records[c].ntps);
        numbers.insert(numbers.end(), records[c].fisher, records[c].fisher + entries);
    }
    return numbers;
}

TEST(CandidateRoutes, TheSameNumbersGiveTheSameSetOnEveryRoute) {
    const CandidateTable table = quadratic_of_several_times();
    for (int threads : {1, 4}) {
        const Routes r = through_every_route(table, 30, threads);
        ASSERT_EQ(r.file, FEDOROV_OK);
        ASSERT_EQ(r.memory, FEDOROV_OK);
        ASSERT_EQ(r.arrays, FEDOROV_OK);
        EXPECT_EQ(r.fault.kind, 0);
        EXPECT_EQ(numbers_of(r.from_file.get()), numbers_of(r.from_memory.get()));
        EXPECT_EQ(numbers_of(r.from_file.get()), numbers_of(r.from_arrays.get()));
        for (const fedorov_candidates *set : {r.from_file.get(), r.from_memory.get(), r.from_arrays.get()}) {
            EXPECT_EQ(fedorov_candidates_largest_ntps(set), 3);  // candidate 12's three times
            EXPECT_EQ(fedorov_candidates_samples(set), 30);
        }
        // Copied, the times are the set's own.
        EXPECT_NE(fedorov_candidates_records(r.from_arrays.get())[0].tps, table.times.data());
    }
    // Borrowed, they are the caller's.
    const std::vector<const double *> times = time_pointers(table);
    fedorov_candidates *set = nullptr;
    ASSERT_EQ(fedorov_candidates_from_arrays(table.count(), 3, 30, table.ntps.data(), times.data(), 1,
                                             table.fisher.data(), FEDOROV_MATRIX_TOLERANCE, 1, nullptr, &set),
              FEDOROV_OK);
    CandidateSetPtr borrowed(set);
    EXPECT_EQ(fedorov_candidates_records(set)[20].tps, times[20]);
}

// Eigenvalues by hand: diag(1, e, 1) has e. Within 1e-8 of the largest
// entry (1) of positive semi-definite is accepted, beyond it refused, on
// every route alike. [[0, 1], [1, 1]]
// (and 1) has (1 - sqrt 5) / 2 though its diagonal is not negative: a zero
// pivot with a nonzero row, in a pair of matrices checked side by side
// (candidate 7) and as the odd one out (21).
TEST(CandidateRoutes, EveryRouteRefusesTheSameMatrixThatIsNotSemidefinite) {
    struct Case {
        std::vector<double> matrix;
        int candidate;
        bool accepted;
    };
    const std::vector<double> zero_pivot = {0, 1, 0, 1, 1, 0, 0, 0, 1};
    const Case cases[] = {
        {{1, 0, 0, 0, -1e-10, 0, 0, 0, 1}, 7, true},
        {{1, 0, 0, 0, 0.0, 0, 0, 0, 1}, 7, true},
        {{1, 0, 0, 0, -1e-7, 0, 0, 0, 1}, 7, false},
        {{1, 0, 0, 0, -1.0, 0, 0, 0, 1}, 7, false},
        {zero_pivot, 7, false},
        {zero_pivot, 21, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "candidate " << c.candidate << ", entry (2, 2) " << c.matrix[4]);
        const CandidateTable table = quadratic_with(c.candidate, c.matrix);
        // FedorovInit_R's verdict is the file route's: the start 1, 11, 21 is
        // the D-optimal design, whatever candidate 7 holds, but a file with a
        // matrix that no Fisher information matrix can be is refused.
        ScratchFile file("routes_faithful.txt"), results("routes_faithful_results.txt");
        std::ofstream(file.path(), std::ios::binary) << table.file_text();
        HostCall host(file.path(), results.path(), 21, 3, 30, {3, 1, 11, 21}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 4);
        const std::string host_messages = host.run();
        if (c.accepted) {
            EXPECT_GE(host.errcode, 0);
        } else {
            EXPECT_EQ(host.errcode, FEDOROV_FILE_ERROR);
            EXPECT_EQ(host_messages, std::string("Error in candidate file [") + file.path() + "], candidate " +
                                         std::to_string(c.candidate) +
                                         ": the matrix is not positive semi-definite within 1e-08 times its "
                                         "largest entry\nCheck file names.\n");
        }
        for (int threads : {1, 3}) {
            const Routes r = through_every_route(table, 30, threads);
            if (c.accepted) {
                EXPECT_EQ(r.file, FEDOROV_OK);
                EXPECT_EQ(r.memory, FEDOROV_OK);
                EXPECT_EQ(r.arrays, FEDOROV_OK);
                continue;
            }
            EXPECT_EQ(r.file, FEDOROV_FILE_ERROR);
            EXPECT_EQ(r.memory, FEDOROV_BAD_ARGUMENT);
            EXPECT_EQ(r.arrays, FEDOROV_BAD_ARGUMENT);
            EXPECT_EQ(r.fault.kind, FEDOROV_MATRIX_NOT_SEMIDEFINITE);
            EXPECT_EQ(r.fault.candidate, c.candidate);
            const std::string candidate = "candidate " + std::to_string(c.candidate) + ": ";
            EXPECT_NE(
                r.file_message.find("], " + candidate + "the matrix is not positive semi-definite within 1e-08"),
                std::string::npos)
                << r.file_message;
            EXPECT_EQ(r.memory_message, "Invalid argument: fedorov_candidates_from_memory: " + candidate +
                                            "the matrix is not positive semi-definite within 1e-08 times its "
                                            "largest entry.\n");
            EXPECT_EQ(r.arrays_message, "Invalid argument: fedorov_candidates_from_arrays: " + candidate +
                                            "the matrix is not positive semi-definite within 1e-08 times its "
                                            "largest entry.\n");
        }
    }
}

// Unscaled, every kept entry is the number the file writes, which a scaled
// entry N v / ntps does not always give back exactly; such a set has no N,
// and fedorov_optimise refuses it.
TEST(CandidateRoutes, ReadUnscaledKeepsTheFilesNumbers) {
    ScratchFile file("unscaled_candidates.txt");
    std::ofstream(file.path(), std::ios::binary) << "1 3 0.5 2 8\n0.1 0.7\n0.7 9.3\n2 1 4\n1e-300 0\n0 0.3\n";
    fedorov_candidates *set = nullptr;
    ASSERT_EQ(fedorov_candidates_read_unscaled(file.path(), 0, 2, 1, &set), FEDOROV_OK);
    CandidateSetPtr owned(set);
    ASSERT_EQ(fedorov_candidates_count(set), 2);
    EXPECT_EQ(fedorov_candidates_samples(set), 0);
    const PROTOC *records = fedorov_candidates_records(set);
    EXPECT_EQ(std::vector<double>(records[0].fisher, records[0].fisher + 3), (std::vector<double>{0.1, 0.7, 9.3}));
    EXPECT_EQ(std::vector<double>(records[1].fisher, records[1].fisher + 3),
              (std::vector<double>{1e-300, 0, 0.3}));
    EXPECT_EQ(std::vector<double>(records[0].tps, records[0].tps + 3), (std::vector<double>{0.5, 2, 8}));
    fedorov_design *design = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_optimise(set, nullptr, &design), FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read unscaled"), std::string::npos);
    EXPECT_EQ(design, nullptr);
    // Nor can it be scaled by a budget: it has no scaling to replace.
    fedorov_cost cost;
    fedorov_cost_init(&cost);
    cost.budget = 100;
    fedorov_candidates *costed = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fedorov_candidates_with_cost(set, &cost, &costed), FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("read unscaled"), std::string::npos);
    EXPECT_EQ(costed, nullptr);
}

}  // namespace
