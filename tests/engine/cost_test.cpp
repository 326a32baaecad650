// Candidate sets scaled by a budget and a cost per subject, and the designs
// in subjects over them. The expected values are worked by hand from the
// theory of fedorov.h's "Costs": the D-optimal design per unit cost over the
// matrices B F_c / cost_c, frequencies as shares of the budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fedorov.h"
#include "problems.h"

namespace {

using fedorov_test::CandidateTable;

struct SetFree {
    void operator()(fedorov_candidates *c) const { fedorov_candidates_free(c); }
};
using Set = std::unique_ptr<fedorov_candidates, SetFree>;
struct DesignFree {
    void operator()(fedorov_design *d) const { fedorov_design_free(d); }
};
using Design = std::unique_ptr<fedorov_design, DesignFree>;

std::string captured;
void capture(void *, const char *message) { captured += message; }

class Costs : public testing::Test {
protected:
    void SetUp() override {
        captured.clear();
        fedorov_set_message_handler(capture, nullptr);
    }
    void TearDown() override { fedorov_set_message_handler(nullptr, nullptr); }
};

Set from_table(const CandidateTable &t, int N) {
    fedorov_candidates *raw = nullptr;
    EXPECT_EQ(
        fedorov_candidates_from_memory(t.count(), t.p, N, t.ntps.data(), t.times.data(), t.fisher.data(), &raw),
        FEDOROV_OK);
    return Set(raw);
}

Set costed(const fedorov_candidates *cands, double budget, double per_subject, double per_sample,
           const std::vector<double> &costs = {}) {
    fedorov_cost cost;
    fedorov_cost_init(&cost);
    cost.budget = budget;
    cost.per_subject = per_subject;
    cost.per_sample = per_sample;
    cost.ncosts = static_cast<int>(costs.size());
    cost.costs = costs.empty() ? nullptr : costs.data();
    fedorov_candidates *raw = nullptr;
    EXPECT_EQ(fedorov_candidates_with_cost(cands, &cost, &raw), FEDOROV_OK) << captured;
    return Set(raw);
}

Design optimise(const fedorov_candidates *cands, bool refine) {
    fedorov_options options;
    fedorov_options_init(&options);
    options.threads = 1;
    options.refine = refine ? 1 : 0;
    fedorov_design *raw = nullptr;
    fedorov_optimise(cands, &options, &raw);
    return Design(raw);
}

// Two candidates, each informing one parameter: A one sample, one subject's
// matrix diag(2, 0); B three samples, diag(0, 5). det(n_A F_A + n_B F_B) =
// 10 n_A n_B under n_A cost_A + n_B cost_B = B is largest at equal spending,
// whatever the matrices: shares of the budget 1/2 each, n = B / (2 cost).
CandidateTable two_parameters() {
    CandidateTable t;
    t.p = 2;
    t.add({1.0}, {2, 0, 0, 0});
    t.add({1.0, 2.0, 3.0}, {0, 0, 0, 5});
    return t;
}

TEST_F(Costs, OneUnitPerSampleAtTheBudgetNIsTheSamplesSetBitForBit) {
    // The PK example: the set scaled by the budget N with cost ntps holds the
    // very numbers of the set scaled by samples, and gives the same design.
    fedorov_candidates *raw = nullptr;
    ASSERT_EQ(fedorov_candidates_read(FEDOROV_EXAMPLES_DIR "/pk/candidates.txt", 0, 8, 1200, 1, &raw), FEDOROV_OK);
    const Set samples(raw);
    const Set budget = costed(samples.get(), 1200, 0, 1);
    const int ncand = fedorov_candidates_count(samples.get());
    ASSERT_EQ(fedorov_candidates_count(budget.get()), ncand);
    EXPECT_EQ(fedorov_candidates_samples(budget.get()), 0);
    EXPECT_EQ(fedorov_candidates_budget(budget.get()), 1200.0);
    EXPECT_EQ(fedorov_candidates_budget(samples.get()), 1200.0);
    const PROTOC *a = fedorov_candidates_records(samples.get()), *b = fedorov_candidates_records(budget.get());
    for (int c = 0; c < ncand; c++) {
        ASSERT_EQ(std::memcmp(a[c].fisher, b[c].fisher, sizeof(double) * 36), 0) << "candidate " << c + 1;
        ASSERT_EQ(std::memcmp(a[c].tps, b[c].tps, sizeof(double) * a[c].ntps), 0);
        EXPECT_EQ(fedorov_candidates_cost(budget.get(), c + 1), a[c].ntps);
        EXPECT_EQ(fedorov_candidates_cost(samples.get(), c + 1), a[c].ntps);
    }
    for (bool refine : {false, true}) {
        const Design x = optimise(samples.get(), refine), y = optimise(budget.get(), refine);
        ASSERT_EQ(x->nprot, y->nprot);
        EXPECT_EQ(y->samples, 0);
        EXPECT_EQ(y->budget, 1200.0);
        EXPECT_EQ(x->budget, 1200.0);
        EXPECT_EQ(std::memcmp(x->frequencies, y->frequencies, sizeof(double) * x->nprot), 0);
        EXPECT_EQ(std::memcmp(x->subjects, y->subjects, sizeof(double) * x->nprot), 0);
        EXPECT_EQ(std::memcmp(x->shares, y->shares, sizeof(double) * x->nprot), 0);
        EXPECT_EQ(std::memcmp(x->fisher, y->fisher, sizeof(double) * 36), 0);
        // Whole subjects over the set: fedorov_exact_design's on the records.
        for (int n : {0, 60, 301}) {
            std::vector<int> counts_records(x->nprot), counts_set(x->nprot), counts_budget(x->nprot);
            double f1[36], f2[36], f3[36], spent = 0;
            fedorov_exact e1{}, e2{}, e3{};
            ASSERT_EQ(fedorov_exact_design(a, ncand, 1200, x->nprot, x->candidates, x->frequencies, n,
                                           counts_records.data(), f1, &e1),
                      FEDOROV_OK);
            ASSERT_EQ(fedorov_exact_design_for_set(samples.get(), x->nprot, x->candidates, x->frequencies, n,
                                                   counts_set.data(), f2, &e2, &spent),
                      FEDOROV_OK);
            ASSERT_EQ(fedorov_exact_design_for_set(budget.get(), x->nprot, x->candidates, x->frequencies, n,
                                                   counts_budget.data(), f3, &e3, nullptr),
                      FEDOROV_OK);
            EXPECT_EQ(counts_records, counts_set);
            EXPECT_EQ(counts_records, counts_budget);
            EXPECT_EQ(std::memcmp(f1, f2, sizeof f1), 0);
            EXPECT_EQ(std::memcmp(f1, f3, sizeof f1), 0);
            EXPECT_EQ(std::memcmp(&e1, &e2, sizeof e1), 0);
            EXPECT_EQ(std::memcmp(&e1, &e3, sizeof e1), 0);
            EXPECT_EQ(spent, static_cast<double>(e1.samples));
        }
    }
}

TEST_F(Costs, ACostPerSubjectAndPerSampleSharesTheBudgetByHand) {
    const Set samples = from_table(two_parameters(), 10);
    // cost_A = 100 + 10 x 1 = 110, cost_B = 100 + 10 x 3 = 130, B = 13000.
    const Set set = costed(samples.get(), 13000, 100, 10);
    EXPECT_EQ(fedorov_candidates_cost(set.get(), 1), 110.0);
    EXPECT_EQ(fedorov_candidates_cost(set.get(), 2), 130.0);
    EXPECT_EQ(fedorov_candidates_cost(set.get(), 3), 0.0);
    // Each matrix is one subject's times B / cost.
    const PROTOC *records = fedorov_candidates_records(set.get());
    EXPECT_DOUBLE_EQ(records[0].fisher[0], 2.0 * 13000 / 110);
    EXPECT_DOUBLE_EQ(records[1].fisher[2], 5.0 * 13000 / 130);
    const Design d = optimise(set.get(), true);
    ASSERT_EQ(d->status, FEDOROV_OK);
    ASSERT_EQ(d->nprot, 2);
    EXPECT_EQ(d->budget, 13000.0);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(d->frequencies[i], 0.5, 1e-6);
        const double cost = d->candidates[i] == 1 ? 110.0 : 130.0;
        EXPECT_NEAR(d->subjects[i], 13000 / (2 * cost), 1e-3);
    }

