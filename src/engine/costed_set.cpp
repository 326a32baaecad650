// Candidate sets scaled by a budget and what each subject costs
// (fedorov_candidates_with_cost), and the designs in subjects over any set:
// whole subjects by efficient rounding, and the information of given
// subjects. A set scaled by samples is the case cost = ntps, budget = N.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/boundary.h"
#include "base/packed.h"
#include "engine/candidate_set.h"
#include "exact/exact_design.h"

namespace fedorov {
namespace {

constexpr const char *with_cost = "fedorov_candidates_with_cost";

bool cost_valid(const CandidateSet &cands, const fedorov_cost &cost) {
    if (!(cost.budget > 0.0) || !std::isfinite(cost.budget)) {
        fail(FEDOROV_BAD_ARGUMENT, with_cost, "the budget is %g; it must be positive and finite.", cost.budget);
        return false;
    }
    if (cost.ncosts != 0 && cost.ncosts != cands.count()) {
        fail(FEDOROV_BAD_ARGUMENT, with_cost,
             "ncosts is %d; it must be 0 (a cost per subject and per sample) or the set's %d candidates.",
             cost.ncosts, cands.count());
        return false;
    }
    if (cost.ncosts > 0) {
        if (cost.costs == nullptr) {
            fail(FEDOROV_BAD_ARGUMENT, with_cost, "costs is NULL with ncosts = %d.", cost.ncosts);
            return false;
        }
        for (int c = 0; c < cost.ncosts; c++)
            if (!(cost.costs[c] > 0.0) || !std::isfinite(cost.costs[c])) {
                fail(FEDOROV_BAD_ARGUMENT, with_cost,
                     "the cost of candidate %d is %g; every cost must be positive and finite.", c + 1,
                     cost.costs[c]);
                return false;
            }
        return true;
    }
    if (!(cost.per_subject >= 0.0) || !std::isfinite(cost.per_subject) || !(cost.per_sample >= 0.0) ||
        !std::isfinite(cost.per_sample)) {
        fail(FEDOROV_BAD_ARGUMENT, with_cost,
             "the cost per subject is %g and per sample %g; both must be finite and not negative.",
             cost.per_subject, cost.per_sample);
        return false;
    }
    if (!(cost.per_subject + cost.per_sample * 1.0 > 0.0)) {
        fail(FEDOROV_BAD_ARGUMENT, with_cost,
             "a subject costs nothing (0 per subject and per sample); give a positive cost per subject or per "
             "sample.");
        return false;
    }
    return true;
}

int candidates_with_cost(const CandidateSet &cands, const fedorov_cost &cost, fedorov_candidates **out) {
    if (cands.unscaled())
        return fail(FEDOROV_BAD_ARGUMENT, with_cost,
                    "the candidate set was read unscaled: read it with its N (fedorov_candidates_read).");
    if (!cost_valid(cands, cost)) return FEDOROV_BAD_ARGUMENT;
    const int ncand = cands.count();
    const int p = cands.npar;
    const std::size_t entries = static_cast<std::size_t>(packed_size(p));
    auto set = std::make_unique<CandidateSet>();
    set->npar = p;
    set->samples = 0;
    set->largest_ntps = cands.largest_ntps;
    set->budget = cost.budget;
    set->costs.resize(static_cast<std::size_t>(ncand));
    std::size_t times = 0;
    for (int c = 0; c < ncand; c++) {
        set->costs[c] = cost.ncosts > 0
                            ? cost.costs[c]
                            : cost.per_subject + cost.per_sample * static_cast<double>(cands.records[c].ntps);
        times += static_cast<std::size_t>(cands.records[c].ntps);
    }
    // The records' layout of every set: per candidate its packed matrix,
    // then its times.
    set->arena.resize(static_cast<std::size_t>(ncand) * entries + times);
    set->records.resize(static_cast<std::size_t>(ncand));
    const double from_budget = cands.scale_budget();
    double *next = set->arena.data();
    for (int c = 0; c < ncand; c++) {
        const PROTOC &source = cands.records[c];
        PROTOC &record = set->records[c];
        record.npar = p;
        record.ntps = source.ntps;
        record.fisher = next;
        record.tps = next + entries;
        next += entries + static_cast<std::size_t>(source.ntps);
        // x holds from_budget / cost_c subjects' information: x cost_c B /
        // (from_budget cost'_c) holds B / cost'_c. The factor is exactly 1
        // when nothing changes.
        const double factor = (cands.cost(c) * cost.budget) / (from_budget * set->costs[c]);
        if (!(factor > 0.0) || !std::isfinite(factor))
            return fail(FEDOROV_BAD_ARGUMENT, with_cost,
                        "candidate %d cannot be scaled by the budget %g over its cost %g.", c + 1, cost.budget,
                        set->costs[c]);
        for (std::size_t e = 0; e < entries; e++) record.fisher[e] = source.fisher[e] * factor;
        std::memcpy(record.tps, source.tps, sizeof(double) * static_cast<std::size_t>(source.ntps));
    }
    *out = set.release();
    return FEDOROV_OK;
}

// What the exact design and the subjects' information take from the set.
SubjectScale subject_scale(const CandidateSet &cands) {
    return {cands.scale_budget(), cands.costed() ? cands.costs.data() : nullptr};
}

int subjects_information(const CandidateSet &cands, int nprot, const int *candidates, const double *subjects,
                         double *fisher, double *spent) {
    const char *operation = "fedorov_subjects_information";
    if (candidates == nullptr || subjects == nullptr || fisher == nullptr)
        return fail(FEDOROV_BAD_ARGUMENT, operation, "candidates, subjects and fisher must not be NULL.");
    if (nprot < 1) return fail(FEDOROV_BAD_ARGUMENT, operation, "nprot is %d; it must be at least 1.", nprot);
    bool any = false;
    for (int i = 0; i < nprot; i++) {
        if (candidates[i] < 1 || candidates[i] > cands.count())
            return fail(FEDOROV_BAD_ARGUMENT, operation, "candidates[%d] is %d; it must be from 1 to %d.", i,
                        candidates[i], cands.count());
        if (!(subjects[i] >= 0.0) || !std::isfinite(subjects[i]))
            return fail(FEDOROV_BAD_ARGUMENT, operation,
                        "subjects[%d] is %g; it must be a finite number, 0 or more.", i, subjects[i]);
        any = any || subjects[i] > 0.0;
    }
    if (!any) return fail(FEDOROV_BAD_ARGUMENT, operation, "no protocol has a subject; give at least one.");
    const double budget = cands.scale_budget();
    const int entries = packed_size(cands.npar);
    std::vector<double> weights(static_cast<std::size_t>(nprot)), sum(static_cast<std::size_t>(entries), 0.0);
    double total = 0.0;
    for (int i = 0; i < nprot; i++) {
        // Candidate c's matrix holds budget / cost subjects' information.
        const double taken = subjects[i] * cands.cost(candidates[i] - 1);
        weights[i] = taken / budget;
        total += taken;
    }
    for (int e = 0; e < entries; e++)
        for (int i = 0; i < nprot; i++) sum[e] += weights[i] * cands.records[candidates[i] - 1].fisher[e];
    std::memcpy(fisher, sum.data(), sizeof(double) * static_cast<std::size_t>(entries));
    if (spent != nullptr) *spent = total;
    return FEDOROV_OK;
}

}  // namespace
}  // namespace fedorov

