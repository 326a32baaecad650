/* The .Call routines behind fedorov_design(), fedorov_design_file() and
 * read_candidates(): R vectors in, the library's engine API, an R list out.
 *
 * No R error may jump across the library's C++ frames. So nothing here calls
 * the R API while the library runs except from the progress callback, which
 * checks for an interrupt inside R_UnwindProtect: a pending jump (Ctrl-C, a
 * time limit) is caught there, the callback asks the library to stop, and the
 * jump resumes with R_ContinueUnwind once the library has returned and its
 * records are released. Records are also held by external pointers with
 * finalizers, so an allocation error while the result is built loses
 * nothing. */
#include <limits.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <R.h>
#include <Rinternals.h>

#include "fedorov.h"
#include "r_fedorov.h"

/* ------------------------------------------------------------------------
 * Messages of one call, gathered for R to signal as conditions.
 * ---------------------------------------------------------------------- */
typedef struct message_buffer {
    char *text;
    size_t length;
    size_t capacity;
    int lost; /* a message could not be kept (no memory) */
} message_buffer;

/* One call gathers at a time (R runs one); the R wrappers call
 * fedorov_r_messages_reset on exit, so an R error that escapes a call cannot
 * leave the handler installed. */
static message_buffer gathered;

SEXP fedorov_r_messages_reset(void) {
    fedorov_set_message_handler(NULL, NULL);
    free(gathered.text);
    memset(&gathered, 0, sizeof gathered);
    return R_NilValue;
}

static void gather_message(void *context, const char *message) {
    message_buffer *buffer = (message_buffer *)context;
    size_t length = strlen(message);
    if (buffer->length + length + 1 > buffer->capacity) {
        size_t capacity = 2 * (buffer->length + length + 1);
        char *grown = (char *)realloc(buffer->text, capacity);
        if (grown == NULL) {
            buffer->lost = 1;
            return;
        }
        buffer->text = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->text + buffer->length, message, length + 1);
    buffer->length += length;
}

/* ------------------------------------------------------------------------
 * Records owned by external pointers until released.
 * ---------------------------------------------------------------------- */