    // Whole subjects from the exact halves: s = 59.09 and 50, n = 109,
    // shares 650/1200 and 550/1200; efficient rounding with l = 2: ceil(108
    // w) = 59 and 50, which sum to 109.
    const int numbers[2] = {1, 2};
    const double halves[2] = {0.5, 0.5};
    int counts[2];
    double fisher[3], spent = 0;
    fedorov_exact exact{};
    ASSERT_EQ(fedorov_exact_design_for_set(set.get(), 2, numbers, halves, 0, counts, fisher, &exact, &spent),
              FEDOROV_OK);
    EXPECT_EQ(exact.subjects, 109);
    EXPECT_EQ(counts[0], 59);
    EXPECT_EQ(counts[1], 50);
    EXPECT_EQ(exact.samples, 59 * 1 + 50 * 3);
    EXPECT_DOUBLE_EQ(spent, 59 * 110.0 + 50 * 130.0);
    // The information of 59 and 50 subjects: diag(118, 250).
    EXPECT_NEAR(fisher[0], 118.0, 1e-12);
    EXPECT_EQ(fisher[1], 0.0);
    EXPECT_NEAR(fisher[2], 250.0, 1e-12);
    EXPECT_NEAR(exact.det, 118.0 * 250.0, 1e-9);
    // Per unit cost: its shares of its 12990 against 1/2 each.
    const double g1 = 6490.0 / 12990.0, g2 = 6500.0 / 12990.0;
    EXPECT_NEAR(exact.efficiency, std::sqrt(4 * g1 * g2), 1e-14);

