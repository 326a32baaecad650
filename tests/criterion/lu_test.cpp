#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

// An n x n matrix as row pointers into owned rows.
struct Rows {
    std::vector<std::vector<double>> rows;
    std::vector<double *> pointers;
    explicit Rows(std::vector<std::vector<double>> r) : rows(std::move(r)) {
        for (auto &row : rows) pointers.push_back(row.data());
    }
    double **get() { return pointers.data(); }
};

struct Factored {
    int result;
    std::vector<std::vector<double>> factors;
    std::vector<int> permutation;
    double parity;
    std::string message;
};

Factored factor(std::vector<std::vector<double>> input) {
    Rows a(std::move(input));
    const int n = static_cast<int>(a.rows.size());
    std::vector<int> permutation(n, -7);
    double parity = 0.0;
    testing::internal::CaptureStderr();
    const int result = ludcmp(a.get(), n, permutation.data(), &parity);
    return {result, a.rows, permutation, parity, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(Ludcmp, EmptyMatrixFactorsWithUnitParity) {
    double parity = 0.0;
    EXPECT_EQ(ludcmp(nullptr, 0, nullptr, &parity), 0);
    EXPECT_EQ(parity, 1.0);
    lubksb(nullptr, 0, nullptr, nullptr);
}

TEST(Ludcmp, RowOfZerosOrNaNsIsSingularAndLeavesTheMatrix) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto &input :
         std::vector<std::vector<std::vector<double>>>{{{0, 0}, {1, 2}}, {{1, 2}, {nan, nan}}}) {
        Factored f = factor(input);
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.message, "Singular matrix in routine ludcmp \n");
        EXPECT_EQ(f.parity, 1.0);
        EXPECT_EQ(f.permutation, (std::vector<int>{-7, -7}));
        EXPECT_EQ(f.factors[0], input[0]);
    }
}

TEST(Ludcmp, PivotsTiesAndZeroPivots) {
    struct Case {
        std::vector<std::vector<double>> input, factors;
        std::vector<int> permutation;
        double parity, determinant;
    };
    const Case cases[] = {
        // column 0 pivots on row 1
        {{{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}, {1, 1}, -1.0, -1.0},
        // equal scaled values: the last row wins
        {{{1, 0}, {1, 1}}, {{1, 1}, {1, -1}}, {1, 1}, -1.0, 1.0},
        // equal rows: the second pivot is exactly zero and becomes 1e-20
        {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1e-20}}, {1, 1}, -1.0, -1e-20},
    };
    for (const Case &c : cases) {
        Factored f = factor(c.input);
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.message, "");
        EXPECT_EQ(f.factors, c.factors);
        EXPECT_EQ(f.permutation, c.permutation);
        EXPECT_EQ(f.parity, c.parity);
        EXPECT_EQ(f.parity * f.factors[0][0] * f.factors[1][1], c.determinant);
    }
}

TEST(Lubksb, SolvesWithThePermutation) {
    Rows a({{0, 1}, {1, 0}});
    std::vector<int> permutation(2);
    double parity;
    ASSERT_EQ(ludcmp(a.get(), 2, permutation.data(), &parity), 0);
    double b[2] = {3, 5};
    lubksb(a.get(), 2, permutation.data(), b);
    EXPECT_EQ(b[0], 5.0);
    EXPECT_EQ(b[1], 3.0);

    Rows c({{4, 2, 0}, {2, 5, 1}, {0, 1, 3}});
    std::vector<int> perm3(3);
    ASSERT_EQ(ludcmp(c.get(), 3, perm3.data(), &parity), 0);
    double x[3] = {6, 8, 4};  // solution (1, 1, 1)
    lubksb(c.get(), 3, perm3.data(), x);
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-15);
}