static void candidates_finalizer(SEXP pointer) {
    fedorov_candidates_free((fedorov_candidates *)R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
}

static void design_finalizer(SEXP pointer) {
    fedorov_design_free((fedorov_design *)R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
}

static SEXP owner(void *record, R_CFinalizer_t finalizer) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(record, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

static void release(SEXP pointer, R_CFinalizer_t finalizer) { finalizer(pointer); }

/* ------------------------------------------------------------------------
 * One run's state, the context of the library's callbacks.
 * ---------------------------------------------------------------------- */
typedef struct run_state {
    int progress;      /* print a progress line */
    int printed;       /* a progress line is on the console */
    int interrupted;   /* an R jump is pending in cont */
    SEXP cont;         /* the pending jump's continuation */
    jmp_buf stop_here; /* where the cleanup lands when R jumps */
} run_state;

static SEXP check_interrupt(void *unused) {
    (void)unused;
    R_CheckUserInterrupt();
    return R_NilValue;
}

static void catch_jump(void *context, Rboolean jump) {
    if (jump) longjmp(((run_state *)context)->stop_here, 1);
}

/* Whether R has a jump pending (Ctrl-C): asked between records through the
 * progress callback and, within the long steps of a large p, through the
 * library's interrupt check. */
static int on_interrupt_check(void *context) {
    run_state *state = (run_state *)context;
    if (setjmp(state->stop_here) != 0) {
        state->interrupted = 1;
        return 1;
    }
    R_UnwindProtect(check_interrupt, NULL, catch_jump, state, state->cont);
    return 0;
}

static int on_progress(void *context, int iteration, int nprot, double det) {
    run_state *state = (run_state *)context;
    if (state->progress) {
        if (iteration < 0)
            REprintf("\rfedorov: start, %d protocols, det %.6e     ", nprot, det);
        else
            REprintf("\rfedorov: iteration %d, %d protocols, det %.6e     ", iteration, nprot, det);
        state->printed = 1;
    }
    return on_interrupt_check(context);
}

static void begin_run(run_state *state, int progress) {
    fedorov_r_messages_reset();
    state->progress = progress;
    state->printed = 0;
    state->interrupted = 0;
    state->cont = R_NilValue;
    fedorov_set_message_handler(gather_message, &gathered);
}

/* Restores the console writer; then R may raise errors again. */
static void end_run(run_state *state) {
    fedorov_set_message_handler(NULL, NULL);
    if (state->printed) REprintf("\n");
}

static SEXP take_messages(void) {
    SEXP text = PROTECT(allocVector(STRSXP, 1));
    /* The library writes ISO 8859-1. */
    SET_STRING_ELT(text, 0, mkCharCE(gathered.text != NULL ? gathered.text : "", CE_LATIN1));
    if (gathered.lost) SET_STRING_ELT(text, 0, mkChar("(the library's messages were lost: out of memory)"));
    fedorov_r_messages_reset();
    UNPROTECT(1);
    return text;
}

/* ------------------------------------------------------------------------
 * Building the result.
 * ---------------------------------------------------------------------- */
static SEXP int_vector(const int *values, int n) {
    SEXP v = allocVector(INTSXP, n);
    if (n > 0) memcpy(INTEGER(v), values, sizeof(int) * (size_t)n);
    return v;
}

static SEXP real_vector(const double *values, int n) {
    SEXP v = allocVector(REALSXP, n);
    if (n > 0) memcpy(REAL(v), values, sizeof(double) * (size_t)n);
    return v;
}

/* The p x p matrix of a packed lower triangle (row after row), which is the
 * upper triangle of R's column-major matrix taken column after column; zeros
 * when packed is NULL. */
static SEXP symmetric_matrix(const double *packed, int p) {
    SEXP m = PROTECT(allocMatrix(REALSXP, p, p));
    double *full = REAL(m);
    for (int j = 0; j < p; j++)
        for (int i = 0; i <= j; i++) {
            const double v = packed != NULL ? packed[j * (j + 1) / 2 + i] : 0.0;
            full[i + (size_t)j * p] = v;
            full[j + (size_t)i * p] = v;
        }
    UNPROTECT(1);
    return m;
}

static SEXP named_list(int n, const char **names) {
    SEXP list = PROTECT(allocVector(VECSXP, n));
    SEXP list_names = PROTECT(allocVector(STRSXP, n));
    for (int i = 0; i < n; i++) SET_STRING_ELT(list_names, i, mkChar(names[i]));
    setAttrib(list, R_NamesSymbol, list_names);
    UNPROTECT(2);
    return list;
}

static SEXP design_list(const fedorov_design *d) {
    static const char *names[] = {
        "status",     "iterations",    "npar",         "samples",         "candidates", "frequencies",
        "shares",     "subjects",      "ntps",         "time_offsets",    "times",      "fisher",
        "det",        "history_nprot", "history_det",  "start",           "start_freq", "refine_steps",
        "reductions", "polished",      "max_variance", "criterion_value", "bound",      "exchange_status",
        "budget"};
    const int n = (int)(sizeof names / sizeof names[0]);
    SEXP list = PROTECT(named_list(n, names));
    const int ntimes = d->nprot > 0 ? d->time_offsets[d->nprot] : 0;
    int k = 0;
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->status));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->iterations));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->npar));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->samples));
    SET_VECTOR_ELT(list, k++, int_vector(d->candidates, d->nprot));
    SET_VECTOR_ELT(list, k++, real_vector(d->frequencies, d->nprot));
    SET_VECTOR_ELT(list, k++, real_vector(d->shares, d->nprot));
    SET_VECTOR_ELT(list, k++, real_vector(d->subjects, d->nprot));
    SET_VECTOR_ELT(list, k++, int_vector(d->ntps, d->nprot));
    SET_VECTOR_ELT(list, k++, int_vector(d->time_offsets, d->nprot > 0 ? d->nprot + 1 : 0));
    SET_VECTOR_ELT(list, k++, real_vector(d->times, ntimes));
    SET_VECTOR_ELT(list, k++, symmetric_matrix(d->nprot > 0 ? d->fisher : NULL, d->npar));
    SET_VECTOR_ELT(list, k++, ScalarReal(d->det));
    SET_VECTOR_ELT(list, k++, int_vector(d->history_nprot, d->nhistory));
    SET_VECTOR_ELT(list, k++, real_vector(d->history_det, d->nhistory));
    SET_VECTOR_ELT(list, k++, int_vector(d->start, d->nstart));
    SET_VECTOR_ELT(list, k++, real_vector(d->start_freq, d->nstart));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->refine_steps));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->reductions));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->polished));
    SET_VECTOR_ELT(list, k++, ScalarReal(d->max_variance));
    SET_VECTOR_ELT(list, k++, ScalarReal(d->criterion_value));
    SET_VECTOR_ELT(list, k++, ScalarReal(d->bound));
    SET_VECTOR_ELT(list, k++, ScalarInteger(d->exchange_status));
    SET_VECTOR_ELT(list, k++, ScalarReal(d->budget));
    UNPROTECT(1);
    return list;
}

/* What the design's protocols are per subject: list(costs, fisher) with
 * fisher a p x p x nprot array of one subject's matrix each (the set's
 * matrix, which holds budget / cost subjects, times cost / budget), so that
 * R sizes the study, rounds to whole subjects and evaluates designs from
 * them. */
