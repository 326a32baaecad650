// The refinement through fedorov_optimise: where the exchange fails or
// stops short, the option gives the certified optimum and leaves the
// exchange's own records untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fedorov.h"
#include "refine/regression_candidates.h"

using fedorov_test::ScratchFile;

namespace {

struct CandidateSet {
    fedorov_candidates *set = nullptr;
    ~CandidateSet() { fedorov_candidates_free(set); }
};

struct DesignRecord {
    fedorov_design *design = nullptr;
    ~DesignRecord() { fedorov_design_free(design); }
};

// The full cubic in two factors on a 61 x 61 grid: N = 2 and two times per
// candidate keep the matrices f f'.
void cubic_surface(CandidateSet &out) {
    const fedorov_test::Candidates cands = fedorov_test::cubic_surface_candidates(61);
    const int ncand = cands.count(), p = 10;
    std::vector<int> ntps(ncand, 2);
    std::vector<double> times, fisher;
    for (int c = 0; c < ncand; c++) {
        const PROTOC &record = cands.get()[c];
        times.insert(times.end(), record.tps, record.tps + 2);
        for (int i = 0; i < p; i++)
            for (int j = 0; j < p; j++)
                fisher.push_back(record.fisher[i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i]);
    }
    ASSERT_EQ(fedorov_candidates_from_memory(ncand, p, 2, ntps.data(), times.data(), fisher.data(), &out.set),
              FEDOROV_OK);
}

// The start on which the exchange ends with -100 (see the weight polish test).
const int cubic_start[10] = {1, 61, 3661, 3721, 31, 1953, 2135, 3691, 903, 807};

std::string contents(const ScratchFile &file) { return file.contents(); }

TEST(EngineRefinement, ReplacesAFailedExchangeByTheCertifiedOptimum) {
    CandidateSet cands;
    cubic_surface(cands);
    ScratchFile plain_results("plain.txt"), refined_results("refined.txt");
    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = 10;
    options.init = cubic_start;

    DesignRecord plain, refined;
    options.results_file = plain_results.path();
    EXPECT_EQ(fedorov_optimise(cands.set, &options, &plain.design), FEDOROV_NO_CONVERGENCE);
    options.refine = 1;
    options.results_file = refined_results.path();
    ASSERT_EQ(fedorov_optimise(cands.set, &options, &refined.design), FEDOROV_OK);

    const fedorov_design &d = *refined.design;
    EXPECT_EQ(d.status, FEDOROV_OK);
    EXPECT_EQ(d.iterations, plain.design->iterations);
    EXPECT_EQ(d.nhistory, plain.design->nhistory);
    EXPECT_EQ(d.polished, 1);
    ASSERT_GT(d.nprot, 0);
    EXPECT_LE(d.nprot, 55);
    EXPECT_LE(d.max_variance, 10 * (1 + 1e-6));

    // The certificate, recomputed by the library's own LU-based criterion.
    fedorov_certificate certificate;
    ASSERT_EQ(
        fedorov_certificate_compute(cands.set, d.nprot, d.candidates, d.frequencies, 1, nullptr, &certificate),
        FEDOROV_OK);
    EXPECT_NEAR(certificate.max_variance, d.max_variance, 1e-9 * d.max_variance);
    EXPECT_GE(certificate.efficiency_bound, 0.999999);
    EXPECT_NEAR(certificate.det, d.det, 1e-12 * d.det);

    // The exchange's records, then one record of the refined design.
    const std::string before = contents(plain_results), after = contents(refined_results);
    ASSERT_GT(after.size(), before.size());
    const std::string header_end = "\n";
    const size_t plain_body = before.find(header_end), refined_body = after.find(header_end);
    EXPECT_EQ(after.substr(refined_body, before.size() - plain_body), before.substr(plain_body));
    const std::string record = after.substr(refined_body + before.size() - plain_body);
    const std::string title = "REFINEMENT  " + std::to_string(d.refine_steps) + "    \nNOMBRE DE GROUPES  " +
                              std::to_string(d.nprot) + "    DET ";
    EXPECT_EQ(record.compare(0, title.size(), title), 0) << record;
}

// Rank > 1: the PK example from its greedy start, with a tolerance below
// rounding and one step allowed: the limit's status, with the design and
// the bound it reached. The same run again gives the same bytes.
TEST(EngineRefinement, LimitsReturnTheDesignWithTheirStatus) {
    const std::string path = std::string(FEDOROV_EXAMPLES_DIR) + "/pk/candidates.txt";
    CandidateSet cands;
    ASSERT_EQ(fedorov_candidates_read(path.c_str(), 0, 8, 1200, 1, &cands.set), FEDOROV_OK);
    fedorov_options options;
    fedorov_options_init(&options);
    options.refine = 1;
    options.tolerance = 1e-15;
    options.max_refine_steps = 1;
    DesignRecord once, again;
    ASSERT_EQ(fedorov_optimise(cands.set, &options, &once.design), FEDOROV_LIMIT_REACHED);
    ASSERT_EQ(fedorov_optimise(cands.set, &options, &again.design), FEDOROV_LIMIT_REACHED);
    const fedorov_design &d = *once.design;
    ASSERT_GT(d.nprot, 0);
    EXPECT_LE(d.refine_steps, 1);
    EXPECT_GT(d.max_variance, 8.0);
    EXPECT_LT(d.max_variance, 8 * (1 + 1e-9));
    ASSERT_EQ(again.design->nprot, d.nprot);
    for (int i = 0; i < d.nprot; i++) {
        EXPECT_EQ(again.design->candidates[i], d.candidates[i]);
        EXPECT_EQ(again.design->frequencies[i], d.frequencies[i]);
    }

    CandidateSet cubic;
    cubic_surface(cubic);
    fedorov_options timed;
    fedorov_options_init(&timed);
    timed.ninit = 10;
    timed.init = cubic_start;
    timed.refine = 1;
    timed.time_limit = 1e-9;
    DesignRecord stopped;
    EXPECT_EQ(fedorov_optimise(cubic.set, &timed, &stopped.design), FEDOROV_LIMIT_REACHED);
    EXPECT_GT(stopped.design->nprot, 0);
    EXPECT_GT(stopped.design->max_variance, 10 * (1 + 1e-6));
}

}  // namespace
