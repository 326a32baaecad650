#include "engine/criterion_choice.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "base/packed.h"
#include "criterion/dense_matrix.h"
#include "criterion/pivoted_cholesky.h"

namespace fedorov {
namespace {

// W may be semi-definite: what its pivoted Cholesky factor leaves is
// rounding within this of its scaled diagonal.
constexpr double weight_matrix_tolerance = 1e-10;

const char *const kind_names[] = {"D", "ED", "Ds", "A"};

bool refuse(const char *operation, const char *format, const char *field, const char *kind) {
    fail(FEDOROV_BAD_ARGUMENT, operation, format, field, kind);
    return false;
}

// The fields of the other kinds are left at zero / NULL.
bool only_own_fields(const fedorov_criterion &c, const char *operation) {
    const char *kind = kind_names[c.kind];
    const char *format = "criterion->%s is given, but the %s-criterion reads no such field; leave it 0 / NULL.";
    if (c.kind != FEDOROV_CRITERION_DS && c.ninterest != 0) return refuse(operation, format, "ninterest", kind);
    if (c.kind != FEDOROV_CRITERION_DS && c.interest != nullptr)
        return refuse(operation, format, "interest", kind);
    if (c.kind != FEDOROV_CRITERION_A && c.weights != nullptr) return refuse(operation, format, "weights", kind);
    if (c.kind != FEDOROV_CRITERION_ED && c.nscenarios != 0) return refuse(operation, format, "nscenarios", kind);
    if (c.kind != FEDOROV_CRITERION_ED && c.scenarios != nullptr)
        return refuse(operation, format, "scenarios", kind);
    if (c.kind != FEDOROV_CRITERION_ED && c.scenario_weights != nullptr)
        return refuse(operation, format, "scenario_weights", kind);
    return true;
}

bool interest_valid(const fedorov_criterion &c, int p, const char *operation, CriterionInput &input) {
    if (c.ninterest < 1 || c.ninterest > p) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "criterion->ninterest (parameters of interest of Ds) is %d; it must be from 1 to p = %d.",
             c.ninterest, p);
        return false;
    }
    if (c.interest == nullptr) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "criterion->interest is NULL while ninterest is %d.", c.ninterest);
        return false;
    }
    std::vector<bool> seen(p, false);
    for (int i = 0; i < c.ninterest; i++) {
        const int k = c.interest[i];
        if (k < 1 || k > p) {
            fail(FEDOROV_BAD_ARGUMENT, operation,
                 "criterion->interest[%d] is %d; parameters are numbered from 1 to p = %d.", i, k, p);
            return false;
        }
        if (seen[k - 1]) {
            fail(FEDOROV_BAD_ARGUMENT, operation,
                 "criterion->interest lists parameter %d twice; list each parameter of interest once.", k);
            return false;
        }
        seen[k - 1] = true;
        input.interest.push_back(k - 1);
    }
    return true;
}

bool weights_valid(const fedorov_criterion &c, int p, const char *operation, CriterionInput &input) {
    if (c.weights == nullptr) return true;  // the identity
    const int q = packed_size(p);
    double trace = 0.0;
    for (int e = 0; e < q; e++)
        if (!std::isfinite(c.weights[e])) {
            fail(FEDOROV_BAD_ARGUMENT, operation,
                 "criterion->weights[%d] (the packed weight matrix W) is %g; it "
                 "must be finite.",
                 e, c.weights[e]);
            return false;
        }
    for (int i = 0; i < p; i++) trace += c.weights[packed_index(i, i)];
    const PivotedCholesky factor = pivoted_cholesky(unpacked(c.weights, p), p, weight_matrix_tolerance);
    if (factor.indefinite) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "criterion->weights (the weight matrix W of A) is not positive semi-definite; give a symmetric "
             "positive semi-definite W, packed (for example a diagonal of non-negative weights).");
        return false;
    }
    if (!(trace > 0.0)) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "criterion->weights (the weight matrix W of A) is 0; at least one parameter must have a positive "
             "weight.");
        return false;
    }
    input.weights.assign(c.weights, c.weights + q);
    return true;
}