static SEXP protocols_per_subject(const fedorov_candidates *cands, const fedorov_design *d) {
    static const char *names[] = {"costs", "fisher"};
    SEXP list = PROTECT(named_list(2, names));
    const int p = d->npar, nprot = d->nprot;
    SEXP costs = allocVector(REALSXP, nprot);
    SET_VECTOR_ELT(list, 0, costs);
    SEXP fisher = allocVector(REALSXP, (R_xlen_t)p * p * nprot);
    SET_VECTOR_ELT(list, 1, fisher);
    SEXP dims = PROTECT(allocVector(INTSXP, 3));
    INTEGER(dims)[0] = p;
    INTEGER(dims)[1] = p;
    INTEGER(dims)[2] = nprot;
    setAttrib(fisher, R_DimSymbol, dims);
    const PROTOC *records = fedorov_candidates_records(cands);
    const double budget = fedorov_candidates_budget(cands);
    for (int i = 0; i < nprot; i++) {
        const double cost = fedorov_candidates_cost(cands, d->candidates[i]);
        REAL(costs)[i] = cost;
        const double *packed = records[d->candidates[i] - 1].fisher;
        double *full = REAL(fisher) + (size_t)i * p * p;
        for (int a = 0; a < p; a++)
            for (int b = 0; b <= a; b++) {
                const double v = packed[a * (a + 1) / 2 + b] * cost / budget;
                full[a + (size_t)b * p] = v;
                full[b + (size_t)a * p] = v;
            }
    }
    UNPROTECT(2);
    return list;
}

/* The cost of the study list, into *cost; 0 without one. */
static int cost_of(SEXP study, fedorov_cost *cost) {
    fedorov_cost_init(cost);
    if (asLogical(VECTOR_ELT(study, 2)) != TRUE) return 0;
    cost->budget = asReal(VECTOR_ELT(study, 3));
    cost->per_subject = asReal(VECTOR_ELT(study, 4));
    cost->per_sample = asReal(VECTOR_ELT(study, 5));
    SEXP costs = VECTOR_ELT(study, 6);
    if (!isNull(costs)) {
        cost->ncosts = length(costs);
        cost->costs = REAL(costs);
    }
    return 1;
}

static SEXP criterion_list(const fedorov_criterion_figures *c, SEXP variance) {
    static const char *names[] = {"value", "max_variance", "argmax", "bound", "efficiency_bound", "variance"};
    SEXP list = PROTECT(named_list(6, names));
    SET_VECTOR_ELT(list, 0, ScalarReal(c->value));
    SET_VECTOR_ELT(list, 1, ScalarReal(c->max_variance));
    SET_VECTOR_ELT(list, 2, ScalarInteger(c->argmax));
    SET_VECTOR_ELT(list, 3, ScalarReal(c->bound));
    SET_VECTOR_ELT(list, 4, ScalarReal(c->efficiency_bound));
    SET_VECTOR_ELT(list, 5, variance);
    UNPROTECT(1);
    return list;
}

static SEXP certificate_list(int status, const fedorov_certificate *c, SEXP variance) {
    static const char *names[] = {"status",           "det",     "max_variance", "argmax", "variance_ratio",
                                  "efficiency_bound", "variance"};
    SEXP list = PROTECT(named_list(7, names));
    SET_VECTOR_ELT(list, 0, ScalarInteger(status));
    SET_VECTOR_ELT(list, 1, ScalarReal(c->det));
    SET_VECTOR_ELT(list, 2, ScalarReal(c->max_variance));
    SET_VECTOR_ELT(list, 3, ScalarInteger(c->argmax));
    SET_VECTOR_ELT(list, 4, ScalarReal(c->variance_ratio));
    SET_VECTOR_ELT(list, 5, ScalarReal(c->efficiency_bound));
    SET_VECTOR_ELT(list, 6, variance);
    UNPROTECT(1);
    return list;
}

/* ------------------------------------------------------------------------
 * One optimisation on a candidate set, then its certificate.
 *
 * Returns list(stage, status, messages, design, certificate): stage names
 * the step that set status ("candidates" or "optimise", which makes the
 * greedy start when no init is given); design and certificate are NULL when
 * not reached.
 * ---------------------------------------------------------------------- */
typedef struct run_request {
    SEXP init, freq, threads, refine, tolerance;
    SEXP study;          /* list(max_steps, time_limit, costed, budget, per_subject, per_sample, costs) */
    const char *results; /* NULL: no results file */
    int progress;
    double candidates_seconds;          /* time to check and build the candidate set */
    const fedorov_criterion *criterion; /* NULL: D */
} run_request;

static void release_all(SEXP keep);

static SEXP outcome(const char *stage, int status, SEXP messages, SEXP design, SEXP certificate) {
    static const char *names[] = {"stage", "status", "messages", "design", "certificate", "criterion"};
    SEXP list = PROTECT(named_list(6, names));
    SET_VECTOR_ELT(list, 0, mkString(stage));
    SET_VECTOR_ELT(list, 1, ScalarInteger(status));
    SET_VECTOR_ELT(list, 2, messages);
    SET_VECTOR_ELT(list, 3, design);
    SET_VECTOR_ELT(list, 4, certificate);
    UNPROTECT(1);
    return list;
}

