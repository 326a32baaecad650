// The candidate set's C operations.
#include <climits>
#include <new>

#include "boundary.h"
#include "candidate_set.h"
#include "fedorov_model.h"
#include "format.h"

using pharmacometrics::at_boundary;
using pharmacometrics::CandidateSet;
using pharmacometrics::Model;

namespace {

bool same_shape(const Model &a, const Model &b) {
    const fedorov_model_structure &s = a.structure, &t = b.structure;
    if (s.compartments != t.compartments || s.input != t.input || s.elimination != t.elimination ||
        s.lag != t.lag || s.bioavailability != t.bioavailability || s.effect != t.effect)
        return false;
    if (a.parameters.size() != b.parameters.size() || a.covariances.size() != b.covariances.size() ||
        a.sigma_scale != b.sigma_scale || a.arms.size() != b.arms.size())
        return false;
    for (size_t i = 0; i < a.parameters.size(); i++) {
        const pharmacometrics::Parameter &p = a.parameters[i], &q = b.parameters[i];
        if (p.estimated != q.estimated || p.iiv != q.iiv || p.omega_estimated != q.omega_estimated) return false;
    }
    for (size_t k = 0; k < a.covariances.size(); k++) {
        const pharmacometrics::Covariance &c = a.covariances[k], &d = b.covariances[k];
        if (c.first != d.first || c.second != d.second || c.estimated != d.estimated) return false;
    }
    for (int r = 0; r < 2; r++) {
        const pharmacometrics::ErrorModel &e = a.errors[r], &f = b.errors[r];
        if (e.set != f.set || e.form != f.form || e.a_estimated != f.a_estimated || e.b_estimated != f.b_estimated)
            return false;
    }
    for (size_t k = 0; k < a.arms.size(); k++) {
        const pharmacometrics::Arm &x = a.arms[k], &y = b.arms[k];
        if (x.interval != y.interval || x.doses.size() != y.doses.size()) return false;
        for (size_t d = 0; d < x.doses.size(); d++)
            if (x.doses[d].time != y.doses[d].time || x.doses[d].amount != y.doses[d].amount ||
                x.doses[d].duration != y.doses[d].duration)
                return false;
    }
    return true;
}

fedorov_model_candidate_options options_or_default(const fedorov_model_candidate_options *options) {
    fedorov_model_candidate_options o;
    fedorov_model_candidate_options_init(&o);
    return options ? *options : o;
}

bool in_range(const fedorov_model_candidates *c, int candidate) {
    return c && c->set.built && candidate >= 1 && candidate <= c->set.count;
}

}  // namespace

