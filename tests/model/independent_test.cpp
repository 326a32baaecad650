// Other values of the PopED models, and the families they lack (two and
// three compartments, steady states, infusions, effect models, every error
// form, the sd scale, ka = KE), against tests/data/model/independent.json:
// FO matrices computed at 50 digits by tests/model/independent_reference.py
// from matrix exponentials of the compartment systems. Full and reduced
// within 1e-11 in the scaled measure.
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "reference_models.h"

using namespace model_test;
using nlohmann::json;

namespace {

// Any string other than the first two selects first-order input, and iiv_of falls back to additive
// in the same way, whereas effect_of and error_of throw on a name they do not know.
int input_of(const std::string &s) {
    return s == "bolus"      ? FEDOROV_INPUT_BOLUS
           : s == "infusion" ? FEDOROV_INPUT_INFUSION
                             : FEDOROV_INPUT_FIRST_ORDER;
}

int effect_of(const std::string &s) {
    const std::map<std::string, int> effects = {
        {"none", FEDOROV_EFFECT_NONE}, {"linear", FEDOROV_EFFECT_LINEAR},
        {"emax", FEDOROV_EFFECT_EMAX}, {"sigmoid_emax", FEDOROV_EFFECT_SIGMOID_EMAX},
        {"imax", FEDOROV_EFFECT_IMAX}, {"sigmoid_imax", FEDOROV_EFFECT_SIGMOID_IMAX}};
    // Using at() makes an unknown name throw std::out_of_range instead of quietly inserting a
    // zero.
    return effects.at(s);
}

int iiv_of(const std::string &s) {
    return s == "exponential"    ? FEDOROV_IIV_EXPONENTIAL
           : s == "proportional" ? FEDOROV_IIV_PROPORTIONAL
                                 : FEDOROV_IIV_ADDITIVE;
}

int error_of(const std::string &s) {
    const std::map<std::string, int> forms = {{"additive", FEDOROV_ERROR_ADDITIVE},
                                              {"proportional", FEDOROV_ERROR_PROPORTIONAL},
                                              {"combined", FEDOROV_ERROR_COMBINED},
                                              {"combined_sd", FEDOROV_ERROR_COMBINED_SD},
                                              {"exponential", FEDOROV_ERROR_EXPONENTIAL}};
    return forms.at(s);
}

// Turns one case of the JSON file into a model with a single call to arm. Keys read through
// value() are optional: without them a case has no effect model, no lag or bioavailability, CL
// elimination and the variance scale.
ModelPtr build_model(const json &c) {
    const json &s = c["structure"];
    fedorov_model_structure st =
        structure(s["compartments"], input_of(s["input"]), effect_of(s.value("effect", "none")),
                  s.value("lag", false), s.value("bioavailability", false));
    if (s.value("elimination", "CL") == "KE") st.elimination = FEDOROV_ELIMINATION_KE;
    ModelPtr m = new_model(st);
    if (c.value("sigma_scale", "variance") == "sd") {
        EXPECT_EQ(fedorov_model_set_sigma_scale(m.get(), FEDOROV_SIGMA_SD), FEDOROV_OK);
    }
    // Each parameter is an array of a number and a flag. The library's JSON objects iterate in
    // sorted key order, not file order, which does no harm because set addresses parameters by
    // name.
    for (const auto &p : c["parameters"].items())
        set(m.get(), p.key().c_str(), p.value()[0].get<double>(), p.value()[1].get<bool>());
    if (c.contains("random")) {
        for (const auto &r : c["random"].items()) {
            EXPECT_EQ(fedorov_model_set_random_effect(m.get(), r.key().c_str(), iiv_of(r.value()[0]),
                                                      r.value()[1].get<double>(), r.value()[2].get<bool>()),
                      FEDOROV_OK)
                << fedorov_model_message(m.get());
        }
    }
    if (c.contains("covariances")) {
        for (const auto &v : c["covariances"]) {
            EXPECT_EQ(fedorov_model_set_covariance(m.get(), v[0].get<std::string>().c_str(),
                                                   v[1].get<std::string>().c_str(), v[2].get<double>(),
                                                   v[3].get<bool>()),
                      FEDOROV_OK)
                << fedorov_model_message(m.get());
        }
    }
    // Error entries carry no response number: the first in the array belongs to response 1, the
    // next to response 2, so their order in the file matters.
    int response = 1;
    for (const auto &e : c["errors"]) {
        EXPECT_EQ(
            fedorov_model_set_error(m.get(), response++, error_of(e["form"]), e["a"].get<double>(),
                                    e.value("a_estimated", true), e.value("b", 0.0), e.value("b_estimated", true)),
            FEDOROV_OK)
            << fedorov_model_message(m.get());
    }
    std::vector<fedorov_dose> doses;
    // A dose without a duration gets 0, as the bolus and oral doses in the other tests do.
    for (const auto &d : c["arm"]["doses"]) doses.push_back({d["time"], d["amount"], d.value("duration", 0.0)});
    arm(m.get(), doses, c["arm"].value("interval", 0.0));
    return m;
}

// Flattens the matrix row by row into the p * p layout used for the comparison. The entries are
// JSON strings, and std::stod rounds each to a double; a bare JSON number here would make get
// throw.
std::vector<double> matrix_of(const json &rows) {
    std::vector<double> out;
    for (const auto &row : rows)
        for (const auto &x : row) out.push_back(std::stod(x.get<std::string>()));
    return out;
}

TEST(IndependentReference, EveryCaseFullAndReduced) {
    std::ifstream in(data_path("model/independent.json"));
    ASSERT_TRUE(in);
    const json doc = json::parse(in);
    // Guards against a shortened file, with which the loop below would pass while checking little
    // or nothing.
    ASSERT_GE(doc["cases"].size(), 14u);
    for (const json &c : doc["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        ModelPtr m = build_model(c);
        const int p = fedorov_model_npar(m.get());
        for (const json &prot : c["protocols"]) {
            const std::vector<double> times = prot["times"].get<std::vector<double>>();
            const std::vector<int> responses = prot["responses"].get<std::vector<int>>();
            // Each protocol is evaluated twice on the same model, once for each form of the
            // matrix, and compared with the matching entry of the file.
            for (int fim : {FEDOROV_FIM_REDUCED, FEDOROV_FIM_FULL}) {
                const std::vector<double> expected =
                    matrix_of(prot[fim == FEDOROV_FIM_FULL ? "fim_full" : "fim_reduced"]);
                // Has to come before the comparison, which is told only p and takes the length of
                // the expected matrix on trust. Being fatal, a mismatch ends the whole test, not
                // just this case.
                ASSERT_EQ(static_cast<int>(expected.size()), p * p);
                Protocol pr = protocol(m.get(), times, responses, fim);
                // Candidates count from 1, and asking for the matrix of number 0 returns a null
                // pointer, so the comparison must not be reached without a match.
                ASSERT_GT(pr.candidate, 0);
                // The matrix is read through pr.set, so pr has to stay alive until the comparison
                // is done. A bound is used instead of equality because the reference comes from a
                // different computation, rounded to double when it was read.
                EXPECT_LE(
                    scaled_difference(expected, fedorov_model_candidates_fisher(pr.set.get(), pr.candidate), p),
                    1e-11)
                    << (fim == FEDOROV_FIM_FULL ? "full" : "reduced");
            }
        }
    }
}

}  // namespace