/* cands_owner holds the set; state has been begun and gathers messages. */
static SEXP run_on_candidates(SEXP cands_owner, const run_request *request, run_state *state) {
    const fedorov_candidates *cands = (const fedorov_candidates *)R_ExternalPtrAddr(cands_owner);
    const int ncand = fedorov_candidates_count(cands);
    const int threads = asInteger(request->threads);

    /* A cost: the set, and the scenarios', scaled by the budget over each
     * subject's cost; the owners in costed, released with the others. */
    fedorov_cost cost;
    const int costed = cost_of(request->study, &cost);
    fedorov_criterion criterion;
    const fedorov_criterion *chosen = request->criterion;
    const int nscenarios = chosen != NULL ? chosen->nscenarios : 0;
    SEXP costed_owners = PROTECT(allocVector(VECSXP, costed ? 1 + nscenarios : 0));
    if (costed) {
        fedorov_candidates *set = NULL;
        int made = fedorov_candidates_with_cost(cands, &cost, &set);
        if (made == FEDOROV_OK) {
            SET_VECTOR_ELT(costed_owners, 0, owner(set, candidates_finalizer));
            cands = set;
        }
        const fedorov_candidates **sets = NULL;
        if (made == FEDOROV_OK && nscenarios > 0) {
            sets = (const fedorov_candidates **)R_alloc((size_t)nscenarios, sizeof(fedorov_candidates *));
            for (int s = 0; s < nscenarios && made == FEDOROV_OK; s++) {
                fedorov_candidates *scenario = NULL;
                made = fedorov_candidates_with_cost(chosen->scenarios[s], &cost, &scenario);
                if (made == FEDOROV_OK)
                    SET_VECTOR_ELT(costed_owners, 1 + s, owner(scenario, candidates_finalizer));
                sets[s] = scenario;
            }
            criterion = *chosen;
            criterion.scenarios = sets;
            chosen = &criterion;
        }
        if (made != FEDOROV_OK) {
            release_all(costed_owners);
            end_run(state);
            SEXP messages = PROTECT(take_messages());
            SEXP result = outcome("candidates", made, messages, R_NilValue, R_NilValue);
            UNPROTECT(2);
            return result;
        }
    }

    fedorov_options options;
    fedorov_options_init(&options);
    options.ninit = length(request->init);
    options.init = options.ninit > 0 ? INTEGER(request->init) : NULL;
    options.freq = options.ninit > 0 && !isNull(request->freq) ? REAL(request->freq) : NULL;
    options.results_file = request->results;
    options.progress = on_progress;
    options.progress_context = state;
    options.interrupt = on_interrupt_check;
    options.interrupt_context = state;
    options.threads = threads;
    options.refine = asLogical(request->refine) == TRUE;
    options.tolerance = asReal(request->tolerance);
    options.criterion = chosen;
    options.max_refine_steps = asInteger(VECTOR_ELT(request->study, 0));
    options.time_limit = asReal(VECTOR_ELT(request->study, 1));

    state->cont = PROTECT(R_MakeUnwindCont());
    fedorov_design *design = NULL;
    const double started = fedorov_r_seconds();
    const int status = fedorov_optimise(cands, &options, &design);
    const double optimised = fedorov_r_seconds();
    SEXP design_owner = PROTECT(owner(design, design_finalizer));

    if (state->interrupted) {
        release(design_owner, design_finalizer);
        release_all(costed_owners);
        release(cands_owner, candidates_finalizer);
        end_run(state);
        fedorov_r_messages_reset();
        R_ContinueUnwind(state->cont);
    }
    if (design == NULL) {
        release_all(costed_owners);
        end_run(state);
        SEXP messages = PROTECT(take_messages());
        SEXP result = outcome("optimise", status, messages, R_NilValue, R_NilValue);
        UNPROTECT(4);
        return result;
    }

    SEXP design_r = PROTECT(design_list(design));
    if (design->nprot > 0) {
        SEXP per_subject = PROTECT(protocols_per_subject(cands, design));
        setAttrib(design_r, install("per_subject"), per_subject);
        UNPROTECT(1);
    }
    SEXP certificate_r = R_NilValue;
    if (design->status == FEDOROV_OK && design->nprot > 0) {
        SEXP variance = PROTECT(allocVector(REALSXP, ncand));
        fedorov_certificate certificate;
        memset(&certificate, 0, sizeof certificate);
        const int certified = fedorov_certificate_compute(
            cands, design->nprot, design->candidates, design->frequencies, threads, REAL(variance), &certificate);
        certificate_r = certificate_list(certified, &certificate, variance);
        UNPROTECT(1);
    }
    PROTECT(certificate_r);
    SEXP criterion_r = R_NilValue;
    if (request->criterion != NULL && design->status == FEDOROV_OK && design->nprot > 0) {
        SEXP variance = PROTECT(allocVector(REALSXP, ncand));
        fedorov_criterion_figures figures;
        memset(&figures, 0, sizeof figures);
        if (fedorov_criterion_certificate(cands, chosen, design->nprot, design->candidates, design->frequencies,
                                          threads, REAL(variance), &figures) == FEDOROV_OK)
            criterion_r = criterion_list(&figures, variance);
        UNPROTECT(1);
    }
    PROTECT(criterion_r);
    const double certified_at = fedorov_r_seconds();
    release(design_owner, design_finalizer);
    release_all(costed_owners);
    end_run(state);
    SEXP messages = PROTECT(take_messages());
    SEXP result = PROTECT(outcome("optimise", status, messages, design_r, certificate_r));
    SET_VECTOR_ELT(result, 5, criterion_r);
    SEXP seconds = PROTECT(allocVector(REALSXP, 3));
    REAL(seconds)[0] = request->candidates_seconds;
    REAL(seconds)[1] = optimised - started;
    REAL(seconds)[2] = certified_at - optimised;
    setAttrib(result, install("seconds"), seconds);
    UNPROTECT(9);
    return result;
}