    // The information of subjects given by hand: 3 and 2 subjects.
    const double subjects[2] = {3, 2};
    ASSERT_EQ(fedorov_subjects_information(set.get(), 2, numbers, subjects, fisher, &spent), FEDOROV_OK);
    EXPECT_NEAR(fisher[0], 6.0, 1e-12);
    EXPECT_NEAR(fisher[2], 10.0, 1e-12);
    EXPECT_DOUBLE_EQ(spent, 3 * 110.0 + 2 * 130.0);
    // On the samples set the cost is the samples: 3 x 1 + 2 x 3.
    ASSERT_EQ(fedorov_subjects_information(samples.get(), 2, numbers, subjects, fisher, &spent), FEDOROV_OK);
    EXPECT_NEAR(fisher[0], 6.0, 1e-12);
    EXPECT_NEAR(fisher[2], 10.0, 1e-12);
    EXPECT_EQ(spent, 9.0);
}

TEST_F(Costs, TheBudgetChoosesTheNumberOfSamplesPerSubject) {
    // One subject with k samples, k = 1 .. 4, brings k times the information
    // of one sample (the same matrix). Per sample every k is as good; with a
    // cost per subject c0 and per sample c1 the information per unit cost
    // k / (c0 + c1 k) grows with k, so the optimum gives every subject 4
    // samples; a list of costs that makes 2 samples the cheapest per
    // information gives 2.
    CandidateTable t;
    t.p = 2;
    for (int k = 1; k <= 4; k++) {
        std::vector<double> times;
        for (int s = 0; s < k; s++) times.push_back(s);
        t.add(times, {2.0 * k, 1.0 * k, 1.0 * k, 3.0 * k});
    }
    const Set samples = from_table(t, 100);
    const Set per_subject = costed(samples.get(), 9000, 50, 10);
    const Design d = optimise(per_subject.get(), true);
    ASSERT_EQ(d->nprot, 1);
    EXPECT_EQ(d->candidates[0], 4);
    EXPECT_NEAR(d->subjects[0], 9000.0 / 90.0, 1e-9);
    const Set listed = costed(samples.get(), 9000, 0, 0, {10, 1, 20, 40});
    const Design e = optimise(listed.get(), true);
    ASSERT_EQ(e->nprot, 1);
    EXPECT_EQ(e->candidates[0], 2);
    EXPECT_NEAR(e->subjects[0], 9000.0, 1e-9);
}

