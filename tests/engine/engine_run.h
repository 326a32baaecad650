// The engine's operations wrapped for the tests: owned sets and designs, and
// one optimisation with its messages captured.
#ifndef FEDOROV_TESTS_ENGINE_ENGINE_RUN_H
#define FEDOROV_TESTS_ENGINE_ENGINE_RUN_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fedorov.h"

namespace fedorov_test {

// Gives the tests owning handles for the library's C objects and runs one optimisation in a single
// call. read_set turns a candidate file into an owned set; optimise borrows a set and returns
// status, design and captured stderr together. The deleters free each object when its handle goes
// out of scope, also when an assertion ends a test early.
struct SetDeleter {
    void operator()(fedorov_candidates *set) const { fedorov_candidates_free(set); }
};
using CandidateSetPtr = std::unique_ptr<fedorov_candidates, SetDeleter>;

struct DesignDeleter {
    void operator()(fedorov_design *design) const { fedorov_design_free(design); }
};
using DesignPtr = std::unique_ptr<fedorov_design, DesignDeleter>;

inline CandidateSetPtr read_set(const std::string &path, int ncand, int p, int N) {
    fedorov_candidates *set = nullptr;
    // EXPECT, because GoogleTest's ASSERT macros need a void function; after a failed read the
    // code goes on, so callers must test the handle.
    EXPECT_EQ(fedorov_candidates_read(path.c_str(), ncand, p, N, 1, &set), FEDOROV_OK);
    return CandidateSetPtr(set);
}

struct EngineRun {
    int status = 0;
    DesignPtr design;
    std::string messages;
};

// start empty: the greedy start; freq empty: 1/k each.
inline EngineRun optimise(const fedorov_candidates *set, const std::vector<int> &start,
                          const std::vector<double> &freq, const char *results_file) {
    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = static_cast<int>(start.size());
    // The options point into the caller's vectors, which must live until fedorov_optimise returns.
    options.init = start.empty() ? nullptr : start.data();
    options.freq = freq.empty() ? nullptr : freq.data();
    options.results_file = results_file;
    EngineRun run;
    fedorov_design *design = nullptr;
    testing::internal::CaptureStderr();
    run.status = fedorov_optimise(set, &options, &design);
    run.messages = testing::internal::GetCapturedStderr();
    run.design.reset(design);
    return run;
}

}  // namespace fedorov_test

#endif
