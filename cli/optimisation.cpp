#include "optimisation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "exit_codes.h"
#include "interruption.h"
#include "library_handles.h"
#include "progress.h"

namespace fedorov_cli {

namespace {

int on_record(void *context, int iteration, int nprot, double det) {
    static_cast<ProgressLine *>(context)->show(iteration, nprot, det);
    return interrupt_requested() ? 1 : 0;
}

// Asked inside the run's long steps too, so that Ctrl-C stops a large p
// within a fraction of a second.
int on_interrupt_check(void *) { return interrupt_requested() ? 1 : 0; }

// The library's messages during the run: the progress line is ended before
// each, so that no message is written over it. With the refinement they are
// kept until the run ends: the exchange's failure that the refinement went
// past is then no error, and the report says what happened instead.
struct MessageRoute {
    ProgressLine *progress;
    bool keep;
    std::vector<std::string> *kept;
};

extern "C" void on_message(void *context, const char *message) {
    MessageRoute *route = static_cast<MessageRoute *>(context);
    // The notice that a large p may take minutes is for before the wait.
    const bool now = std::strncmp(message, "A large problem:", 16) == 0;
    if (route->keep && !now) {
        route->kept->push_back(message);
        return;
    }
    route->progress->clear();
    std::fputs(message, stderr);
}

}  // namespace

Optimisation run_optimisation(const fedorov_candidates *cands, const Problem &problem, const InitialDesign &start,
                              const RunSettings &settings) {
    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = static_cast<int>(start.candidates.size());
    options.init = start.candidates.data();
    options.freq = start.frequencies.data();
    options.results_file = problem.results.c_str();
    options.threads = settings.threads;
    options.refine = settings.refine ? 1 : 0;
    options.tolerance = settings.tolerance;
    options.criterion = settings.criterion;

    options.max_refine_steps = settings.max_steps;
    options.time_limit = settings.time_limit;

    ProgressLine progress(stderr, settings.progress);
    options.progress = on_record;
    options.progress_context = &progress;
    std::vector<std::string> kept;
    MessageRoute route{&progress, settings.refine, &kept};
    options.message_handler = on_message;
    options.message_context = &route;

    options.interrupt = on_interrupt_check;

    fedorov_design *raw = nullptr;
    const int status = fedorov_optimise(cands, &options, &raw);
    progress.clear();
    const DesignRecord design(raw);
    // A run that could not start says why in its message.
    if (!design)
        for (const std::string &message : kept) std::fputs(message.c_str(), stderr);
    if (!design)
        throw Failure(exit_code_of_status(status), "the optimisation could not start (status " +
                                                       std::to_string(status) + ", see the message above)");

    Optimisation result;
    result.messages = std::move(kept);
    result.refinement.exchange_status = design->exchange_status;
    result.status = design->status;
    result.iterations = design->iterations;
    for (int i = 0; i < design->nhistory; i++)
        result.history.push_back({i - 1, design->history_nprot[i], design->history_det[i]});
    if (design->nhistory > 0) result.det = design->history_det[design->nhistory - 1];
    result.refinement.ran = settings.refine;
    result.refinement.steps = design->refine_steps;
    result.refinement.reductions = design->reductions;
    result.refinement.polished = design->polished != 0;
    result.refinement.max_variance = design->max_variance;
    result.refinement.value = design->criterion_value;
    result.refinement.bound = design->bound;
    if (design->nprot == 0) return result;

    result.det = design->det;
    for (int i = 0; i < design->nprot; i++) {
        FinalProtocol protocol;
        protocol.candidate = design->candidates[i];
        protocol.frequency = design->frequencies[i];
        protocol.share = design->shares[i];
        protocol.subjects = design->subjects[i];
        protocol.times.assign(design->times + design->time_offsets[i],
                              design->times + design->time_offsets[i + 1]);
        result.protocols.push_back(std::move(protocol));
    }
    const int p = design->npar;
    result.fisher.assign(design->fisher, design->fisher + p * (p + 1) / 2);
    return result;
}

}  // namespace fedorov_cli
