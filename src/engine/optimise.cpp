#include "engine/optimise.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/design_record.h"
#include "engine/entry_boundary.h"
#include "engine/greedy_start.h"
#include "exchange/exchange_run.h"
#include "host/argument_check.h"
#include "parallel/threads.h"
#include "records/alloc_check.h"
#include "records/packed.h"
#include "refine/engine_refinement.h"
#include "report/messages.h"

namespace fedorov {

constexpr const char *operation = "fedorov_optimise";

namespace {

// Records every step of the run: to the results file when one is asked for
// (ecritprot evaluates the design), else by the same evaluation alone; then
// the history and the host's callback.
class EngineObserver : public ExchangeObserver {
public:
    EngineObserver(const fedorov_options &options, EngineRun &run) : options_(options), run_(run) {}

    bool record(POPROT *pop, int iteration) override {
        if (options_.results_file == nullptr) {
            lik(pop);
        } else if (ecritprot(options_.results_file, pop, iteration) != 0) {
            // ecritprot has named the file and the reason; the design as far
            // as the loop got is kept, but the run is not a success.
            unwritten_ = true;
            return false;
        }
        run_.history_nprot.push_back(pop->np);
        run_.history_det.push_back(pop->det);
        const auto host_asks_to_stop = [&] {
            const host_code_scope host;
            return options_.progress(options_.progress_context, iteration, pop->np, pop->det) != 0;
        };
        if (options_.progress != nullptr && host_asks_to_stop()) {
            if (iteration < 0)
                emit_message("Optimisation interrupted by the progress callback after the initial record\n");
            else
                emit_messagef("Optimisation interrupted by the progress callback after iteration %d\n", iteration);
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

bool bad_option(const char *what) {
    emit_messagef("Invalid argument: %s: %s.\n", operation, what);
    return false;
}

// Creates (or empties) the results file with its header line, as the file
// reader does for FedorovInit_R; never over the set's own candidate file.
int create_results_file(const CandidateSet &cands, const char *path) {
    if (cands.from_file && identify_path(path).same_as(cands.file)) {
        emit_messagef("Results file [%s] is the candidate file: it is not overwritten\n", path);
        return FEDOROV_FILE_ERROR;
    }
    std::FILE *results = std::fopen(path, "w");
    if (results == nullptr) {
        emit_messagef("Cannot create results file [%s]: %s\n", path, std::strerror(errno));
        return FEDOROV_FILE_ERROR;
    }
    std::fprintf(results, "RESULTS FROM FILE %s\n", path);
    const bool written = std::fflush(results) == 0;
    const int write_errno = errno;
    if (std::fclose(results) != 0 || !written) {
        emit_messagef("Cannot write results file [%s]: %s\n", path, std::strerror(write_errno));
        return FEDOROV_FILE_ERROR;
    }
    return FEDOROV_OK;
}

}  // namespace

bool options_valid(const CandidateSet &cands, const fedorov_options &options) {
    const int ncand = cands.count();
    const int most = packed_size(cands.npar);
    if (options.ninit < 0 || options.ninit > most) {
        emit_messagef(
            "Invalid argument: %s: ninit (number of initial candidates) is %d; it must be from 0 to "
            "%d.\n",
            operation, options.ninit, most);
        return false;
    }
    if (options.ninit > 0) {
        if (options.init == nullptr) return bad_option("init is NULL while ninit is not 0");
        std::set<int> seen;
        for (int i = 0; i < options.ninit; i++) {
            const int c = options.init[i];
            if (c < 1 || c > ncand) {
                emit_messagef(
                    "Invalid argument: %s: init[%d] (initial candidate number) is %d; it must be from 1 "
                    "to %d.\n",
                    operation, i, c, ncand);
                return false;
            }
            if (!seen.insert(c).second) {
                emit_messagef("Invalid argument: %s: init lists candidate %d twice.\n", operation, c);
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
    return true;
}

int run_engine(const CandidateSet &cands, const fedorov_options &options, EngineRun &run) {
    const PROTOC *records = cands.data();
    const int ncand = cands.count();
    // Every candidate scan of this run, the greedy start's and the exchange's
    // (ajout), splits its work over the options' threads.
    thread_count_scope threads(options.threads);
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
    if (options.results_file != nullptr) {
        const int status = create_results_file(cands, options.results_file);
        if (status != FEDOROV_OK) return status;
    }

    run.design.reset(design_of(records, run.start, run.start_freq));
    EngineObserver observer(options, run);
    ExchangeRules rules;
    rules.refuse_singular = true;
    rules.refuse_drift = true;
    run.status = run_exchange(records, run.design.get(), ncand, observer, rules);
    if (const char *message = failure_message(run.status)) emit_message(message);
    // The refinement takes the design from here: run.design is the final
    // population protocol, also after -1, -10 and -100.
    if (options.refine == 1) refine_engine_run(records, ncand, options, run);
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
    if (!fedorov::pointer_given(out, fedorov::operation)) return FEDOROV_BAD_ARGUMENT;
    *out = nullptr;
    if (!fedorov::pointer_given(cands, fedorov::operation)) return FEDOROV_BAD_ARGUMENT;
    return fedorov::run_returning_status("the optimisation", [&] {
        fedorov_options defaults;
        fedorov_options_init(&defaults);
        const fedorov_options &chosen = options != nullptr ? *options : defaults;
        if (!fedorov::options_valid(*cands, chosen)) return FEDOROV_BAD_ARGUMENT;
        const fedorov::thread_pool_scope pool;  // the same workers for the start, run, refinement, certificate
        fedorov::EngineRun run;
        const int status = fedorov::run_engine(*cands, chosen, run);
        if (status == FEDOROV_FILE_ERROR) return status;
        if (status != FEDOROV_OK) run.status = status;  // no start: nothing ran
        *out = fedorov::make_design_record(run, cands->npar, cands->samples);
        return (*out)->status;
    });
}

}  // extern "C"
