/* The .Call routine behind fedorov_candidates(): an R description of a model
 * (from fedorov_model()) and of its sampling in, the model library's
 * candidates out, as R arrays.
 *
 * The model and the candidate set are held by external pointers with
 * finalizers from the moment they exist, so an R error while the result is
 * built (an allocation, say) loses nothing; the library itself never calls
 * R, and every failure comes back as the library's status and message for R
 * to signal. */
#include <stdio.h>
#include <string.h>

#include <R.h>
#include <Rinternals.h>

#include "fedorov_model.h"
#include "r_fedorov.h"

/* Carries model descriptions from R lists to the model library and brings candidates, predictions
   or scenario matrices back as R objects. Each .Call routine creates a library model, wraps it in
   a handle, replays the lists onto it through build_model() and then asks the library for its
   result. The first status that isn't FEDOROV_OK ends the work and goes back as failure()'s list.
   Records are freed only by the finalizers, so a handle has to stay PROTECTed for as long as its
   record is in use. */
static void model_finalizer(SEXP pointer) {
    fedorov_model_free((fedorov_model *)R_ExternalPtrAddr(pointer));
    /* Leaves the handle with a NULL address, so it no longer refers to the freed record. */
    R_ClearExternalPtr(pointer);
}

static void model_candidates_finalizer(SEXP pointer) {
    fedorov_model_candidates_free((fedorov_model_candidates *)R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
}

/* Ties a library record to an R handle whose finalizer frees it. The handle comes back
   unprotected, so the caller must PROTECT it before anything else allocates; otherwise a
   collection could free the record while it is in use. TRUE has R run the finalizer at a normal
   exit of the session too. */
static SEXP owned(void *record, R_CFinalizer_t finalizer) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(record, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

/* The first element of list with that name, found by a linear search. The result still belongs to
   list and needs no PROTECT of its own while list is reachable, as the arguments of a .Call are. */
static SEXP field(SEXP list, const char *name) {
    SEXP names = getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < XLENGTH(list); i++)
        if (strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    /* A missing name gives R's NULL, not an error; build_model() and the others read the result
       without testing for it, so R has to supply every field. */
    return R_NilValue;
}

/* Whether two names are equal without regard to ASCII case, as the library
 * matches parameter names. */
static int same_name(const char *a, const char *b) {
    for (; *a && *b; a++, b++) {
        const int x = (*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : *a;
        const int y = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b;
        if (x != y) return 0;
    }
    /* The loop also stops when one name runs out, so both must end here: "ka" against "KA"
       compares two terminators and matches, while "ka" against "ka1" compares a terminator with
       '1' and doesn't. */
    return *a == *b;
}

/* The failure as R sees it: list(status, message). */
static SEXP failure(int status, const char *message) {
    SEXP out = PROTECT(allocVector(VECSXP, 2));
    SEXP names = PROTECT(allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, mkChar("status"));
    SET_STRING_ELT(names, 1, mkChar("message"));
    SET_VECTOR_ELT(out, 0, ScalarInteger(status));
    /* mkString() copies the text, so message may sit in a library record or in a caller's local
       buffer that goes away afterwards. */
    SET_VECTOR_ELT(out, 1, mkString(message));
    setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}

/* Builds the model of spec (the lists fedorov_model() makes, their types
 * checked in R): 0 or the failed call's status, its message on m. */
static int build_model(fedorov_model *m, SEXP spec) {
    /* Each later step runs only while status is FEDOROV_OK, so the first failure skips the rest
       and its message on m isn't overwritten by a later call. */
    SEXP s = field(spec, "structure");
    fedorov_model_structure structure;
    /* The six integers are read by position, so the R side must keep them in this order. */
    structure.compartments = INTEGER(s)[0];
    structure.input = INTEGER(s)[1];
    structure.elimination = INTEGER(s)[2];
    structure.lag = INTEGER(s)[3];
    structure.bioavailability = INTEGER(s)[4];
    structure.effect = INTEGER(s)[5];
    int status = fedorov_model_set_structure(m, &structure);
    if (status == FEDOROV_OK) status = fedorov_model_set_sigma_scale(m, asInteger(field(spec, "sigma_scale")));
    SEXP p = field(spec, "parameters");
    SEXP names = field(p, "name"), values = field(p, "value"), estimated = field(p, "estimated");
    /* The lists hold parallel columns: entry i of name, value and estimated describes one
       parameter, and the length of name sets the number of rows. The random effects, covariances
       and errors below follow the same pattern. */
    for (R_xlen_t i = 0; status == FEDOROV_OK && i < XLENGTH(names); i++)
        status =
            fedorov_model_set_parameter(m, CHAR(STRING_ELT(names, i)), REAL(values)[i], LOGICAL(estimated)[i]);
    SEXP r = field(spec, "random");
    names = field(r, "name");
    for (R_xlen_t i = 0; status == FEDOROV_OK && i < XLENGTH(names); i++)
        status = fedorov_model_set_random_effect(m, CHAR(STRING_ELT(names, i)), INTEGER(field(r, "form"))[i],
                                                 REAL(field(r, "variance"))[i], LOGICAL(field(r, "estimated"))[i]);
    SEXP c = field(spec, "covariance");
    names = field(c, "first");
    for (R_xlen_t i = 0; status == FEDOROV_OK && i < XLENGTH(names); i++)
        status =
            fedorov_model_set_covariance(m, CHAR(STRING_ELT(names, i)), CHAR(STRING_ELT(field(c, "second"), i)),
                                         REAL(field(c, "value"))[i], LOGICAL(field(c, "estimated"))[i]);
    SEXP e = field(spec, "errors");
    /* The library numbers responses from 1, so row 0 of the errors is response 1. */
    for (R_xlen_t i = 0; status == FEDOROV_OK && i < XLENGTH(field(e, "form")); i++)
        status = fedorov_model_set_error(m, (int)i + 1, INTEGER(field(e, "form"))[i], REAL(field(e, "a"))[i],
                                         LOGICAL(field(e, "a_estimated"))[i], REAL(field(e, "b"))[i],
                                         LOGICAL(field(e, "b_estimated"))[i]);
    SEXP arms = field(spec, "arms");
    for (R_xlen_t i = 0; status == FEDOROV_OK && i < XLENGTH(arms); i++) {
        SEXP arm = VECTOR_ELT(arms, i);
        SEXP time = field(arm, "time"), amount = field(arm, "amount"), duration = field(arm, "duration");
        const int n = (int)XLENGTH(time);
        /* R_alloc() memory lasts until the .Call ends and is reclaimed on an R error as well, so
           nothing frees it here. An arm without doses still gets room for one, which avoids a
           request for zero elements. */
        fedorov_dose *doses = (fedorov_dose *)R_alloc(n > 0 ? (size_t)n : 1, sizeof(fedorov_dose));
        for (int d = 0; d < n; d++) {
            doses[d].time = REAL(time)[d];
            doses[d].amount = REAL(amount)[d];
            doses[d].duration = REAL(duration)[d];
        }
        fedorov_arm a;
        /* The name points into R's own string, which lives as long as spec does. */
        a.name = CHAR(STRING_ELT(field(arm, "name"), 0));
        a.ndoses = n;
        a.doses = doses;
        a.interval = asReal(field(arm, "interval"));
        status = fedorov_model_add_arm(m, &a);
    }
    return status;
}

/* The sampling groups of fedorov_candidates() (their types checked in R),
 * pointing into groups' vectors, in R's transient memory. */
static const fedorov_sampling_group *sampling_groups(SEXP groups) {
    const int ngroups = (int)XLENGTH(groups);
    /* Lasts until the .Call returns, which covers the build that reads it; there is nothing for
       the caller to free. */
    fedorov_sampling_group *g =
        (fedorov_sampling_group *)R_alloc(ngroups > 0 ? (size_t)ngroups : 1, sizeof(fedorov_sampling_group));
    for (int i = 0; i < ngroups; i++) {
        SEXP group = VECTOR_ELT(groups, i);
        SEXP responses = field(group, "responses"), times = field(group, "times"),
             required = field(group, "required");
        g[i].nresponses = (int)XLENGTH(responses);
        g[i].responses = INTEGER(responses);
        g[i].ntimes = (int)XLENGTH(times);
        g[i].times = REAL(times);
        /* samples is a pair: the minimum first, then the maximum. */
        g[i].min_samples = INTEGER(field(group, "samples"))[0];
        g[i].max_samples = INTEGER(field(group, "samples"))[1];
        g[i].replicates = asLogical(field(group, "replicates"));
        g[i].min_spacing = asReal(field(group, "min_spacing"));
        g[i].nrequired = (int)XLENGTH(required);
        g[i].required = REAL(required);
    }
    return g;
}

/* Returns list(status, fisher, times, responses, arm, names, values, kinds), or failure()'s list.
   fisher is np x np x ncand; times and responses hold one vector per candidate, arm one integer
   per candidate, and the last three one entry per parameter. Every exit must pop exactly what has
   been PROTECTed up to that point. */
SEXP fedorov_r_model_candidates(SEXP spec, SEXP groups, SEXP fim, SEXP threads) {
    fedorov_model *m = NULL;
    /* Without a model there is no record to ask for a message, hence the fixed text. */
    if (fedorov_model_create(&m) != FEDOROV_OK) return failure(FEDOROV_OUT_OF_MEMORY, "out of memory");
    SEXP model_owner = PROTECT(owned(m, model_finalizer));
    int status = build_model(m, spec);
    if (status != FEDOROV_OK) {
        /* The message lives on m, so it is copied into the result before the handle loses its
           protection. */
        SEXP out = failure(status, fedorov_model_message(m));
        UNPROTECT(1);
        return out;
    }

    const int ngroups = (int)XLENGTH(groups);
    const fedorov_sampling_group *g = sampling_groups(groups);
    fedorov_model_candidate_options options;
    /* Sets every option to the library's starting values first; the two fields assigned below then
       replace theirs. */
    fedorov_model_candidate_options_init(&options);
    options.fim = asInteger(fim);
    options.threads = asInteger(threads);
    fedorov_model_candidates *c = NULL;
    if (fedorov_model_candidates_create(&c) != FEDOROV_OK) {
        UNPROTECT(1);
        return failure(FEDOROV_OUT_OF_MEMORY, "out of memory");
    }
    SEXP candidates_owner = PROTECT(owned(c, model_candidates_finalizer));
    status = fedorov_model_candidates_build(c, m, ngroups, g, &options);
    if (status != FEDOROV_OK) {
        SEXP out = failure(status, fedorov_model_candidates_message(c));
        UNPROTECT(2);
        return out;
    }

    const int ncand = fedorov_model_candidates_count(c), np = fedorov_model_candidates_npar(c);
    SEXP fisher = PROTECT(alloc3DArray(REALSXP, np, np, ncand));
    /* Symmetric matrices: the library's row-major layout is R's column-major. */
    memcpy(REAL(fisher), fedorov_model_candidates_fisher(c, 1), (size_t)ncand * np * np * sizeof(double));
    SEXP times = PROTECT(allocVector(VECSXP, ncand));
    SEXP responses = PROTECT(allocVector(VECSXP, ncand));
    SEXP arm = PROTECT(allocVector(INTSXP, ncand));
    /* The library counts candidates from 1 and R's C interface counts elements from 0, hence k for
       the former and k - 1 for the latter. */
    for (int k = 1; k <= ncand; k++) {
        const int n = fedorov_model_candidates_nsamples(c, k);
        SEXP t = allocVector(REALSXP, n);
        /* Stored in the protected list at once, because the allocation of r below could otherwise
           collect t. */
        SET_VECTOR_ELT(times, k - 1, t);
        memcpy(REAL(t), fedorov_model_candidates_times(c, k), (size_t)n * sizeof(double));
        SEXP r = allocVector(INTSXP, n);
        SET_VECTOR_ELT(responses, k - 1, r);
        memcpy(INTEGER(r), fedorov_model_candidates_responses(c, k), (size_t)n * sizeof(int));
        INTEGER(arm)[k - 1] = fedorov_model_candidates_arm(c, k);
    }
    SEXP names = PROTECT(allocVector(STRSXP, np));
    SEXP values = PROTECT(allocVector(REALSXP, np));
    SEXP kinds = PROTECT(allocVector(INTSXP, np));
    for (int i = 0; i < np; i++) {
        /* Parameters, unlike candidates, are numbered from 0 in the library. */
        SET_STRING_ELT(names, i, mkChar(fedorov_model_parameter_name(m, i)));
        REAL(values)[i] = fedorov_model_parameter_value(m, i);
        INTEGER(kinds)[i] = fedorov_model_parameter_kind(m, i);
    }
    /* The order must match the slots filled below, since keys[i] names element i. */
    const char *keys[] = {"status", "fisher", "times", "responses", "arm", "names", "values", "kinds"};
    SEXP out = PROTECT(allocVector(VECSXP, 8));
    SEXP out_names = PROTECT(allocVector(STRSXP, 8));
    SET_VECTOR_ELT(out, 0, ScalarInteger(FEDOROV_OK));
    SET_VECTOR_ELT(out, 1, fisher);
    SET_VECTOR_ELT(out, 2, times);
    SET_VECTOR_ELT(out, 3, responses);
    SET_VECTOR_ELT(out, 4, arm);
    SET_VECTOR_ELT(out, 5, names);
    SET_VECTOR_ELT(out, 6, values);
    SET_VECTOR_ELT(out, 7, kinds);
    for (int i = 0; i < 8; i++) SET_STRING_ELT(out_names, i, mkChar(keys[i]));
    setAttrib(out, R_NamesSymbol, out_names);
    /* Two handles, fisher, times, responses, arm, names, values, kinds, out and out_names make
       eleven. */
    UNPROTECT(11);
    (void)model_owner;
    (void)candidates_owner;
    return out;
}

/* The prediction of response (1-based) for arm at times, for the typical
 * subject or for individual parameters (NULL: typical). */
SEXP fedorov_r_model_predict(SEXP spec, SEXP arm, SEXP response, SEXP individual, SEXP times) {
    fedorov_model *m = NULL;
    if (fedorov_model_create(&m) != FEDOROV_OK) return failure(FEDOROV_OUT_OF_MEMORY, "out of memory");
    SEXP model_owner = PROTECT(owned(m, model_finalizer));
    int status = build_model(m, spec);
    /* Allocated even if the model failed to build, so that both outcomes leave two objects to
       unprotect. */
    SEXP values = PROTECT(allocVector(REALSXP, XLENGTH(times)));
    if (status == FEDOROV_OK)
        status = fedorov_model_predict(m, asInteger(arm), asInteger(response),
                                       isNull(individual) ? NULL : REAL(individual), (int)XLENGTH(times),
                                       REAL(times), REAL(values));
    /* Success gives a bare numeric vector and failure a list, so the R caller tells them apart by
       type. After a failed build the prediction was skipped, and the message is the build's. */
    SEXP out = status == FEDOROV_OK ? values : failure(status, fedorov_model_message(m));
    UNPROTECT(2);
    (void)model_owner;
    return out;
}

/* The candidates of fedorov_candidates() under draws scenarios of the model's
 * values drawn from prior with seed (fedorov_model_draw_scenarios): prior
 * NULL for the model's own random effects, or list(name, form, covariance),
 * checked in R. Returns list(status, fisher: one p x p x ncand array per
 * scenario, values: a draws x nvalues matrix, value_names) or the failure. */
SEXP fedorov_r_model_scenarios(SEXP spec, SEXP groups, SEXP fim, SEXP threads, SEXP prior, SEXP draws, SEXP seed) {
    fedorov_model *m = NULL;
    if (fedorov_model_create(&m) != FEDOROV_OK) return failure(FEDOROV_OUT_OF_MEMORY, "out of memory");
    SEXP model_owner = PROTECT(owned(m, model_finalizer));
    int status = build_model(m, spec);
    if (status != FEDOROV_OK) {
        SEXP out = failure(status, fedorov_model_message(m));
        UNPROTECT(1);
        return out;
    }
    /* Filled only when a prior is given; otherwise the draw below gets NULL and never reads it. */
    fedorov_model_prior given;
    if (!isNull(prior)) {
        SEXP names = field(prior, "name");
        given.n = (int)XLENGTH(names);
        int *parameters = (int *)R_alloc(given.n > 0 ? (size_t)given.n : 1, sizeof(int));
        for (int i = 0; i < given.n; i++) {
            /* Stays -1 if the name matches no structural parameter, and is passed on to the
               library like that. Otherwise it becomes the parameter's 0-based index. */
            parameters[i] = -1;
            for (int k = 0; k < fedorov_model_nstructural(m); k++)
                if (same_name(CHAR(STRING_ELT(names, i)), fedorov_model_structural_name(m, k))) parameters[i] = k;
        }
        given.parameters = parameters;
        given.forms = INTEGER(field(prior, "form"));
        given.covariance = REAL(field(prior, "covariance"));
    }
    const int count = asInteger(draws), nvalues = fedorov_model_nvalues(m);
    SEXP values = PROTECT(allocMatrix(REALSXP, count, nvalues));
    /* One scenario per row, each row contiguous, so that a row can be handed straight to
       fedorov_model_set_values() later. */
    double *drawn = (double *)R_alloc((size_t)count * (size_t)nvalues, sizeof(double));
    /* The seed arrives as an R double, which holds whole numbers exactly up to 2^53; the cast
       drops any fraction and needs a finite value that isn't negative. */
    status = fedorov_model_draw_scenarios(m, isNull(prior) ? NULL : &given, count,
                                          (unsigned long long)asReal(seed), drawn);
    if (status != FEDOROV_OK) {
        SEXP out = failure(status, fedorov_model_message(m));
        UNPROTECT(2);
        return out;
    }
    /* Transposes the row-major draws into R's column-major matrix. With count = 3 and nvalues = 2,
       value 1 of scenario 1 moves from drawn[3] to element 1 + 1 * 3 = 4. */
    for (int s = 0; s < count; s++)
        for (int i = 0; i < nvalues; i++) REAL(values)[s + (size_t)i * count] = drawn[(size_t)s * nvalues + i];

    fedorov_model_candidate_options options;
    fedorov_model_candidate_options_init(&options);
    options.fim = asInteger(fim);
    options.threads = asInteger(threads);
    fedorov_model_candidates *c = NULL;
    if (fedorov_model_candidates_create(&c) != FEDOROV_OK) {
        UNPROTECT(2);
        return failure(FEDOROV_OUT_OF_MEMORY, "out of memory");
    }
    SEXP candidates_owner = PROTECT(owned(c, model_candidates_finalizer));
    /* The candidates are built once, with the model's own values, before any scenario's values are
       set. All scenarios share this set, so slice k of every fisher array is the same candidate. */
    status = fedorov_model_candidates_build(c, m, (int)XLENGTH(groups), sampling_groups(groups), &options);
    if (status != FEDOROV_OK) {
        SEXP out = failure(status, fedorov_model_candidates_message(c));
        UNPROTECT(3);
        return out;
    }
    const int ncand = fedorov_model_candidates_count(c), np = fedorov_model_candidates_npar(c);
    SEXP fisher = PROTECT(allocVector(VECSXP, count));
    for (int s = 0; s < count; s++) {
        SEXP scenario = alloc3DArray(REALSXP, np, np, ncand);
        /* Storing the array in the protected list keeps it alive through the computation that
           writes into it. */
        SET_VECTOR_ELT(fisher, s, scenario);
        /* Row s of the draws replaces the model's values, so this has to come before the matrices
           are computed. */
        status = fedorov_model_set_values(m, drawn + (size_t)s * nvalues);
        if (status != FEDOROV_OK) {
            SEXP out = failure(status, fedorov_model_message(m));
            /* The two handles, values and fisher are protected by now. */
            UNPROTECT(4);
            return out;
        }
        /* Symmetric matrices: the library's row-major layout is R's column-major. */
        status = fedorov_model_candidates_compute(c, m, options.threads, REAL(scenario));
        if (status != FEDOROV_OK) {
            /* Built before the handles are released, since it quotes the record's message. The
               scenario is counted from 1 for the reader: s = 1 of five gives "scenario 2 of 5:
               ...". snprintf() cuts a longer text to fit the buffer. */
            char message[1024];
            snprintf(message, sizeof message, "scenario %d of %d: %s", s + 1, count,
                     fedorov_model_candidates_message(c));
            SEXP out = failure(status, message);
            UNPROTECT(4);
            return out;
        }
    }
    SEXP value_names = PROTECT(allocVector(STRSXP, nvalues));
    /* In the order of the columns of values, so that R can label them. */
    for (int i = 0; i < nvalues; i++) SET_STRING_ELT(value_names, i, mkChar(fedorov_model_value_name(m, i)));
    const char *keys[] = {"status", "fisher", "values", "value_names"};
    SEXP out = PROTECT(allocVector(VECSXP, 4));
    SEXP out_names = PROTECT(allocVector(STRSXP, 4));
    SET_VECTOR_ELT(out, 0, ScalarInteger(FEDOROV_OK));
    SET_VECTOR_ELT(out, 1, fisher);
    SET_VECTOR_ELT(out, 2, values);
    SET_VECTOR_ELT(out, 3, value_names);
    for (int i = 0; i < 4; i++) SET_STRING_ELT(out_names, i, mkChar(keys[i]));
    setAttrib(out, R_NamesSymbol, out_names);
    /* The four above plus value_names, out and out_names. */
    UNPROTECT(7);
    (void)model_owner;
    (void)candidates_owner;
    return out;
}