extern "C" {

FEDOROV_API void fedorov_cost_init(fedorov_cost *cost) {
    if (cost == nullptr) return;
    *cost = fedorov_cost{};
    cost->per_sample = 1.0;
}

FEDOROV_API int fedorov_candidates_with_cost(const fedorov_candidates *cands, const fedorov_cost *cost,
                                             fedorov_candidates **out) {
    return fedorov::entry_boundary("memory for the candidate set", [&] {
        if (!fedorov::pointer_given(out, fedorov::with_cost)) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        if (!fedorov::pointer_given(cands, fedorov::with_cost) ||
            !fedorov::pointer_given(cost, fedorov::with_cost))
            return FEDOROV_BAD_ARGUMENT;
        return fedorov::candidates_with_cost(*cands, *cost, out);
    });
}

FEDOROV_API double fedorov_candidates_budget(const fedorov_candidates *cands) {
    return cands != nullptr ? cands->scale_budget() : 0.0;
}

FEDOROV_API double fedorov_candidates_cost(const fedorov_candidates *cands, int candidate) {
    if (cands == nullptr || candidate < 1 || candidate > cands->count()) return 0.0;
    return cands->cost(candidate - 1);
}

FEDOROV_API int fedorov_exact_design_for_set(const fedorov_candidates *cands, int nprot, const int *candidates,
                                             const double *frequencies, int n, int *counts, double *fisher,
                                             fedorov_exact *out, double *spent) {
    return fedorov::entry_boundary("memory for the design's matrices", [&] {
        if (!fedorov::pointer_given(cands, "fedorov_exact_design_for_set")) return FEDOROV_BAD_ARGUMENT;
        return fedorov::exact_design(cands->data(), cands->count(), fedorov::subject_scale(*cands), nprot,
                                     candidates, frequencies, n, counts, fisher, out, spent);
    });
}

FEDOROV_API int fedorov_subjects_information(const fedorov_candidates *cands, int nprot, const int *candidates,
                                             const double *subjects, double *fisher, double *spent) {
    return fedorov::entry_boundary("memory for the design's matrices", [&] {
        if (!fedorov::pointer_given(cands, "fedorov_subjects_information")) return FEDOROV_BAD_ARGUMENT;
        return fedorov::subjects_information(*cands, nprot, candidates, subjects, fisher, spent);
    });
}

}  // extern "C"
