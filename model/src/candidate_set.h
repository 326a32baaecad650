// The candidate set behind fedorov_model_candidates: the plan of an
// enumeration (arms x each group's choices), its labels and its matrices.
#ifndef FEDOROV_MODEL_CANDIDATE_SET_H
#define FEDOROV_MODEL_CANDIDATE_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include "enumeration.h"
#include "model.h"

namespace pharmacometrics {

struct Group {
    std::vector<int> responses;  // 0-based
    GroupRule rule;
    std::uint64_t count = 0;
    std::vector<std::uint32_t> positions;  // every choice's grid positions
    std::vector<std::int64_t> offsets;     // [count + 1] into positions
};

// What a build decided before computing anything.
struct Plan {
    Model model;  // the build's model (its shape, for compute)
    Layout layout;
    bool full = false;
    int threads = 1;
    double memory_limit = 0.0;
    std::vector<Group> groups;
    std::uint64_t count = 0;
    double bytes = 0.0;
    int largest = 0;  // most samples in a candidate
};

struct CandidateSet {
    std::string message;
    bool built = false;
    Plan plan;
    int count = 0;
    int p = 0;
    std::vector<int> arm;  // 1-based
    std::vector<int> nsamples;
    std::vector<std::int64_t> offset;  // [count + 1] into times and responses
    std::vector<double> times;
    std::vector<int> responses;  // 1-based
    std::vector<double> fisher;  // count x p x p
};

// Checks the groups against the model and counts (saturating): "" or the
// message. Fills plan (but the choices' lists).
std::string make_plan(const Model &m, int ngroups, const fedorov_sampling_group *groups,
                      const fedorov_model_candidate_options &options, Plan &plan);

// The memory check of a plan: "" or the refusal.
std::string check_size(const Plan &plan);

// Lists the choices, computes the per-time records and every candidate's
// matrix into fisher (count x p x p), and, when labels is non-NULL, the
// labels. "" or the message; nothing is written to set on a failure.
std::string build(const Plan &plan, const Model &values, int threads, std::vector<double> &fisher,
                  CandidateSet *labels);

// The number of threads for a request (0: the default).
int resolve_threads(int requested);

}  // namespace pharmacometrics

struct fedorov_model_candidates {
    pharmacometrics::CandidateSet set;
};

#endif
