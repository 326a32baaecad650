#include "engine/optimise.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "base/boundary.h"
#include "base/file.h"
#include "base/interruption.h"
#include "base/messages.h"
#include "base/packed.h"
#include "criterion/criterion.h"
#include "engine/design_record.h"
#include "engine/engine_refinement.h"
#include "engine/entry_exchange.h"
#include "engine/greedy_start.h"
#include "input/initial_design.h"
#include "parallel/threads.h"
#include "report/results_file.h"
#include "report/results_lock.h"

namespace fedorov {

constexpr const char *operation = "fedorov_optimise";

namespace {

// Records every step of the run: to the results file when one is asked for
// (the writer evaluates the design), else by the same evaluation alone; then
// the history and the host's callback.
class EngineObserver : public ExchangeObserver {
public:
    EngineObserver(const fedorov_options &options, EngineRun &run) : options_(options), run_(run) {}

    bool record(POPROT *pop, int iteration) override {
        if (options_.results_file == nullptr) {
            evaluate_design(pop);
        } else {
            char title[64];
            results_record_title(iteration, title);
            if (write_results_record(options_.results_file, pop, title) != FEDOROV_OK) {
                // The writer has named the file and the reason; the design as
                // far as the loop got is kept, but the run is not a success.
                unwritten_ = true;
                return false;
            }
        }
        run_.history_nprot.push_back(pop->np);
        run_.history_det.push_back(pop->det);
        if (options_.progress != nullptr &&
            options_.progress(options_.progress_context, iteration, pop->np, pop->det) != 0) {
            if (iteration < 0)
                emit_message("Optimisation interrupted after the initial record, as the host asked\n");
            else
                emit_messagef("Optimisation interrupted after iteration %d, as the host asked\n", iteration);
            return false;
        }
        return true;
    }

