#include "engine/design_record.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/allocation.h"
#include "base/packed.h"
#include "engine/design_output.h"

namespace fedorov {
namespace {

struct DesignDeleter {
    void operator()(fedorov_design *design) const { fedorov_design_free(design); }
};

template <typename T>
T *array_of(std::size_t count) {
    T *array = zero_alloc<T>(count);
    if (array == nullptr)
        raise(FEDOROV_OUT_OF_MEMORY, "fedorov_optimise", "the design record's arrays could not be allocated.");
    return array;
}

template <typename T>
T *copy_of(const std::vector<T> &values) {
    T *array = array_of<T>(values.size());
    std::copy(values.begin(), values.end(), array);
    return array;
}

}  // namespace

fedorov_design *make_design_record(const EngineRun &run, const CandidateSet &cands) {
    const int npar = cands.npar;
    std::unique_ptr<fedorov_design, DesignDeleter> design(array_of<fedorov_design>(1));
    fedorov_design &d = *design;
    // A refined design replaces the exchange's outcome, failures included.
    const bool refined = run.refinement.ran;
    d.status = refined ? run.refinement.status : run.status >= 0 ? FEDOROV_OK : run.status;
    d.npar = npar;
    d.samples = cands.samples;
    d.budget = cands.scale_budget();
    d.exchange_status = run.status >= 0 ? FEDOROV_OK : run.status;
    d.nhistory = static_cast<int>(run.history_det.size());
    d.history_nprot = copy_of(run.history_nprot);
    d.history_det = copy_of(run.history_det);
    d.nstart = static_cast<int>(run.start.size());
    d.start = copy_of(run.start);
    d.start_freq = copy_of(run.start_freq);
    // On success the loop's result; on a failure the iteration records made.
    d.iterations = run.status >= 0 ? run.status : std::max(d.nhistory - 1, 0);
    if (refined) {
        d.refine_steps = run.refinement.steps;
        d.reductions = run.refinement.reductions;
        d.polished = run.refinement.polished ? 1 : 0;
        d.max_variance = run.refinement.max_variance;
        d.criterion_value = run.refinement.value;
        d.bound = run.refinement.bound;
    }
    d.criterion = run.criterion;
    if (run.status < 0 && !refined) return design.release();

    const POPROT *pop = run.design.get();
    const int nprot = pop->np;
    const std::size_t count = static_cast<std::size_t>(nprot);
    d.nprot = nprot;
    d.candidates = array_of<int>(count);
    d.frequencies = array_of<double>(count);
    d.shares = array_of<double>(count);
    d.subjects = array_of<double>(count);
    d.ntps = array_of<int>(count);
    d.time_offsets = array_of<int>(count + 1);
    std::size_t times = 0;
    for (int i = 0; i < nprot; i++) {
        d.time_offsets[i] = static_cast<int>(times);
        times += static_cast<std::size_t>(pop->pind[i].ntps);
    }
    d.time_offsets[nprot] = static_cast<int>(times);
    d.times = array_of<double>(times);
    d.fisher = array_of<double>(static_cast<std::size_t>(packed_size(npar)));
    const DesignOutputs out{&d.nprot, d.candidates, d.shares,      d.ntps,
                            d.times,  d.fisher,     d.frequencies, d.subjects};
    if (cands.costed())
        write_costed_design(pop, cands.budget, cands.costs.data(), out);
    else
        write_design(pop, cands.samples, out);
    d.det = pop->det;
    return design.release();
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void fedorov_design_free(fedorov_design *design) {
    if (design == nullptr) return;
    std::free(design->candidates);
    std::free(design->frequencies);
    std::free(design->shares);
    std::free(design->subjects);
    std::free(design->ntps);
    std::free(design->time_offsets);
    std::free(design->times);
    std::free(design->fisher);
    std::free(design->history_nprot);
    std::free(design->history_det);
    std::free(design->start);
    std::free(design->start_freq);
    std::free(design);
}

}  // extern "C"
