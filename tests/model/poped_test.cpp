// The model library's Fisher matrices against PopED's (tests/data/model/poped):
// every protocol of the seven models, reduced within 1e-9 of PopED's
// complex-step matrices, full within 5e-6 of its central differences, and
// both within 1e-10 of the exact-derivative matrices of the same files.
#include <fstream>

#include <nlohmann/json.hpp>

#include "reference_models.h"

using namespace model_test;

namespace {

// One PopED file, named relative to model/poped/, and the function that builds the matching model.
// Holding a function pointer rather than a model lets each test instance build its own.
struct Case {
    const char *file;
    ModelPtr (*make)();
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.file; }

// Row-major: entry (i, j) of a p by p matrix lands at i * p + j, the layout scaled_difference
// indexes.
std::vector<double> flatten(const nlohmann::json &rows) {
    std::vector<double> out;
    for (const auto &row : rows)
        for (const auto &x : row) out.push_back(x.get<double>());
    return out;
}

class PopedReference : public testing::TestWithParam<Case> {};

TEST_P(PopedReference, EveryProtocolFullAndReduced) {
    std::ifstream in(data_path(std::string("model/poped/") + GetParam().file));
    ASSERT_TRUE(in) << GetParam().file;
    const nlohmann::json doc = nlohmann::json::parse(in);
    ModelPtr m = GetParam().make();
    const int p = fedorov_model_npar(m.get());
    // p sizes every matrix read below, so a model whose parameter count differs from the file's
    // stops here, before any indexing.
    ASSERT_EQ(p, static_cast<int>(doc["parameters"].size()));
    const bool two_responses = fedorov_model_nresponses(m.get()) == 2;
    for (const auto &prot : doc["protocols"]) {
        SCOPED_TRACE("protocol " + prot["protocol"].dump());
        const std::vector<double> times = prot["times"].get<std::vector<double>>();
        // Responses are numbered from 1. With two of them, each time measures both.
        const std::vector<int> responses = two_responses ? std::vector<int>{1, 2} : std::vector<int>{1};
        const auto &exact = prot["exact_derivative_FIMs_not_PopED"];
        const struct {
            int fim;
            const char *poped;
            const char *exact;
            double tolerance;
        } kinds[] = {{FEDOROV_FIM_REDUCED, "fim_type_1_reduced_FO", "reduced_type_1", 1e-9},
                     {FEDOROV_FIM_FULL, "fim_type_0_full_FO", "full_type_0", 5e-6}};
        for (const auto &kind : kinds) {
            SCOPED_TRACE(kind.poped);
            Protocol pr = protocol(m.get(), times, responses, kind.fim);
            // Candidates count from 1 and 0 means no match, so the Fisher matrix must not be asked
            // for without this check.
            ASSERT_GT(pr.candidate, 0);
            const double *ours = fedorov_model_candidates_fisher(pr.set.get(), pr.candidate);
            // PopED's matrix goes first because scaled_difference takes its scale from the first
            // argument's diagonal.
            EXPECT_LE(scaled_difference(flatten(prot[kind.poped]["fim"]), ours, p), kind.tolerance);
            EXPECT_LE(scaled_difference(flatten(exact[kind.exact]), ours, p), 1e-10);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SevenModels, PopedReference,
                         testing::Values(Case{"m1_oral1c_sd.json", m1}, Case{"m2_iv1c.json", m2},
                                         Case{"m3_inf2c.json", m3}, Case{"m4_oral1c_md.json", m4},
                                         Case{"m5_pkpd_emax.json", m5}, Case{"m6_oral1c_lag.json", m6},
                                         Case{"m7_oral1c_sd_covCLV.json", m7}),
                         [](const testing::TestParamInfo<Case> &info) {
                             // GoogleTest parameter names allow no dots, so the extension is cut:
                             // m1_oral1c_sd.json becomes m1_oral1c_sd.
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