TEST_F(Costs, TheExchangeStatusThatTheRefinementWentPast) {
    // 500 random points of a quartic: the exchange outgrows p(p+1)/2
    // protocols, the refinement goes on to the certified optimum.
    const Set set = from_table(fedorov_test::random_polynomial(500, 5, 1), 10);
    const Design exchange = optimise(set.get(), false);
    EXPECT_EQ(exchange->status, FEDOROV_TOO_MANY);
    EXPECT_EQ(exchange->exchange_status, FEDOROV_TOO_MANY);
    const Design refined = optimise(set.get(), true);
    EXPECT_EQ(refined->status, FEDOROV_OK);
    EXPECT_EQ(refined->exchange_status, FEDOROV_TOO_MANY);
    const Set quadratic = from_table(fedorov_test::random_polynomial(50, 3, 3), 10);
    EXPECT_EQ(optimise(quadratic.get(), true)->exchange_status, FEDOROV_OK);
}

TEST_F(Costs, BadCostsAreRefusedNamingTheFieldAndWhatItMustBe) {
    const Set samples = from_table(two_parameters(), 10);
    const double zero_cost[2] = {1.0, 0.0};
    const double one_cost[1] = {1.0};
    struct Case {
        const char *name;
        fedorov_cost cost;
        const char *expected;
    };
    const Case cases[] = {
        {"no budget", {0, 0, 1, 0, nullptr}, "the budget is 0; it must be positive and finite"},
        {"budget NaN", {NAN, 0, 1, 0, nullptr}, "the budget is nan; it must be positive and finite"},
        {"negative per subject", {100, -1, 1, 0, nullptr}, "both must be finite and not negative"},
        {"free subjects", {100, 0, 0, 0, nullptr}, "give a positive cost per subject or per sample"},
        {"short list",
         {100, 0, 1, 1, one_cost},
         "ncosts is 1; it must be 0 (a cost per subject and per sample) "
         "or the set's 2 candidates"},
        {"list without costs", {100, 0, 1, 2, nullptr}, "costs is NULL with ncosts = 2"},
        {"a zero cost", {100, 0, 1, 2, zero_cost}, "the cost of candidate 2 is 0; every cost must be positive"},
    };
    for (const Case &c : cases) {
        captured.clear();
        fedorov_candidates *out = reinterpret_cast<fedorov_candidates *>(&captured);
        EXPECT_EQ(fedorov_candidates_with_cost(samples.get(), &c.cost, &out), FEDOROV_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_NE(captured.find(c.expected), std::string::npos) << c.name << ": " << captured;
        EXPECT_NE(captured.find("fedorov_candidates_with_cost"), std::string::npos) << c.name;
    }
    fedorov_candidates *out = nullptr;
    EXPECT_EQ(fedorov_candidates_with_cost(nullptr, &cases[0].cost, &out), FEDOROV_BAD_ARGUMENT);
    EXPECT_EQ(fedorov_candidates_with_cost(samples.get(), nullptr, &out), FEDOROV_BAD_ARGUMENT);

    const int numbers[2] = {1, 3};
    const double subjects[2] = {1, 1}, none[2] = {0, 0}, negative[2] = {1, -1};
    double fisher[3];
    captured.clear();
    EXPECT_EQ(fedorov_subjects_information(samples.get(), 2, numbers, subjects, fisher, nullptr),
              FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(captured.find("candidates[1] is 3; it must be from 1 to 2"), std::string::npos) << captured;
    const int valid[2] = {1, 2};
    captured.clear();
    EXPECT_EQ(fedorov_subjects_information(samples.get(), 2, valid, none, fisher, nullptr), FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(captured.find("no protocol has a subject; give at least one"), std::string::npos) << captured;
    captured.clear();
    EXPECT_EQ(fedorov_subjects_information(samples.get(), 2, valid, negative, fisher, nullptr),
              FEDOROV_BAD_ARGUMENT);
    EXPECT_NE(captured.find("subjects[1] is -1; it must be a finite number, 0 or more"), std::string::npos);
    EXPECT_EQ(fedorov_subjects_information(nullptr, 2, valid, subjects, fisher, nullptr), FEDOROV_BAD_ARGUMENT);
    fedorov_exact exact{};
    int counts[2];
    EXPECT_EQ(fedorov_exact_design_for_set(nullptr, 2, valid, subjects, 0, counts, fisher, &exact, nullptr),
              FEDOROV_BAD_ARGUMENT);
}

}  // namespace