static SEXP failed_candidates(int status, run_state *state) {
    end_run(state);
    SEXP messages = PROTECT(take_messages());
    SEXP result = outcome("candidates", status, messages, R_NilValue, R_NilValue);
    UNPROTECT(1);
    return result;
}

static const char *results_path(SEXP results) {
    return isNull(results) ? NULL : translateChar(STRING_ELT(results, 0));
}

/* Candidates ahead whose times vector is fetched while one is looked at. */
enum { prefetch_distance = 8 };

/* Whether n doubles are all finite: x * 0 is 0 for a finite x, NaN
 * otherwise; two sums, so that each addition need not wait on the last. */
static int all_finite(const double *x, int n) {
    double zero0 = 0.0, zero1 = 0.0;
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        zero0 += x[k] * 0.0;
        zero1 += x[k + 1] * 0.0;
    }
    if (k < n) zero0 += x[k] * 0.0;
    return zero0 + zero1 == 0.0;
}

/* An argument fault for R to word: list(stage, status, fault), fault the
 * kind, candidate, row, column and the scenario (0: 'fisher' itself). */
static SEXP scenario_fault_outcome(int kind, int candidate, int row, int column, int scenario) {
    static const char *names[] = {"stage", "status", "fault"};
    SEXP list = PROTECT(named_list(3, names));
    SET_VECTOR_ELT(list, 0, mkString("arguments"));
    SET_VECTOR_ELT(list, 1, ScalarInteger(FEDOROV_BAD_ARGUMENT));
    SEXP fault = allocVector(INTSXP, 5);
    SET_VECTOR_ELT(list, 2, fault);
    INTEGER(fault)[0] = kind;
    INTEGER(fault)[1] = candidate;
    INTEGER(fault)[2] = row;
    INTEGER(fault)[3] = column;
    INTEGER(fault)[4] = scenario;
    UNPROTECT(1);
    return list;
}

static SEXP fault_outcome(int kind, int candidate, int row, int column) {
    return scenario_fault_outcome(kind, candidate, row, column, 0);
}

/* ------------------------------------------------------------------------
 * The criterion of check_criterion() (R/criteria.R):
 * list(kind, name, interest, weights, scenarios, scenario_weights). Its
 * scenario sets are built (arrays) or read (files) into owners held in
 * the list *keep, which the caller protects.
 * ---------------------------------------------------------------------- */
typedef struct criterion_request {
    fedorov_criterion criterion;
    const fedorov_candidates **sets;
} criterion_request;

static void criterion_fields(SEXP spec, criterion_request *out) {
    fedorov_criterion_init(&out->criterion);
    out->sets = NULL;
    out->criterion.kind = asInteger(VECTOR_ELT(spec, 0));
    SEXP interest = VECTOR_ELT(spec, 2), weights = VECTOR_ELT(spec, 3);
    SEXP scenario_weights = VECTOR_ELT(spec, 5);
    if (!isNull(interest)) {
        out->criterion.ninterest = length(interest);
        out->criterion.interest = INTEGER(interest);
    }
    if (!isNull(weights)) out->criterion.weights = REAL(weights);
    if (!isNull(scenario_weights)) out->criterion.scenario_weights = REAL(scenario_weights);
}

/* The scenario sets of an array spec, built as 'fisher' is, sharing its
 * times; returns R_NilValue, or a fault outcome (a matrix fault) or a failed
 * outcome (no memory). state gathers the library's messages. */
