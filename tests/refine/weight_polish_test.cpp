// The weight optimisation reaches the optimum on its support, checked by
// the equivalence theorem restricted to the support (d_i = p where w_i > 0,
// d_i <= p elsewhere) with the library's own LU-based criterion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "refine/weight_polish.h"
#include "refine/regression_candidates.h"

using fedorov::SupportDesign;
using fedorov::refine::polish_weights;
using fedorov_test::Candidates;
using fedorov_test::Design;
using fedorov_test::ScratchFile;

namespace {

// Variance functions of the support points by lik and matrace.
std::vector<double> support_variances(const Candidates &cands, const SupportDesign &design) {
    Design pop(cands, design.points, design.weights);
    EXPECT_GT(lik(pop.get()), 0.0);
    std::vector<double> d;
    for (int c : design.points) d.push_back(matrace(c, cands.get(), pop.get()));
    return d;
}

void expect_optimal_on_support(const Candidates &cands, const SupportDesign &design, double tolerance) {
    const int p = cands.get()[0].npar;
    const std::vector<double> d = support_variances(cands, design);
    double sum = 0.0;
    for (size_t i = 0; i < d.size(); i++) {
        sum += design.weights[i];
        EXPECT_GE(design.weights[i], 0.0);
        EXPECT_LE(d[i], p * (1.0 + tolerance))
            << "support point " << design.points[i] + 1 << ": d / p - 1 = " << d[i] / p - 1;
        if (design.weights[i] > 0.0) {
            EXPECT_GE(d[i], p * (1.0 - tolerance))
                << "support point " << design.points[i] + 1 << ": d / p - 1 = " << d[i] / p - 1;
        }
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);
}

// The full cubic in two factors on a 61 x 61 grid, from the greedy start
// (the corners, edge midpoints and a few inner points, 1/10 each): the
// exchange algorithm ends with -100, the projected gradient having spent its
// 500 cycles on the last support. Newton's method on that support converges.
TEST(WeightPolish, ConvergesWhereTheProjectedGradientCaps) {
    const Candidates cands = fedorov_test::cubic_surface_candidates(61);
    const std::vector<int> start = {1, 61, 3661, 3721, 31, 1953, 2135, 3691, 903, 807};
    std::vector<int> protinit = {static_cast<int>(start.size())};
    protinit.insert(protinit.end(), start.begin(), start.end());
    const std::vector<double> freq(start.size(), 0.1);
    POPROT *pop = initprot(cands.get(), protinit.data(), freq.data());
    ScratchFile results("cubic61.txt");
    ASSERT_EQ(main_opt(cands.get(), pop, results.path(), cands.count()), -100);

    SupportDesign design;
    for (int i = 0; i < pop->np; i++) {
        design.points.push_back(pop->num[i]);
        design.weights.push_back(pop->freq[i] > 0.0 ? pop->freq[i] : 0.0);
    }
    POPROT_free(pop);

    polish_weights(*fedorov_test::criterion_of(cands, 10), design);
    expect_optimal_on_support(cands, design, 1e-9);
}

// Rank > 1: the first twelve candidates of the PK example plus the two of
// its optimum (218 and 239), equal weights to start.
TEST(WeightPolish, ConvergesForPopulationFisherMatrices) {
    const std::string path = std::string(FEDOROV_EXAMPLES_DIR) + "/pk/candidates.txt";
    ScratchFile results("pk.txt");
    PROTOC *raw = readfich_R(path.c_str(), results.path(), 375, 8, 1200);
    ASSERT_NE(raw, nullptr);
    std::vector<fedorov_test::Candidate> list;
    for (int c = 0; c < 375; c++)
        list.push_back({{raw[c].tps, raw[c].tps + raw[c].ntps}, {raw[c].fisher, raw[c].fisher + 36}});
    PROTOC_array_free(raw, 375);
    const Candidates cands(8, list);

    SupportDesign design;
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 217, 238}) {
        design.points.push_back(c);
        design.weights.push_back(1.0 / 14);
    }
    polish_weights(*fedorov_test::criterion_of(cands, 8), design);
    expect_optimal_on_support(cands, design, 1e-9);
}

}  // namespace

namespace {

// From a start that Newton's model cannot follow (degree 6 on 2001 points,
// p = 7: four points carry the weight, six shares of 10^-14 to 10^-12, so
// M is nearly singular and the model predicts no gain), the polish falls
// back on vertex steps towards the support point of largest variance d. For
// rank-one information, moving a share a to that point multiplies det M by
// (1 - a)^(p - 1) (1 - a + a d) (the matrix determinant lemma), so the
// polish gains in log det at least what a = 1/p gains, with d computed at
// the start by lik and matrace.
TEST(WeightPolish, AStartNewtonCannotFollowStillGains) {
    const Candidates cands = fedorov_test::polynomial_candidates(6, 2001);
    const int p = 7;
    SupportDesign design{{599, 177, 1798, 1785, 77, 1191, 752, 1215, 2000, 1874},
                         {0x1.be522c4d775edp-3, 0x1.f4379ca4b0bc7p-47, 0x1.07f6f14f5a5dap-1, 0x1.ca893f8a27affp-41,
                          0x1.e851dc6c4e93bp-4, 0x1.d67018c215714p-42, 0x1.6d6e35e9abf84p-42,
                          0x1.3a8facb570e41p-41, 0x1.4e7d6da9249e6p-41, 0x1.ced4829455c88p-4}};
    double sum = 0.0;
    for (double w : design.weights) sum += w;
    for (double &w : design.weights) w /= sum;
    const std::vector<double> d = support_variances(cands, design);
    const double largest = *std::max_element(d.begin(), d.end());
    const double a = 1.0 / p;
    const double least_gain = (p - 1) * std::log(1.0 - a) + std::log(1.0 - a + a * largest);
    const double before = std::log(lik(Design(cands, design.points, design.weights).get()));

    polish_weights(*fedorov_test::criterion_of(cands, p), design);
    const double after = std::log(lik(Design(cands, design.points, design.weights).get()));
    EXPECT_GT(least_gain, 20.0);  // d is about 10^12 p: the fallback has much to gain
    EXPECT_GE(after - before, least_gain - 1e-6);
}

}  // namespace
