#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

// A population protocol over literal packed matrices, released on scope exit.
struct Design {
    POPROT *pop;
    Design(int p, const std::vector<double> &freqs, const std::vector<std::vector<double>> &fishers)
        : pop(POPROT_alloc(static_cast<int>(freqs.size()), p, static_cast<int>(freqs.size()) + 1)) {
        for (size_t i = 0; i < freqs.size(); i++) {
            PROTOC_alloc(&pop->pind[i], 1, p);
            for (size_t e = 0; e < fishers[i].size(); e++) pop->pind[i].fisher[e] = fishers[i][e];
            pop->freq[i] = freqs[i];
            pop->num[i] = static_cast<int>(i);
        }
    }
    ~Design() { POPROT_free(pop); }
    std::vector<double> fisher() const { return {pop->fisher, pop->fisher + pop->npar * (pop->npar + 1) / 2}; }
    std::vector<double> finv() const { return {pop->finv, pop->finv + pop->npar * (pop->npar + 1) / 2}; }
};

double evaluate(Design &d, std::string *message) {
    testing::internal::CaptureStderr();
    const double value = lik(d.pop);
    *message = testing::internal::GetCapturedStderr();
    return value;
}

}  // namespace

TEST(Lik, NoParametersGivesUnitDeterminantAndWritesOnlyDet) {
    Design d(0, {1.0}, {{}});
    d.pop->det = 7.0;
    std::string message;
    EXPECT_EQ(evaluate(d, &message), 1.0);
    EXPECT_EQ(d.pop->det, 1.0);
    EXPECT_EQ(message, "");
}