static SEXP scenario_sets_from_arrays(SEXP spec, int p, int ncand, int N, const int *ntps, const double **times,
                                      double tolerance, int threads, SEXP keep, criterion_request *out,
                                      run_state *state) {
    SEXP scenarios = VECTOR_ELT(spec, 4);
    const int count = isNull(scenarios) ? 0 : length(scenarios);
    if (count == 0) return R_NilValue;
    out->sets = (const fedorov_candidates **)R_alloc((size_t)count, sizeof(fedorov_candidates *));
    for (int s = 0; s < count; s++) {
        fedorov_matrix_fault fault;
        fedorov_candidates *set = NULL;
        const int status = fedorov_candidates_from_arrays(
            ncand, p, N, ntps, times, 1, REAL(VECTOR_ELT(scenarios, s)), tolerance, threads, &fault, &set);
        if (status == FEDOROV_BAD_ARGUMENT && fault.kind != 0) {
            end_run(state);
            fedorov_r_messages_reset();
            return scenario_fault_outcome(fault.kind, fault.candidate, fault.row, fault.column, s + 1);
        }
        if (status != FEDOROV_OK) return failed_candidates(status, state);
        SET_VECTOR_ELT(keep, s, owner(set, candidates_finalizer));
        out->sets[s] = set;
    }
    out->criterion.nscenarios = count;
    out->criterion.scenarios = out->sets;
    return R_NilValue;
}

static void release_all(SEXP keep) {
    for (R_xlen_t s = 0; s < XLENGTH(keep); s++)
        if (!isNull(VECTOR_ELT(keep, s))) release(VECTOR_ELT(keep, s), candidates_finalizer);
}

/* fisher: a p x p x ncand double array in R's column-major layout, of which
 * the entries on and above the diagonal are kept: the file route keeps the
 * same numbers, as write_candidates writes R's columns as the file's rows.
 * times: a list of ncand numeric vectors, whose times must be finite, or a
 * double matrix with ncand rows (whose times are not checked). The matrices and the list's double vectors
 * are read in place, and the candidate set points at those vectors' times; a
 * fault comes back as list(stage = "arguments", status, fault). */
SEXP fedorov_r_design(SEXP fisher, SEXP times, SEXP N, SEXP init, SEXP freq, SEXP results, SEXP progress,
                      SEXP threads, SEXP refine, SEXP tolerance, SEXP fisher_tolerance, SEXP criterion,
                      SEXP study) {
    const double began = fedorov_r_seconds();
    const int p = INTEGER(getAttrib(fisher, R_DimSymbol))[0];
    const int ncand = INTEGER(getAttrib(fisher, R_DimSymbol))[2];
    const double **data = (const double **)R_alloc((size_t)ncand, sizeof(double *));
    int *ntps = (int *)R_alloc((size_t)ncand, sizeof(int));
    if (isMatrix(times)) {
        /* One row per candidate, copied so that each one's times lie
         * together. */
        const int columns = INTEGER(getAttrib(times, R_DimSymbol))[1];
        const double *given = REAL(times);
        double *copy = (double *)R_alloc((size_t)ncand * (size_t)columns, sizeof(double));
        for (int c = 0; c < ncand; c++) {
            for (int k = 0; k < columns; k++) copy[(size_t)c * columns + k] = given[c + (size_t)k * ncand];
            data[c] = copy + (size_t)c * columns;
            ntps[c] = columns;
        }
    } else {
        /* The first element whose times are not all finite; reported only
         * when every element is a numeric vector. */
        int not_finite = 0;
        for (int c = 0; c < ncand; c++) {
            SEXP element = VECTOR_ELT(times, c);
#if defined(__GNUC__)
            /* Each vector's header lies apart: fetch a few ahead. */
            if (c + prefetch_distance < ncand) __builtin_prefetch(VECTOR_ELT(times, c + prefetch_distance));
#endif
            const int type = TYPEOF(element);
            const int numeric = type == REALSXP || (type == INTSXP && !inherits(element, "factor"));
            const R_xlen_t length = numeric ? XLENGTH(element) : 0;
            if (length < 1 || length > INT_MAX)
                return fault_outcome(FEDOROV_R_FAULT_TIMES_NOT_NUMERIC, c + 1, 0, 0);
            ntps[c] = (int)length;
            if (type == REALSXP) {
                data[c] = REAL(element);
            } else {
                /* Whole numbers as doubles; NA as not finite. */
                const int *whole = INTEGER(element);
                double *converted = (double *)R_alloc((size_t)ntps[c], sizeof(double));
                for (int k = 0; k < ntps[c]; k++) converted[k] = whole[k] == NA_INTEGER ? R_NaN : (double)whole[k];
                data[c] = converted;
            }
            /* Checked here, while the vector is in the cache. */
            if (not_finite == 0 && !all_finite(data[c], ntps[c])) not_finite = c + 1;
        }
        if (not_finite > 0) return fault_outcome(FEDOROV_R_FAULT_TIMES_NOT_FINITE, not_finite, 0, 0);
    }

    criterion_request chosen;
    criterion_fields(criterion, &chosen);
    run_request request = {init,
                           freq,
                           threads,
                           refine,
                           tolerance,
                           study,
                           results_path(results),
                           asLogical(progress) == TRUE,
                           0.0,
                           chosen.criterion.kind != FEDOROV_CRITERION_D ? &chosen.criterion : NULL};
    run_state state;
    begin_run(&state, request.progress);
    /* The matrices are read where R holds them, the times borrowed from R's
     * vectors (or the copy above), which outlive the set. */
    fedorov_matrix_fault fault;
    fedorov_candidates *cands = NULL;
    const int status =
        fedorov_candidates_from_arrays(ncand, p, asInteger(N), ntps, data, 1, REAL(fisher),
                                       asReal(fisher_tolerance), asInteger(threads), &fault, &cands);
    if (status == FEDOROV_BAD_ARGUMENT && fault.kind != 0) {
        /* R words the fault, naming its own arguments. */
        end_run(&state);
        fedorov_r_messages_reset();
        return fault_outcome(fault.kind, fault.candidate, fault.row, fault.column);
    }
    if (status != FEDOROV_OK) return failed_candidates(status, &state);
    SEXP cands_owner = PROTECT(owner(cands, candidates_finalizer));
    SEXP scenarios = VECTOR_ELT(criterion, 4);
    SEXP keep = PROTECT(allocVector(VECSXP, isNull(scenarios) ? 0 : length(scenarios)));
    SEXP refused = scenario_sets_from_arrays(criterion, p, ncand, asInteger(N), ntps, data,
                                             asReal(fisher_tolerance), asInteger(threads), keep, &chosen, &state);
    if (!isNull(refused)) {
        PROTECT(refused);
        release_all(keep);
        release(cands_owner, candidates_finalizer);
        UNPROTECT(3);
        return refused;
    }
    request.candidates_seconds = fedorov_r_seconds() - began;
    SEXP result = PROTECT(run_on_candidates(cands_owner, &request, &state));
    release_all(keep);
    release(cands_owner, candidates_finalizer);
    UNPROTECT(3);
    return result;
}