extern "C" {

void fedorov_model_candidate_options_init(fedorov_model_candidate_options *options) {
    if (!options) return;
    options->fim = FEDOROV_FIM_REDUCED;
    options->threads = 0;
    options->memory_limit = 0.0;
}

int fedorov_model_candidates_create(fedorov_model_candidates **out) {
    if (!out) return FEDOROV_BAD_ARGUMENT;
    *out = new (std::nothrow) fedorov_model_candidates;
    return *out ? FEDOROV_OK : FEDOROV_OUT_OF_MEMORY;
}

void fedorov_model_candidates_free(fedorov_model_candidates *c) { delete c; }

const char *fedorov_model_candidates_message(const fedorov_model_candidates *c) {
    return c ? c->set.message.c_str() : "";
}

int fedorov_model_candidates_size(fedorov_model_candidates *c, const fedorov_model *m, int ngroups,
                                  const fedorov_sampling_group *groups,
                                  const fedorov_model_candidate_options *options, long long *count,
                                  double *bytes) {
    if (!c) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(c->set.message, "fedorov_model_candidates_size", [&]() -> std::string {
        if (!m) return "the model is NULL";
        pharmacometrics::Plan plan;
        const std::string why =
            pharmacometrics::make_plan(m->model, ngroups, groups, options_or_default(options), plan);
        if (!why.empty()) return why;
        if (count)
            *count = plan.count > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX
                                                                        : static_cast<long long>(plan.count);
        if (bytes) *bytes = plan.bytes;
        return "";
    });
}

int fedorov_model_candidates_build(fedorov_model_candidates *c, const fedorov_model *m, int ngroups,
                                   const fedorov_sampling_group *groups,
                                   const fedorov_model_candidate_options *options) {
    if (!c) return FEDOROV_BAD_ARGUMENT;
    c->set = CandidateSet();
    return at_boundary(c->set.message, "fedorov_model_candidates_build", [&]() -> std::string {
        if (!m) return "the model is NULL";
        pharmacometrics::Plan plan;
        std::string why = pharmacometrics::make_plan(m->model, ngroups, groups, options_or_default(options), plan);
        if (why.empty()) why = pharmacometrics::check_size(plan);
        if (!why.empty()) return why;
        CandidateSet built;
        why = pharmacometrics::build(plan, m->model, plan.threads, nullptr, &built);
        if (!why.empty()) return why;
        built.built = true;
        c->set = std::move(built);
        return "";
    });
}

int fedorov_model_candidates_compute(fedorov_model_candidates *c, const fedorov_model *m, int threads,
                                     double *out) {
    if (!c) return FEDOROV_BAD_ARGUMENT;
    return at_boundary(c->set.message, "fedorov_model_candidates_compute", [&]() -> std::string {
        if (!c->set.built) return "the candidate set is empty: build it first (fedorov_model_candidates_build)";
        if (!m) return "the model is NULL";
        if (threads < 0) return "threads = " + std::to_string(threads) + " must be 0 or more";
        if (!m->model.has_structure || !same_shape(m->model, c->set.plan.model))
            return "the model differs from the build's in its structure, its estimated values, its random "
                   "effects, its errors or its arms: only values may change";
        const std::string whole = pharmacometrics::check_model(m->model);
        if (!whole.empty()) return whole;
        // In place, into a new array that replaces the set's on success.
        pharmacometrics::Buffer<double> fisher;
        if (!out) fisher.allocate(static_cast<size_t>(c->set.count) * c->set.p * c->set.p);
        const std::string why = pharmacometrics::build(
            c->set.plan, m->model, pharmacometrics::resolve_threads(threads), out ? out : fisher.data(), nullptr);
        if (!why.empty()) return why;
        if (!out) c->set.fisher = std::move(fisher);
        return "";
    });
}

int fedorov_model_candidates_count(const fedorov_model_candidates *c) {
    return c && c->set.built ? c->set.count : 0;
}

int fedorov_model_candidates_npar(const fedorov_model_candidates *c) { return c && c->set.built ? c->set.p : 0; }

int fedorov_model_candidates_largest_nsamples(const fedorov_model_candidates *c) {
    return c && c->set.built ? c->set.plan.largest : 0;
}

int fedorov_model_candidates_arm(const fedorov_model_candidates *c, int candidate) {
    return in_range(c, candidate) ? c->set.arm[candidate - 1] : 0;
}

int fedorov_model_candidates_nsamples(const fedorov_model_candidates *c, int candidate) {
    return in_range(c, candidate) ? c->set.nsamples[candidate - 1] : 0;
}

const double *fedorov_model_candidates_times(const fedorov_model_candidates *c, int candidate) {
    return in_range(c, candidate) ? c->set.times.data() + c->set.offset[candidate - 1] : nullptr;
}

const int *fedorov_model_candidates_responses(const fedorov_model_candidates *c, int candidate) {
    return in_range(c, candidate) ? c->set.responses.data() + c->set.offset[candidate - 1] : nullptr;
}

const double *fedorov_model_candidates_fisher(const fedorov_model_candidates *c, int candidate) {
    if (!in_range(c, candidate)) return nullptr;
    const size_t p = static_cast<size_t>(c->set.p);
    return c->set.fisher.data() + (static_cast<size_t>(candidate) - 1) * p * p;
}

int fedorov_model_candidates_engine_set(fedorov_model_candidates *c, int N, fedorov_candidates **out) {
    if (!c) return FEDOROV_BAD_ARGUMENT;
    int status = FEDOROV_OK;
    const int checked = at_boundary(c->set.message, "fedorov_model_candidates_engine_set", [&]() -> std::string {
        if (!out) return "the output pointer is NULL";
        *out = nullptr;
        if (!c->set.built) return "the candidate set is empty: build it first (fedorov_model_candidates_build)";
        if (N < 1) return "N = " + std::to_string(N) + ": the total number of samples must be at least 1";
        status = fedorov_candidates_from_memory(c->set.count, c->set.p, N, c->set.nsamples.data(),
                                                c->set.times.data(), c->set.fisher.data(), out);
        if (status == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
        if (status != FEDOROV_OK)
            return "the engine refused the candidates (status " + std::to_string(status) +
                   "; its message went to its message sink)";
        return "";
    });
    return checked;
}

int fedorov_model_candidates_optimise(fedorov_model_candidates *c, int N, const fedorov_options *options,
                                      fedorov_design **out) {
    if (!c) return FEDOROV_BAD_ARGUMENT;
    if (out) *out = nullptr;
    fedorov_candidates *set = nullptr;
    const int status = fedorov_model_candidates_engine_set(c, N, &set);
    if (status != FEDOROV_OK) return status;
    const int run = fedorov_optimise(set, options, out);
    fedorov_candidates_free(set);
    return run;
}

}  // extern "C"