    int stop_status() const override { return unwritten_ ? FEDOROV_FILE_ERROR : FEDOROV_INTERRUPTED; }

private:
    const fedorov_options &options_;
    EngineRun &run_;
    bool unwritten_ = false;
};

// From p = 1000 on an iteration takes seconds to minutes (about 1.4e-8 p^3
// s on one thread of this machine: 18 s at p = 1000, 150 s at p = 2000,
// measured), which the host hears of before it waits.
constexpr int long_run_parameters = 1000;

bool bad_option(const char *what) {
    fail(FEDOROV_BAD_ARGUMENT, operation, "%s.", what);
    return false;
}

// Creates (or empties) the results file with its header line, as the file
// reader does for FedorovInit_R; never over the set's own candidate file, nor
// over a file that another run holds (the lock then holds it for this run).
int create_results_file(const CandidateSet &cands, const char *path, ResultsFileLock &lock) {
    if (cands.from_file && identify_path(path).same_as(cands.file))
        return fail(FEDOROV_FILE_ERROR, nullptr, "Results file [%s] is the candidate file: it is not overwritten",
                    path);
    if (lock.acquire(path) != FEDOROV_OK) return FEDOROV_FILE_ERROR;
    File results(std::fopen(path, "w"));
    if (!results)
        return fail(FEDOROV_FILE_ERROR, nullptr, "Cannot create results file [%s]: %s", path,
                    std::strerror(errno));
    int error = write_whole_formatted(results.get(), "RESULTS FROM FILE %s\n", path);
    errno = 0;
    if (std::fclose(results.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0)
        return fail(FEDOROV_FILE_ERROR, nullptr, "Cannot write results file [%s]: %s", path, std::strerror(error));
    return FEDOROV_OK;
}

}  // namespace

void warn_of_a_long_run(int p) {
    if (p < long_run_parameters) return;
    emit_messagef(
        "A large problem: p = %d. Every evaluation of a design factors and inverts a %d x %d matrix (about %.1e "
        "operations) and an iteration makes many, so the run may take minutes\n",
        p, p, p, 2.0 * p * p * p);
}

bool options_valid(const CandidateSet &cands, const fedorov_options &options, CriterionChoice &choice) {
    const int ncand = cands.count();
    const int most = packed_size(cands.npar);
    if (options.ninit < 0 || options.ninit > most) {
        fail(FEDOROV_BAD_ARGUMENT, operation,
             "ninit (number of initial candidates) is %d; it must be from 0 to %d.", options.ninit, most);
        return false;
    }
    if (options.ninit > 0) {
        if (options.init == nullptr) return bad_option("init is NULL while ninit is not 0");
        std::set<int> seen;
        for (int i = 0; i < options.ninit; i++) {
            const int c = options.init[i];
            if (c < 1 || c > ncand) {
                fail(FEDOROV_BAD_ARGUMENT, operation,
                     "init[%d] (initial candidate number) is %d; it must be from 1 to %d.", i, c, ncand);
                return false;
            }
            if (!seen.insert(c).second) {
                fail(FEDOROV_BAD_ARGUMENT, operation, "init lists candidate %d twice.", c);
                return false;
            }
        }
        if (options.freq != nullptr &&
            !initial_frequencies_valid(options.freq, options.ninit, "fedorov_optimise: options->freq"))
            return false;
    } else if (options.freq != nullptr) {
        return bad_option("freq is given without an initial design (ninit is 0)");
    }
    if (options.threads < 0) return bad_option("threads is negative");
    if (options.refine != 0 && options.refine != 1) return bad_option("refine must be 0 or 1");
    if (!(options.tolerance >= 0.0) || !std::isfinite(options.tolerance))
        return bad_option("tolerance must be finite and not negative");
    if (options.max_refine_steps < 0) return bad_option("max_refine_steps is negative");
    if (!(options.time_limit >= 0.0) || !std::isfinite(options.time_limit))
        return bad_option("time_limit must be finite and not negative");
    return choose_criterion(cands, options.criterion, operation, choice);
}

int run_engine(const CandidateSet &cands, const fedorov_options &options, const CriterionChoice &choice,
               EngineRun &run) {
    const PROTOC *records = cands.data();
    const int ncand = cands.count();
    // Every candidate scan of this run, the greedy start's and the exchange's
    // (ajout), splits its work over the options' threads.
    ThreadCountScope threads(options.threads);
    if (options.ninit > 0) {
        run.start.assign(options.init, options.init + options.ninit);
        if (options.freq != nullptr)
            run.start_freq.assign(options.freq, options.freq + options.ninit);
        else
            run.start_freq.assign(options.ninit, 1.0 / static_cast<double>(options.ninit));
    } else {
        const int status = greedy_start(records, ncand, run.start);
        if (status != FEDOROV_OK) return status;
        const int m = static_cast<int>(run.start.size());
        run.start_freq.assign(m, 1.0 / m);
    }
    // Held until the run's last record, the refinement's included.
    ResultsFileLock lock;
    if (options.results_file != nullptr) {
        const int status = create_results_file(cands, options.results_file, lock);
        if (status != FEDOROV_OK) return status;
    }

    run.design.reset(design_of(records, run.start, run.start_freq));
    EngineObserver observer(options, run);
    run.status = run_entry_exchange(records, run.design.get(), ncand, observer);
    // The refinement takes the design from here: run.design is the final
    // population protocol, also after -1, -10 and -100. The exchange is D's
    // arithmetic: any other criterion is optimised by the refinement alone.
    run.criterion = choice.kind;
    if (options.refine == 1 || choice.kind != FEDOROV_CRITERION_D)
        refine_engine_run(records, options, choice, run);
    return FEDOROV_OK;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void fedorov_options_init(fedorov_options *options) {
    if (options == nullptr) return;
    *options = fedorov_options{};
}

FEDOROV_API int fedorov_optimise(const fedorov_candidates *cands, const fedorov_options *options,
                                 fedorov_design **out) {
    // Every message of the call, its argument checks included, goes to its
    // own handler when it gives one.
    const fedorov::CallMessages messages(options != nullptr ? options->message_handler : nullptr,
                                         options != nullptr ? options->message_context : nullptr);
    return fedorov::entry_boundary("memory for the optimisation", [&] {
        if (!fedorov::pointer_given(out, fedorov::operation)) return FEDOROV_BAD_ARGUMENT;
        *out = nullptr;
        if (!fedorov::pointer_given(cands, fedorov::operation)) return FEDOROV_BAD_ARGUMENT;
        fedorov_options defaults;
        fedorov_options_init(&defaults);
        const fedorov_options &chosen = options != nullptr ? *options : defaults;
        if (cands->unscaled())
            return fedorov::fail(
                FEDOROV_BAD_ARGUMENT, fedorov::operation,
                "the candidate set was read unscaled: read it with its N (fedorov_candidates_read).");
        fedorov::CriterionChoice criterion;
        if (!fedorov::options_valid(*cands, chosen, criterion)) return FEDOROV_BAD_ARGUMENT;
        const fedorov::ThreadPoolScope pool;  // the same workers for the start, run, refinement, certificate
        fedorov::warn_of_a_long_run(cands->npar);
        const fedorov::InterruptScope interrupts(chosen.interrupt, chosen.interrupt_context);
        fedorov::EngineRun run;
        int status;
        try {
            status = fedorov::run_engine(*cands, chosen, criterion, run);
        } catch (const fedorov::Failure &failure) {
            // Stopped inside a step: the run ends as one stopped between
            // records does, with its record of what it did. Any other
            // failure returns its status, as the boundary would.
            if (failure.status() != FEDOROV_INTERRUPTED) return failure.status();
            status = FEDOROV_INTERRUPTED;
        }
        if (status == FEDOROV_FILE_ERROR) return status;
        if (status != FEDOROV_OK) run.status = status;  // no start: nothing ran
        *out = fedorov::make_design_record(run, *cands);
        return (*out)->status;
    });
}

}  // extern "C"