// The scenarios hold the candidates of cands: count, p, N, and each
// candidate's sampling times bit for bit.
bool scenarios_valid(const CandidateSet &cands, const fedorov_criterion &c, const char *operation,
                     CriterionInput &input) {
    if (c.nscenarios < 1) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "criterion->nscenarios (scenarios of ED) is %d; it must be 1 or more.", c.nscenarios);
        return false;
    }
    if (c.scenarios == nullptr) {
        fail(FEDOROV_BAD_ARGUMENT, operation, "criterion->scenarios is NULL while nscenarios is %d.",
             c.nscenarios);
        return false;
    }
    const int ncand = cands.count();
    for (int s = 0; s < c.nscenarios; s++) {
        const CandidateSet *set = c.scenarios[s];
        if (set == nullptr) {
            fail(FEDOROV_BAD_ARGUMENT, operation, "criterion->scenarios[%d] is NULL.", s);
            return false;
        }
        if (set->count() != ncand || set->npar != cands.npar || set->samples != cands.samples) {
            fail(FEDOROV_BAD_ARGUMENT, operation,
                 "criterion->scenarios[%d] holds %d candidates of p = %d scaled by N = %d, the candidates %d of "
                 "p = %d by N = %d; every scenario must hold the same candidates.",
                 s, set->count(), set->npar, set->samples, ncand, cands.npar, cands.samples);
            return false;
        }
        for (int k = 0; k < ncand; k++) {
            const PROTOC &a = set->data()[k], &b = cands.data()[k];
            if (a.ntps != b.ntps || std::memcmp(a.tps, b.tps, sizeof(double) * static_cast<size_t>(a.ntps)) != 0) {
                fail(FEDOROV_BAD_ARGUMENT, operation,
                     "criterion->scenarios[%d], candidate %d: its sampling times differ from the candidates'; "
                     "every scenario must hold the same candidates in the same order.",
                     s, k + 1);
                return false;
            }
            if (set->cost(k) != cands.cost(k)) {
                fail(FEDOROV_BAD_ARGUMENT, operation,
                     "criterion->scenarios[%d], candidate %d: it costs %g per subject, the candidates' %g; every "
                     "scenario must be scaled by the same costs (fedorov_candidates_with_cost).",
                     s, k + 1, set->cost(k), cands.cost(k));
                return false;
            }
        }
        if (set->scale_budget() != cands.scale_budget()) {
            fail(FEDOROV_BAD_ARGUMENT, operation,
                 "criterion->scenarios[%d] is scaled by the budget %g, the candidates by %g; every scenario must "
                 "be scaled by the same budget.",
                 s, set->scale_budget(), cands.scale_budget());
            return false;
        }
        input.scenarios.push_back(set->data());
    }
    if (c.scenario_weights == nullptr) {
        input.scenario_weights.assign(c.nscenarios, 1.0 / c.nscenarios);
        return true;
    }
    double sum = 0.0;
    for (int s = 0; s < c.nscenarios; s++) {
        const double v = c.scenario_weights[s];
        if (!(v > 0.0) || !std::isfinite(v)) {
            fail(FEDOROV_BAD_ARGUMENT, operation,
                 "criterion->scenario_weights[%d] is %g; a scenario's weight must be positive and finite.", s, v);
            return false;
        }
        sum += v;
    }
    if (!(std::fabs(sum - 1.0) <= FEDOROV_FREQUENCY_TOLERANCE)) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "the %d criterion->scenario_weights sum to %.17g; they must sum to 1 within %g.", c.nscenarios, sum,
             FEDOROV_FREQUENCY_TOLERANCE);
        return false;
    }
    input.scenario_weights.assign(c.scenario_weights, c.scenario_weights + c.nscenarios);
    return true;
}

}  // namespace

bool choose_criterion(const CandidateSet &cands, const fedorov_criterion *criterion, const char *operation,
                      CriterionChoice &choice) {
    choice = CriterionChoice{};
    choice.input.cands = cands.data();
    choice.input.ncand = cands.count();
    choice.input.p = cands.npar;
    if (criterion == nullptr) return true;
    const fedorov_criterion &c = *criterion;
    if (c.kind < FEDOROV_CRITERION_D || c.kind > FEDOROV_CRITERION_A) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "criterion->kind is %d; it must be FEDOROV_CRITERION_D (0), _ED (1), _DS (2) or _A (3).", c.kind);
        return false;
    }
    if (!only_own_fields(c, operation)) return false;
    choice.kind = c.kind;
    choice.name = kind_names[c.kind];
    switch (c.kind) {
    case FEDOROV_CRITERION_ED:
        return scenarios_valid(cands, c, operation, choice.input);
    case FEDOROV_CRITERION_DS:
        return interest_valid(c, cands.npar, operation, choice.input);
    case FEDOROV_CRITERION_A:
        return weights_valid(c, cands.npar, operation, choice.input);
    default:
        return true;
    }
}

std::unique_ptr<DesignCriterion> make_chosen(const CriterionChoice &choice) {
    return make_criterion(choice.name, choice.input);
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void fedorov_criterion_init(fedorov_criterion *criterion) {
    if (criterion == nullptr) return;
    *criterion = fedorov_criterion{};
}

FEDOROV_API const char *fedorov_criterion_name(int kind) {
    if (kind < FEDOROV_CRITERION_D || kind > FEDOROV_CRITERION_A) return nullptr;
    return fedorov::kind_names[kind];
}

}  // extern "C"