SEXP fedorov_r_design_file(SEXP path, SEXP ncand, SEXP p, SEXP N, SEXP init, SEXP freq, SEXP results,
                           SEXP progress, SEXP threads, SEXP refine, SEXP tolerance, SEXP criterion, SEXP study) {
    const char *file = translateChar(STRING_ELT(path, 0));
    criterion_request chosen;
    criterion_fields(criterion, &chosen);
    run_request request = {init,
                           freq,
                           threads,
                           refine,
                           tolerance,
                           study,
                           results_path(results),
                           asLogical(progress) == TRUE,
                           0.0,
                           chosen.criterion.kind != FEDOROV_CRITERION_D ? &chosen.criterion : NULL};
    /* The scenarios' paths, translated while R may still raise errors. */
    SEXP scenarios = VECTOR_ELT(criterion, 4);
    const int count = isNull(scenarios) ? 0 : length(scenarios);
    const char **paths = (const char **)R_alloc((size_t)(count > 0 ? count : 1), sizeof(char *));
    for (int s = 0; s < count; s++) paths[s] = translateChar(STRING_ELT(scenarios, s));
    SEXP keep = PROTECT(allocVector(VECSXP, count));
    chosen.sets =
        (const fedorov_candidates **)R_alloc((size_t)(count > 0 ? count : 1), sizeof(fedorov_candidates *));
    run_state state;
    begin_run(&state, request.progress);
    fedorov_candidates *cands = NULL;
    const double began = fedorov_r_seconds();
    int status =
        fedorov_candidates_read(file, asInteger(ncand), asInteger(p), asInteger(N), asInteger(threads), &cands);
    if (status != FEDOROV_OK) {
        UNPROTECT(1);
        return failed_candidates(status, &state);
    }
    SEXP cands_owner = PROTECT(owner(cands, candidates_finalizer));
    for (int s = 0; s < count; s++) {
        fedorov_candidates *set = NULL;
        status = fedorov_candidates_read(paths[s], asInteger(ncand), asInteger(p), asInteger(N),
                                         asInteger(threads), &set);
        if (status != FEDOROV_OK) {
            release_all(keep);
            release(cands_owner, candidates_finalizer);
            UNPROTECT(2);
            return failed_candidates(status, &state);
        }
        SET_VECTOR_ELT(keep, s, owner(set, candidates_finalizer));
        chosen.sets[s] = set;
    }
    chosen.criterion.nscenarios = count;
    chosen.criterion.scenarios = count > 0 ? chosen.sets : NULL;
    request.candidates_seconds = fedorov_r_seconds() - began;
    SEXP result = PROTECT(run_on_candidates(cands_owner, &request, &state));
    release_all(keep);
    release(cands_owner, candidates_finalizer);
    UNPROTECT(3);
    return result;
}

