// The candidates' matrices are the same bit for bit on 1, 2, 3 and 8
// threads (full and reduced, with several arms and groups), and computing
// them again for the same model, or for a scenario of other values and back,
// reproduces them.
#include <cstring>

#include "reference_models.h"

using namespace model_test;

namespace {

std::vector<double> build(const fedorov_model *m, int ngroups, const fedorov_sampling_group *groups, int fim,
                          int threads, CandidatesPtr *keep = nullptr) {
    fedorov_model_candidates *raw = nullptr;
    EXPECT_EQ(fedorov_model_candidates_create(&raw), FEDOROV_OK);
    CandidatesPtr c(raw);
    fedorov_model_candidate_options o;
    fedorov_model_candidate_options_init(&o);
    o.fim = fim;
    o.threads = threads;
    EXPECT_EQ(fedorov_model_candidates_build(c.get(), m, ngroups, groups, &o), FEDOROV_OK)
        << fedorov_model_candidates_message(c.get());
    const int n = fedorov_model_candidates_count(c.get()), p = fedorov_model_candidates_npar(c.get());
    std::vector<double> out;
    if (n > 0) {
        const double *f = fedorov_model_candidates_fisher(c.get(), 1);
        out.assign(f, f + static_cast<size_t>(n) * p * p);
    }
    if (keep) *keep = std::move(c);
    return out;
}

TEST(CandidateThreads, SameBitsOnOneTwoThreeAndEightThreads) {
    ModelPtr m = m5();  // PK/PD
    arm(m.get(), {{0.0, 50.0, 0.0}, {12.0, 50.0, 0.0}});
    std::vector<double> grid;
    for (int i = 1; i <= 16; i++) grid.push_back(0.5 * i * i / 4.0);
    const int both[2] = {1, 2}, pk = 1;
    fedorov_sampling_group groups[2] = {};
    groups[0].nresponses = 2;
    groups[0].responses = both;
    groups[0].ntimes = 16;
    groups[0].times = grid.data();
    groups[0].min_samples = 2;
    groups[0].max_samples = 3;
    groups[1].nresponses = 1;
    groups[1].responses = &pk;
    groups[1].ntimes = 3;
    groups[1].times = grid.data() + 13;
    groups[1].min_samples = groups[1].max_samples = 1;
    for (int fim : {FEDOROV_FIM_REDUCED, FEDOROV_FIM_FULL}) {
        const std::vector<double> one = build(m.get(), 2, groups, fim, 1);
        ASSERT_EQ(one.size(), static_cast<size_t>(2 * (120 + 560) * 3) * 100);
        for (int threads : {2, 3, 8}) {
            const std::vector<double> many = build(m.get(), 2, groups, fim, threads);
            ASSERT_EQ(many.size(), one.size());
            EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(double)), 0)
                << threads << " threads, fim " << fim;
        }
    }
}

TEST(CandidateThreads, ComputeAgainReproducesAndFollowsTheValues) {
    ModelPtr m = m1();
    std::vector<double> grid;
    for (int i = 1; i <= 12; i++) grid.push_back(i * 2.0);
    const int r = 1;
    fedorov_sampling_group g{};
    g.nresponses = 1;
    g.responses = &r;
    g.ntimes = 12;
    g.times = grid.data();
    g.min_samples = 3;
    g.max_samples = 4;
    CandidatesPtr c;
    const std::vector<double> first = build(m.get(), 1, &g, FEDOROV_FIM_FULL, 3, &c);
    const int n = fedorov_model_candidates_count(c.get()), p = fedorov_model_candidates_npar(c.get());

    // Another scenario: CL doubled, into the caller's buffer; c unchanged.
    ModelPtr scenario;
    {
        fedorov_model *copy = nullptr;
        ASSERT_EQ(fedorov_model_copy(m.get(), &copy), FEDOROV_OK);
        scenario.reset(copy);
    }
    std::vector<double> values(fedorov_model_nvalues(scenario.get()));
    ASSERT_EQ(fedorov_model_get_values(scenario.get(), values.data()), FEDOROV_OK);
    values[1] *= 2.0;  // CL
    ASSERT_EQ(fedorov_model_set_values(scenario.get(), values.data()), FEDOROV_OK);
    std::vector<double> other(first.size());
    ASSERT_EQ(fedorov_model_candidates_compute(c.get(), scenario.get(), 8, other.data()), FEDOROV_OK)
        << fedorov_model_candidates_message(c.get());
    EXPECT_NE(std::memcmp(other.data(), first.data(), first.size() * sizeof(double)), 0);
    EXPECT_EQ(
        std::memcmp(fedorov_model_candidates_fisher(c.get(), 1), first.data(), first.size() * sizeof(double)), 0);
    // The scenario's matrices are those of a fresh build for it.
    const std::vector<double> fresh = build(scenario.get(), 1, &g, FEDOROV_FIM_FULL, 1);
    EXPECT_EQ(std::memcmp(other.data(), fresh.data(), fresh.size() * sizeof(double)), 0);
    // In place, with the original model: the first matrices again.
    ASSERT_EQ(fedorov_model_candidates_compute(c.get(), scenario.get(), 2, nullptr), FEDOROV_OK);
    ASSERT_EQ(fedorov_model_candidates_compute(c.get(), m.get(), 2, nullptr), FEDOROV_OK);
    EXPECT_EQ(std::memcmp(fedorov_model_candidates_fisher(c.get(), 1), first.data(),
                          static_cast<size_t>(n) * p * p * sizeof(double)),
              0);
    // A model of another shape is refused, and c keeps its matrices.
    ModelPtr other_shape = m7();
    EXPECT_EQ(fedorov_model_candidates_compute(c.get(), other_shape.get(), 1, nullptr), FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(std::string(fedorov_model_candidates_message(c.get())).find("only values may change"),
              std::string::npos);
    EXPECT_EQ(fedorov_model_candidates_count(c.get()), n);
}

}  // namespace
