// The candidate set behind fedorov_model_candidates: the plan of an
// enumeration (arms x each group's choices), its labels and its matrices.
#ifndef FEDOROV_MODEL_CANDIDATE_SET_H
#define FEDOROV_MODEL_CANDIDATE_SET_H

#include <cstdint>
#include <memory>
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

// Storage for a large array, not initialised: its writer fills every
// element, so that its pages are first touched by the threads that fill
// them.
struct BlockDeleter {
    void operator()(void *p) const;
};
void *allocate_block(size_t bytes);  // throws std::bad_alloc

template <class T>
class Buffer {
public:
    void allocate(size_t n) {
        data_.reset(static_cast<T *>(allocate_block(n * sizeof(T))));
        size_ = n;
    }
    T *data() { return data_.get(); }
    const T *data() const { return data_.get(); }
    size_t size() const { return size_; }
    T &operator[](size_t i) { return data_.get()[i]; }
    const T &operator[](size_t i) const { return data_.get()[i]; }

private:
    std::unique_ptr<T, BlockDeleter> data_;
    size_t size_ = 0;
};

struct CandidateSet {
    std::string message;
    bool built = false;
    Plan plan;
    int count = 0;
    int p = 0;
    Buffer<int> arm;  // 1-based
    Buffer<int> nsamples;
    Buffer<std::int64_t> offset;  // [count + 1] into times and responses
    Buffer<double> times;
    Buffer<int> responses;  // 1-based
    Buffer<double> fisher;  // count x p x p
};

// Checks the groups against the model and counts (saturating): "" or the
// message. Fills plan (but the choices' lists).
std::string make_plan(const Model &m, int ngroups, const fedorov_sampling_group *groups,
                      const fedorov_model_candidate_options &options, Plan &plan);

// The memory check of a plan: "" or the refusal.
std::string check_size(const Plan &plan);

// Lists the choices, computes the per-time records and every candidate's
// matrix: with labels non-NULL into a new set there (its labels and its own
// matrices), else into destination (count x p x p doubles). "" or the
// message; labels is untouched on a failure, destination's contents are
// then unspecified.
std::string build(const Plan &plan, const Model &values, int threads, double *destination, CandidateSet *labels);

// The number of threads for a request (0: the default).
int resolve_threads(int requested);

}  // namespace pharmacometrics

struct fedorov_model_candidates {
    pharmacometrics::CandidateSet set;
};

#endif