TEST(Lik, SingularSumsReturnTheFloorAndKeepDetAndInverse) {
    Design empty(2, {}, {});
    std::string message;
    EXPECT_EQ(evaluate(empty, &message), -1e30);
    EXPECT_EQ(message, "Singular matrix in routine ludcmp \n");
    EXPECT_EQ(empty.fisher(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(empty.pop->det, 1.0);

    Design rank_one(2, {1.0}, {{1, 0, 0}});
    rank_one.pop->finv[0] = 5.0;
    EXPECT_EQ(evaluate(rank_one, &message), -1e30);
    EXPECT_EQ(message, "Singular matrix in routine ludcmp \n");
    EXPECT_EQ(rank_one.fisher(), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(rank_one.pop->det, 1.0);
    EXPECT_EQ(rank_one.finv(), (std::vector<double>{5, 0, 0}));
}

TEST(Lik, SingularWithoutAZeroRowGivesATinySignedDeterminant) {
    Design d(2, {1.0}, {{1, 1, 1}});
    std::string message;
    EXPECT_EQ(evaluate(d, &message), -1e-20);
    EXPECT_EQ(message, "");
    EXPECT_EQ(d.pop->det, -1e-20);
    EXPECT_EQ(d.finv(), (std::vector<double>{-1e20, 1e20, -1e20}));
}

TEST(Lik, DeterminantInverseAndVarianceFunction) {
    Design one(2, {0.5}, {{2, 1, 2}});
    std::string message;
    EXPECT_EQ(evaluate(one, &message), 0.75);
    EXPECT_EQ(one.fisher(), (std::vector<double>{1, 0.5, 1}));
    const std::vector<double> expected{4.0 / 3, -2.0 / 3, 4.0 / 3};
    for (int e = 0; e < 3; e++) EXPECT_NEAR(one.finv()[e], expected[e], 1e-15);
    PROTOC cand{1, nullptr, 2, one.pop->pind[0].fisher};
    EXPECT_NEAR(matrace(0, &cand, one.pop), 4.0, 1e-15);  // p / frequency

    Design two(2, {0.5, 0.5}, {{1, 0, 0}, {0, 0, 1}});
    EXPECT_EQ(evaluate(two, &message), 0.25);
    EXPECT_EQ(two.fisher(), (std::vector<double>{0.5, 0, 0.5}));
    EXPECT_EQ(two.finv(), (std::vector<double>{2, 0, 2}));
    PROTOC cands[2] = {{1, nullptr, 2, two.pop->pind[0].fisher}, {1, nullptr, 2, two.pop->pind[1].fisher}};
    EXPECT_EQ(matrace(0, cands, two.pop), 2.0);
    EXPECT_EQ(matrace(1, cands, two.pop), 2.0);

    // The order comes from the first candidate: npar 0 there means 0 for all.
    cands[0].npar = 0;
    EXPECT_EQ(matrace(1, cands, two.pop), 0.0);
}

TEST(Criterion, CalculefisherIsTheWeightedSumAlone) {
    Design d(2, {0.25, 0.75}, {{4, 1, 8}, {1, 2, 3}});
    d.pop->det = 3.0;
    POPROT_calculefisher(d.pop);
    EXPECT_EQ(d.fisher(), (std::vector<double>{0.25 * 4 + 0.75 * 1, 0.25 * 1 + 0.75 * 2, 0.25 * 8 + 0.75 * 3}));
    EXPECT_EQ(d.pop->det, 3.0);
}

// An independent evaluation in the documented order of operations; the
// library must agree with it bit for bit.
namespace reference {

double determinant_and_inverse(std::vector<std::vector<double>> a, std::vector<double> *inverse_packed) {
    const int n = static_cast<int>(a.size());
    std::vector<double> scale(n);
    std::vector<int> perm(n);
    double d = 1.0;
    for (int i = 0; i < n; i++) {
        double big = 0.0;
        for (int j = 0; j < n; j++)
            if (std::fabs(a[i][j]) > big) big = std::fabs(a[i][j]);
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++)
            for (int k = 0; k < i; k++) a[i][j] = a[i][j] - a[i][k] * a[k][j];
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; i++) {
            for (int k = 0; k < j; k++) a[i][j] = a[i][j] - a[i][k] * a[k][j];
            if (scale[i] * std::fabs(a[i][j]) >= big) big = scale[i] * std::fabs(a[i][j]), imax = i;
        }
        if (imax != j) std::swap(a[imax], a[j]), d = -d, scale[imax] = scale[j];
        perm[j] = imax;
        if (a[j][j] == 0.0) a[j][j] = 1e-20;
        const double r = 1.0 / a[j][j];
        for (int i = j + 1; i < n; i++) a[i][j] = a[i][j] * r;
    }
    for (int i = 0; i < n; i++) d = d * a[i][i];
    inverse_packed->clear();
    for (int o = 0; o < n; o++) {
        std::vector<double> b(n, 0.0);
        b[o] = 1.0;
        int first = -1;
        for (int i = 0; i < n; i++) {
            double s = b[perm[i]];
            b[perm[i]] = b[i];
            if (first >= 0)
                for (int k = first; k < i; k++) s = s - a[i][k] * b[k];
            else if (s != 0.0)
                first = i;
            b[i] = s;
        }
        for (int i = n - 1; i >= 0; i--) {
            double s = b[i];
            for (int k = i + 1; k < n; k++) s = s - a[i][k] * b[k];
            b[i] = s / a[i][i];
        }
        for (int j = 0; j <= o; j++) inverse_packed->push_back(b[j]);
    }
    return d;
}

}  // namespace reference

TEST(Criterion, MatchesTheDocumentedOrderOfOperationsBitForBit) {
    std::mt19937_64 rng(20261221);
    std::uniform_real_distribution<double> value(-3.0, 3.0), weight(0.01, 1.0);
    for (int trial = 0; trial < 300; trial++) {
        const int p = 1 + trial % 8, t = p * (p + 1) / 2, np = 1 + trial % 5;
        std::vector<std::vector<double>> fishers(np, std::vector<double>(t));
        std::vector<double> freqs(np);
        for (auto &f : fishers)
            for (double &v : f) v = value(rng);
        for (double &f : freqs) f = weight(rng);
        Design d(p, freqs, fishers);
        std::string message;
        const double det = evaluate(d, &message);

        std::vector<double> sum(t);
        for (int e = 0; e < t; e++) {
            sum[e] = 0.0;
            for (int i = 0; i < np; i++) sum[e] = sum[e] + freqs[i] * fishers[i][e];
        }
        std::vector<std::vector<double>> full(p, std::vector<double>(p));
        for (int i = 0; i < p; i++)
            for (int j = 0; j <= i; j++) full[i][j] = full[j][i] = sum[i * (i + 1) / 2 + j];
        std::vector<double> inverse;
        const double expected = reference::determinant_and_inverse(full, &inverse);

        ASSERT_EQ(d.fisher(), sum) << "trial " << trial;
        ASSERT_EQ(std::memcmp(&det, &expected, sizeof det), 0) << "trial " << trial;
        ASSERT_EQ(d.finv(), inverse) << "trial " << trial;

        PROTOC cand{1, nullptr, p, fishers[0].data()};
        double trace = 0.0;
        for (int i = 0, e = 0; i < p; i++)
            for (int j = 0; j <= i; j++, e++)
                trace = trace + (i == j ? fishers[0][e] : 2.0 * fishers[0][e]) * inverse[e];
        ASSERT_EQ(matrace(0, &cand, d.pop), trace) << "trial " << trial;
    }
}