/* The candidates of a file as written: list(ntps, times, fisher) with
 * fisher a p x p x ncand array, symmetric, from each matrix's lower
 * triangle, every number the one the file writes. The library's reader
 * checks the file and its messages name any fault. */
SEXP fedorov_r_read_candidates(SEXP path, SEXP ncand, SEXP p, SEXP threads) {
    const char *file = translateChar(STRING_ELT(path, 0));
    const int npar = asInteger(p);
    run_state state;
    begin_run(&state, 0);
    fedorov_candidates *cands = NULL;
    const int status = fedorov_candidates_read_unscaled(file, asInteger(ncand), npar, asInteger(threads), &cands);
    if (status != FEDOROV_OK) return failed_candidates(status, &state);
    SEXP cands_owner = PROTECT(owner(cands, candidates_finalizer));
    const int count = fedorov_candidates_count(cands);
    const PROTOC *records = fedorov_candidates_records(cands);

    SEXP ntps = PROTECT(allocVector(INTSXP, count));
    double total_times = 0;
    for (int c = 0; c < count; c++) {
        INTEGER(ntps)[c] = records[c].ntps;
        total_times += records[c].ntps;
    }
    SEXP times = PROTECT(allocVector(REALSXP, (R_xlen_t)total_times));
    double *time = REAL(times);
    for (int c = 0; c < count; c++) {
        memcpy(time, records[c].tps, sizeof(double) * (size_t)records[c].ntps);
        time += records[c].ntps;
    }
    SEXP fisher = PROTECT(allocVector(REALSXP, (R_xlen_t)npar * npar * count));
    const size_t order = (size_t)npar;
    for (int c = 0; c < count; c++) {
        double *matrix = REAL(fisher) + order * order * (size_t)c;
        const double *packed = records[c].fisher;
        for (size_t i = 0; i < order; i++)
            for (size_t j = 0; j <= i; j++, packed++) matrix[i + j * order] = matrix[j + i * order] = *packed;
    }
    release(cands_owner, candidates_finalizer);
    end_run(&state);
    SEXP messages = PROTECT(take_messages());
    SEXP dims = PROTECT(allocVector(INTSXP, 3));
    INTEGER(dims)[0] = npar;
    INTEGER(dims)[1] = npar;
    INTEGER(dims)[2] = count;
    setAttrib(fisher, R_DimSymbol, dims);

    static const char *names[] = {"stage", "status", "messages", "ntps", "times", "fisher"};
    SEXP result = PROTECT(named_list(6, names));
    SET_VECTOR_ELT(result, 0, mkString("candidates"));
    SET_VECTOR_ELT(result, 1, ScalarInteger(status));
    SET_VECTOR_ELT(result, 2, messages);
    SET_VECTOR_ELT(result, 3, ntps);
    SET_VECTOR_ELT(result, 4, times);
    SET_VECTOR_ELT(result, 5, fisher);
    UNPROTECT(7);
    return result;
}

/* Efficient rounding of positive weights to n whole numbers
 * (fedorov_efficient_rounding); NULL after a refusal, whose message R
 * words. */
SEXP fedorov_r_efficient_rounding(SEXP weights, SEXP n) {
    const int count = length(weights);
    SEXP counts = PROTECT(allocVector(INTSXP, count));
    run_state state;
    begin_run(&state, 0);
    const int status = fedorov_efficient_rounding(count, REAL(weights), asInteger(n), INTEGER(counts));
    end_run(&state);
    SEXP messages = PROTECT(take_messages());
    if (status != FEDOROV_OK) {
        SEXP result = outcome("rounding", status, messages, R_NilValue, R_NilValue);
        UNPROTECT(2);
        return result;
    }
    UNPROTECT(2);
    return counts;
}

/* The library's name of a status ("FEDOROV_NO_ADDITION"), or "status <n>"
 * for a value that is none. */
SEXP fedorov_r_status_name(SEXP status) {
    const int value = asInteger(status);
    const char *name = fedorov_status_name(value);
    if (name != NULL) return mkString(name);
    char text[32];
    snprintf(text, sizeof text, "status %d", value);
    return mkString(text);
}

/* The limits that R's checks share with the library. */
SEXP fedorov_r_limits(void) {
    static const char *names[] = {"max_parameters", "frequency_tolerance", "iteration_cap", "matrix_tolerance"};
    SEXP limits = PROTECT(named_list(4, names));
    SET_VECTOR_ELT(limits, 0, ScalarInteger(FEDOROV_MAX_PARAMETERS));
    SET_VECTOR_ELT(limits, 1, ScalarReal(FEDOROV_FREQUENCY_TOLERANCE));
    SET_VECTOR_ELT(limits, 2, ScalarInteger(FEDOROV_ITERATION_CAP));
    SET_VECTOR_ELT(limits, 3, ScalarReal(FEDOROV_MATRIX_TOLERANCE));
    UNPROTECT(1);
    return limits;
}
