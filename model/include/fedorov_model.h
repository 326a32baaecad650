/*
 * fedorov_model.h -- population Fisher matrices of pharmacometric models, and
 * the candidate protocols they give the design engine (fedorov.h).
 *
 * The model library computes, for a pharmacokinetic (PK) model with an
 * optional effect (PD) model, the population Fisher information matrix of one
 * subject for every candidate protocol of a design space (a dose arm and a set
 * of sampling times), by the first-order (FO) approximation, and hands the
 * candidates to the engine from memory. It is valid C99 and C++.
 *
 * The road of a design, in C:
 *
 *   fedorov_model *m;                           model: structure, values,
 *   fedorov_model_create(&m);                   variability, residual error,
 *   fedorov_model_set_structure(m, &s);         dose arms
 *   fedorov_model_set_parameter(m, "CL", 2.0, 1); ...
 *   fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, 0.09, 1); ...
 *   fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED, 0.01, 1, 0.01, 1);
 *   fedorov_model_add_arm(m, &arm);
 *   fedorov_model_candidates *c;                candidates: every set of
 *   fedorov_model_candidates_create(&c);        sampling times of the groups,
 *   fedorov_model_candidates_build(c, m, 1, &group, NULL);   for every arm
 *   fedorov_model_candidates_optimise(c, N, &options, &design);  engine run
 *
 * Conventions
 *   - Statuses are the FEDOROV_* codes of fedorov.h. Every function that can
 *     fail returns one; on a failure it leaves its outputs as they were, keeps
 *     nothing it built, and records one message that names the field, the
 *     value and what to try. The message is kept on the object the call acts
 *     on: fedorov_model_message(m) for the model's operations,
 *     fedorov_model_candidates_message(c) for the candidates'; a successful
 *     call empties it. The library never writes to a stream, never ends the
 *     process, and lets no exception out.
 *   - Numbers of things are 1-based: arms, responses, sampling groups and
 *     candidates (as the engine numbers candidates). Positions in arrays (a
 *     parameter's index in the Fisher matrix, a value's index) are 0-based.
 *   - Matrices are full p x p arrays of doubles, row-major, exactly symmetric.
 *   - A model or a candidate set is changed by one thread at a time. Reading
 *     operations (the const ones) may run on several threads at once, and
 *     fedorov_model_candidates_build only reads its model.
 *   - Results are the same bit for bit for every thread count, build type and
 *     CPU.
 *
 * The model
 *   Structural model: linear 1-, 2- or 3-compartment disposition (central
 *   volume V, elimination CL or rate constant KE, intercompartmental
 *   clearances Q2, Q3 and peripheral volumes V2, V3), fed by IV bolus,
 *   zero-order infusion (each dose with its duration) or first-order
 *   absorption (rate ka, optional lag time tlag and bioavailability F). Doses
 *   add up (superposition); an arm may instead be at steady state on a regular
 *   regimen. Response 1 ("C") is the central concentration, amount / V.
 *   Effect model (optional), response 2 ("E"), driven by C:
 *     linear        E = E0 + slope C
 *     Emax          E = E0 + Emax C / (EC50 + C)
 *     sigmoid Emax  E = E0 + Emax C^gamma / (EC50^gamma + C^gamma)
 *     Imax          E = E0 (1 - Imax C / (IC50 + C))
 *     sigmoid Imax  E = E0 (1 - Imax C^gamma / (IC50^gamma + C^gamma))
 *   Closed forms with exact derivatives: sums of exponentials whose
 *   coefficients come from the disposition's eigenvalues, differentiated to
 *   second order in forward mode (no finite differences). The eigenvalues of a
 *   disposition with positive Q2, Q3 are distinct (they interlace with the
 *   peripheral rate constants Q2/V2, Q3/V3); where the absorption rate ka
 *   meets one of them, the difference of two exponentials over the difference
 *   of their rates is evaluated by its limit form, t e^(-c t) sinh(h t)/(h t)
 *   with c the mean and h the half difference of the rates, when |h| t is
 *   below 1/8, so that ka = KE loses no precision.
 *   A dose given at time t_d (plus tlag for first-order absorption) acts on
 *   samples at times t > t_d: a sample at a dose time is taken before it.
 *
 * Parameters, in this fixed order (those that the structure has):
 *   ka, CL | KE, V, Q2, V2, Q3, V3, tlag, F, E0, Emax | Imax, EC50 | IC50,
 *   gamma, slope
 *   Names are matched without regard to case ("KA" is ka). CL, KE, V, Q2,
 *   V2, Q3, V3, ka, F, EC50, IC50, gamma and Imax must be positive, tlag not
 *   negative; E0, Emax and slope may take any finite value.
 *
 * Variability: a random effect eta ~ N(0, Omega) on any subset of the
 * parameters, each of the form exponential (P_i = P exp(eta)), proportional
 * (P (1 + eta)) or additive (P + eta); Omega diagonal or with covariances.
 * Under the FO approximation the exponential and proportional forms give the
 * same matrices (both have dP/deta = P at eta = 0).
 *
 * Residual error, per response, with f the prediction:
 *   additive        var = a
 *   proportional    var = b f^2
 *   combined        var = a + b f^2           (the default: variances add)
 *   combined_sd     sd  = sqrt(a) + sqrt(b) f (standard deviations add)
 *   exponential     log y = log f + eps, var(eps) = a (the log scale)
 * written with a and b the variances; with FEDOROV_SIGMA_SD the parameters are
 * the standard deviations sa, sb instead (var = sa^2, sb^2 f^2, sa^2 + sb^2
 * f^2, sd = sa + sb f, ...). The scale is the model's, variance by default.
 *
 * The Fisher matrix of one subject (FO). With, at the subject's samples, m
 * the prediction at eta = 0, J = dm/dtheta, H = dm/deta, R the diagonal of
 * residual variances (at eta = 0) and V = H Omega H' + R:
 *   reduced (block-diagonal, the default):
 *     fixed effects      J' V^-1 J
 *     variances          1/2 tr(V^-1 dV/da V^-1 dV/db)   (Omega and Sigma)
 *     between the two    0
 *   full: over every parameter J' V^-1 J + 1/2 tr(V^-1 dV/da V^-1 dV/db),
 *     with dV/dtheta taken through H and R (second derivatives of m).
 * Its rows, the estimated parameters in this order:
 *   1. the estimated fixed effects, in the parameter order above;
 *   2. the estimated Omega variances, in the parameter order of their
 *      random effects; then the estimated covariances, by the packed lower
 *      triangle of Omega (pairs (j, i), i < j, by j then i);
 *   3. the estimated sigmas, response after response, a before b.
 * Names: the parameter's own ("CL"), "omega2_CL", "omega_CL_V" (the earlier
 * parameter first), "sigma2_add" and "sigma2_prop" ("sigma_add", "sigma_prop"
 * with FEDOROV_SIGMA_SD; "sigma2_exp" / "sigma_exp" for the exponential
 * error), with "_C" or "_E" after a sigma's name when the model has an effect.
 */
#ifndef FEDOROV_MODEL_H
#define FEDOROV_MODEL_H

#include <stddef.h>

#include "fedorov.h"

#if defined(__GNUC__) || defined(__clang__)
#define FEDOROV_MODEL_API __attribute__((visibility("default")))
#else
#define FEDOROV_MODEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Choices
 * ------------------------------------------------------------------------- */
#define FEDOROV_INPUT_BOLUS 1       /* IV bolus into the central compartment */
#define FEDOROV_INPUT_INFUSION 2    /* zero-order: each dose over its duration */
#define FEDOROV_INPUT_FIRST_ORDER 3 /* first-order absorption, rate ka */

#define FEDOROV_ELIMINATION_CL 0 /* clearance CL: KE = CL / V (default) */
#define FEDOROV_ELIMINATION_KE 1 /* elimination rate constant KE */

#define FEDOROV_EFFECT_NONE 0 /* PK alone: one response */
#define FEDOROV_EFFECT_LINEAR 1
#define FEDOROV_EFFECT_EMAX 2
#define FEDOROV_EFFECT_SIGMOID_EMAX 3
#define FEDOROV_EFFECT_IMAX 4
#define FEDOROV_EFFECT_SIGMOID_IMAX 5

#define FEDOROV_IIV_NONE 0         /* no random effect */
#define FEDOROV_IIV_EXPONENTIAL 1  /* P exp(eta) */
#define FEDOROV_IIV_PROPORTIONAL 2 /* P (1 + eta) */
#define FEDOROV_IIV_ADDITIVE 3     /* P + eta */

#define FEDOROV_ERROR_ADDITIVE 1
#define FEDOROV_ERROR_PROPORTIONAL 2
#define FEDOROV_ERROR_COMBINED 3    /* variance-sum: var = a + b f^2 */
#define FEDOROV_ERROR_COMBINED_SD 4 /* sd-sum: sd = sqrt(a) + sqrt(b) f */
#define FEDOROV_ERROR_EXPONENTIAL 5 /* additive on the log scale */

#define FEDOROV_SIGMA_VARIANCE 0 /* sigmas are variances (default) */
#define FEDOROV_SIGMA_SD 1       /* sigmas are standard deviations */

#define FEDOROV_FIM_REDUCED 0 /* block-diagonal FO matrix (default) */
#define FEDOROV_FIM_FULL 1    /* full FO matrix */

/* Kinds of a model value (fedorov_model_value_kind). */
#define FEDOROV_VALUE_FIXED_EFFECT 1 /* a parameter's typical value */
#define FEDOROV_VALUE_OMEGA 2        /* a variance of Omega */
#define FEDOROV_VALUE_COVARIANCE 3   /* a covariance of Omega */
#define FEDOROV_VALUE_SIGMA 4        /* a residual-error parameter */

/* ---------------------------------------------------------------------------
 * The model
 * ------------------------------------------------------------------------- */
typedef struct fedorov_model fedorov_model;

typedef struct fedorov_model_structure {
    int compartments;    /* 1, 2 or 3 */
    int input;           /* FEDOROV_INPUT_* */
    int elimination;     /* FEDOROV_ELIMINATION_CL or _KE */
    int lag;             /* 1: a lag time tlag (first-order input only) */
    int bioavailability; /* 1: a bioavailability F (first-order input only) */
    int effect;          /* FEDOROV_EFFECT_* */
} fedorov_model_structure;

/* One dose of an arm: amount at time; duration > 0 for an infusion (the
 * infusion model requires it), 0 otherwise. */
typedef struct fedorov_dose {
    double time;
    double amount;
    double duration;
} fedorov_dose;

/* A dose arm: ndoses doses (at least 1, any order), or, with interval > 0, a
 * steady state on doses[0] repeated every interval (ndoses must then be 1;
 * its time fixes the phase: a dose at doses[0].time + k interval for every
 * integer k, the regimen going on through the sampling). name may be NULL
 * (then "arm <number>"). The library copies what it needs. */
typedef struct fedorov_arm {
    const char *name;
    int ndoses;
    const fedorov_dose *doses;
    double interval;
} fedorov_arm;

/* Creates an empty model. Returns FEDOROV_OK, FEDOROV_BAD_ARGUMENT (out NULL)
 * or FEDOROV_OUT_OF_MEMORY; *out is NULL on a failure. Release it with
 * fedorov_model_free. */
FEDOROV_MODEL_API int fedorov_model_create(fedorov_model **out);

/* Releases the model. NULL is a no-op. */
FEDOROV_MODEL_API void fedorov_model_free(fedorov_model *m);

/* The message of the last failed call on m ("" after a successful one, and
 * for NULL). It is valid until the next call on m. */
FEDOROV_MODEL_API const char *fedorov_model_message(const fedorov_model *m);

/* Sets the structure and forgets every value, random effect, residual error
 * and arm set before. Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT (a field out
 * of range; a lag or a bioavailability without first-order input). */
FEDOROV_MODEL_API int fedorov_model_set_structure(fedorov_model *m, const fedorov_model_structure *s);

/* Gives the parameter name (one of the structure's) its typical value, to be
 * estimated (estimated = 1) or known (0: fixed, not in the Fisher matrix).
 * Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT (an unknown name, a value out of
 * its domain, no structure set). */
FEDOROV_MODEL_API int fedorov_model_set_parameter(fedorov_model *m, const char *name, double value, int estimated);

/* Gives the parameter name a random effect of the form FEDOROV_IIV_* with
 * the variance of eta (positive), estimated or fixed; FEDOROV_IIV_NONE
 * removes it with its covariances. Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT. */
FEDOROV_MODEL_API int fedorov_model_set_random_effect(fedorov_model *m, const char *name, int form,
                                                      double variance, int estimated);

/* Sets the covariance of the random effects of two parameters, estimated or
 * fixed (a fixed 0 removes it). Both must have a random effect. Returns
 * FEDOROV_OK or FEDOROV_BAD_ARGUMENT. */
FEDOROV_MODEL_API int fedorov_model_set_covariance(fedorov_model *m, const char *name1, const char *name2,
                                                   double covariance, int estimated);

/* Sets the random effects of n parameters at once from their Omega, an n x n
 * row-major matrix: forms (n FEDOROV_IIV_* values; NULL: every one
 * exponential), the variances on the diagonal, the covariances off it;
 * estimated (n x n flags; NULL: every variance and every nonzero covariance
 * estimated); a zero covariance not estimated is absent. Omega must be
 * exactly symmetric, and positive definite. Random effects of parameters not
 * named are removed. Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT, the message
 * naming the entry. */
FEDOROV_MODEL_API int fedorov_model_set_omega(fedorov_model *m, int n, const char *const *names, const int *forms,
                                              const double *omega, const int *estimated);

/* The residual error of response (1: C; 2: E) in the form FEDOROV_ERROR_*,
 * with a (the additive part; also the exponential error's) and b (the
 * proportional part), each estimated or fixed; a part the form does not have
 * is ignored. A part of a combined error may be 0 (not both; not with
 * FEDOROV_ERROR_COMBINED_SD on the variance scale, whose derivatives divide
 * by the parts' square roots); every other part must be positive. Every
 * response needs one. Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT. */
FEDOROV_MODEL_API int fedorov_model_set_error(fedorov_model *m, int response, int form, double a, int a_estimated,
                                              double b, int b_estimated);

/* The scale of the sigmas: FEDOROV_SIGMA_VARIANCE (default) or
 * FEDOROV_SIGMA_SD. The values already set are taken on the new scale as
 * they are (not converted). Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT. */
FEDOROV_MODEL_API int fedorov_model_set_sigma_scale(fedorov_model *m, int scale);

/* Adds a dose arm (numbered from 1 in the order added). Returns FEDOROV_OK,
 * FEDOROV_BAD_ARGUMENT (no dose, a time or amount not finite, an amount not
 * positive, a duration not positive for an infusion or nonzero otherwise, a
 * steady state with several doses or an infusion longer than the interval)
 * or FEDOROV_OUT_OF_MEMORY. */
FEDOROV_MODEL_API int fedorov_model_add_arm(fedorov_model *m, const fedorov_arm *arm);

/* Checks the whole model: a structure, a value for every parameter, at least
 * one estimated value, a residual error for every response, at least one arm,
 * Omega positive definite, no random effect that has no effect (exponential
 * on a parameter of value 0). Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT. The
 * operations below that need a whole model run the same check. */
FEDOROV_MODEL_API int fedorov_model_check(fedorov_model *m);

/* Makes a copy of m (structure, values, variability, errors, arms) in *out.
 * Returns FEDOROV_OK, FEDOROV_BAD_ARGUMENT or FEDOROV_OUT_OF_MEMORY. */
FEDOROV_MODEL_API int fedorov_model_copy(const fedorov_model *m, fedorov_model **out);

/* ---------------------------------------------------------------------------
 * The model's values and the Fisher matrix's parameters
 *
 * The values: every parameter's typical value (the parameter order above),
 * then the Omega variances and covariances present (the Fisher order), then
 * the sigmas (response after response, a before b); estimated or not. The
 * Fisher matrix's parameters are the estimated ones among them, in the same
 * order. Indices are 0-based; an index out of range gives 0, NULL or NAN.
 * ------------------------------------------------------------------------- */
FEDOROV_MODEL_API int fedorov_model_nvalues(const fedorov_model *m);
FEDOROV_MODEL_API const char *fedorov_model_value_name(const fedorov_model *m, int index);
FEDOROV_MODEL_API double fedorov_model_value(const fedorov_model *m, int index);
FEDOROV_MODEL_API int fedorov_model_value_estimated(const fedorov_model *m, int index);
FEDOROV_MODEL_API int fedorov_model_value_kind(const fedorov_model *m, int index); /* FEDOROV_VALUE_* */

/* Writes the nvalues values to values. Returns FEDOROV_OK or
 * FEDOROV_BAD_ARGUMENT (a NULL pointer). */
FEDOROV_MODEL_API int fedorov_model_get_values(const fedorov_model *m, double *values);

/* Replaces every value by values[0 .. nvalues-1] (the structure, the
 * estimated flags, the errors' forms and the arms stay): for instance one
 * scenario of a prior. Each value is checked as by its setter, and the whole
 * model as by fedorov_model_check; on a failure nothing changes. Returns
 * FEDOROV_OK or FEDOROV_BAD_ARGUMENT. */
FEDOROV_MODEL_API int fedorov_model_set_values(fedorov_model *m, const double *values);

/* p, the order of the Fisher matrix (the estimated values). */
FEDOROV_MODEL_API int fedorov_model_npar(const fedorov_model *m);
/* The name, the value and the kind of row index of the Fisher matrix. */
FEDOROV_MODEL_API const char *fedorov_model_parameter_name(const fedorov_model *m, int index);
FEDOROV_MODEL_API double fedorov_model_parameter_value(const fedorov_model *m, int index);
FEDOROV_MODEL_API int fedorov_model_parameter_kind(const fedorov_model *m, int index);

/* The responses (1 or 2) and their names ("C", "E"); the arms and their
 * names. */
FEDOROV_MODEL_API int fedorov_model_nresponses(const fedorov_model *m);
FEDOROV_MODEL_API const char *fedorov_model_response_name(const fedorov_model *m, int response);
FEDOROV_MODEL_API int fedorov_model_narms(const fedorov_model *m);
FEDOROV_MODEL_API const char *fedorov_model_arm_name(const fedorov_model *m, int arm);
/* 1 when the sigmas are standard deviations, 0 when variances. */
FEDOROV_MODEL_API int fedorov_model_sigma_scale(const fedorov_model *m);

/* ---------------------------------------------------------------------------
 * Predictions
 *
 * The structural parameters are the parameters of the order above, every one
 * (estimated or not); a subject's individual parameters are their values for
 * that subject.
 * ------------------------------------------------------------------------- */
FEDOROV_MODEL_API int fedorov_model_nstructural(const fedorov_model *m);
FEDOROV_MODEL_API const char *fedorov_model_structural_name(const fedorov_model *m, int index);

/* The random effects: their number q and the structural index (0-based) of
 * the parameter each acts on, in the order of Omega's rows. */
FEDOROV_MODEL_API int fedorov_model_nrandom(const fedorov_model *m);
FEDOROV_MODEL_API int fedorov_model_random_parameter(const fedorov_model *m, int index);

/* The model's Omega over its q random effects, q x q row-major, into omega.
 * Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT. */
FEDOROV_MODEL_API int fedorov_model_omega(const fedorov_model *m, double *omega);

/* A subject's individual parameters (nstructural values) for its random
 * effects eta (q values; NULL: all 0, the typical subject), by each random
 * effect's form. Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT (a NULL output, an
 * eta not finite). */
FEDOROV_MODEL_API int fedorov_model_individual(fedorov_model *m, const double *eta, double *individual);

/* The prediction of response (1: C, 2: E) for arm at ntimes times (any finite
 * times, any order), into out: with individual NULL the typical subject's,
 * else the subject's of those individual parameters (nstructural values,
 * checked as the setters check the parameters). Returns FEDOROV_OK or
 * FEDOROV_BAD_ARGUMENT (a whole model is needed). */
FEDOROV_MODEL_API int fedorov_model_predict(fedorov_model *m, int arm, int response, const double *individual,
                                            int ntimes, const double *times, double *out);

/* ---------------------------------------------------------------------------
 * Scenarios drawn from a prior
 *
 * A robust (ED) design averages over scenarios of the model's values. The
 * prior is on typical values: eta ~ N(0, Omega_prior) over n of the
 * structural parameters, scenario s giving each of them P exp(eta),
 * P (1 + eta) or P + eta by its form, P the model's value; every other value
 * (the parameters without a prior, Omega, the sigmas) stays the model's.
 * eta = L z with L the Cholesky factor of Omega_prior and z standard normal,
 * each deviate by the Box-Muller transform (its cosine branch) of two
 * uniforms (u + 1/2) 2^-53 in (0, 1), u the top 53 bits of the next output
 * of the 64-bit Mersenne twister (mt19937-64) seeded with seed; z's entries
 * in order, scenario after scenario. The same seed draws the same scenarios
 * bit for bit on every machine.
 * ------------------------------------------------------------------------- */
typedef struct fedorov_model_prior {
    int n;                    /* parameters with a prior: 1 or more */
    const int *parameters;    /* their structural indices (0-based), distinct */
    const int *forms;         /* FEDOROV_IIV_EXPONENTIAL, _PROPORTIONAL or
                                 _ADDITIVE, one per parameter */
    const double *covariance; /* Omega_prior: n x n row-major, finite, exactly
                                 symmetric, positive definite */
} fedorov_model_prior;

/* Draws count scenarios of m's values from prior with seed into values:
 * count x nvalues doubles, scenario after scenario, each in the order of
 * fedorov_model_get_values and ready for fedorov_model_set_values (and then
 * fedorov_model_candidates_compute). prior NULL: the model's own random
 * effects, its Omega and their forms, so that scenario s's typical values are
 * those of a subject drawn from the population. Returns FEDOROV_OK, or
 * FEDOROV_BAD_ARGUMENT (m fails fedorov_model_check; count < 1; values NULL;
 * count x nvalues beyond the memory a size_t addresses; prior NULL and m
 * without random effects; n < 1, a NULL array, an index out of range or
 * repeated, a form not one of the three, a covariance not finite, not
 * symmetric or not positive definite; a scenario whose value leaves its
 * parameter's domain, an additive or proportional form making a positive
 * parameter negative, say: the message names the scenario, the value and
 * what to try) or FEDOROV_OUT_OF_MEMORY. The message is on m; on a failure
 * values is left as it was. */
FEDOROV_MODEL_API int fedorov_model_draw_scenarios(fedorov_model *m, const fedorov_model_prior *prior, int count,
                                                   unsigned long long seed, double *values);

/* ---------------------------------------------------------------------------
 * Candidates
 *
 * A sampling group: a grid of times, from which each candidate takes between
 * min_samples and max_samples times (a set; with replicates a multiset: a
 * time may be taken again), measuring each of the group's responses at each
 * time taken. Every required time is among them; two different times taken
 * are at least min_spacing apart. A candidate is an arm and one choice per
 * group: every combination, for every arm.
 *
 * Order: arm after arm; within an arm, the first group's choice varies
 * slowest; within a group, by number of times, then lexicographically by grid
 * position. A candidate's samples: group after group, response after response
 * (the group's order), time after time.
 * ------------------------------------------------------------------------- */
typedef struct fedorov_sampling_group {
    int nresponses;       /* responses measured at each time taken */
    const int *responses; /* their numbers (1: C, 2: E), distinct */
    int ntimes;           /* the grid: at least 1 time */
    const double *times;  /* strictly increasing, finite */
    int min_samples;      /* times taken per candidate: from 1 ... */
    int max_samples;      /* ... to this (at most ntimes without replicates) */
    int replicates;       /* 1: a grid time may be taken more than once */
    double min_spacing;   /* 0 or more: least gap between distinct times */
    int nrequired;        /* times every candidate takes (grid times) */
    const double *required;
} fedorov_sampling_group;

typedef struct fedorov_model_candidate_options {
    int fim;             /* FEDOROV_FIM_REDUCED (0) or FEDOROV_FIM_FULL */
    int threads;         /* 0: the machine's cores, at most 8, or
                            FEDOROV_THREADS (1 .. 256) when set; 1: no
                            thread is created. Outputs are the same for
                            every count */
    double memory_limit; /* bytes the candidates may take; 0: half the
                            physical memory */
} fedorov_model_candidate_options;

typedef struct fedorov_model_candidates fedorov_model_candidates;

/* Sets every option to its default (zero). */
FEDOROV_MODEL_API void fedorov_model_candidate_options_init(fedorov_model_candidate_options *options);

/* Creates an empty candidate set. Returns FEDOROV_OK, FEDOROV_BAD_ARGUMENT
 * (out NULL) or FEDOROV_OUT_OF_MEMORY. Release it with
 * fedorov_model_candidates_free. */
FEDOROV_MODEL_API int fedorov_model_candidates_create(fedorov_model_candidates **out);
FEDOROV_MODEL_API void fedorov_model_candidates_free(fedorov_model_candidates *c);

/* The message of the last failed call on c ("" after a success). */
FEDOROV_MODEL_API const char *fedorov_model_candidates_message(const fedorov_model_candidates *c);

/* Counts the candidates of the groups for m's arms and the bytes that
 * building them, and then handing them to the engine, would take, without
 * building anything; checks everything build checks except the memory and
 * the values at the grid times. Returns FEDOROV_OK or FEDOROV_BAD_ARGUMENT;
 * a count beyond 2^63 - 1 gives INT64_MAX-like saturation (LLONG_MAX). */
FEDOROV_MODEL_API int fedorov_model_candidates_size(fedorov_model_candidates *c, const fedorov_model *m,
                                                    int ngroups, const fedorov_sampling_group *groups,
                                                    const fedorov_model_candidate_options *options,
                                                    long long *count, double *bytes);

/* Builds the candidates of the groups for every arm of m (options NULL:
 * every default), replacing what c held: their labels and the Fisher matrix
 * of one subject for each. The count and the memory are known before
 * anything is built: past the memory limit, or past 2^31 - 1 candidates, the
 * call refuses, naming the count and what to change. The per-time quantities
 * (prediction, derivatives, residual variance) are computed once per arm and
 * grid time; the candidates are then split over threads in fixed blocks.
 * Returns FEDOROV_OK, or, with c empty, FEDOROV_BAD_ARGUMENT (the model fails
 * fedorov_model_check; a group with no response, a response the model does
 * not have, an empty or unsorted grid, a sample count out of range, a
 * required time not on the grid, a constraint no set of times meets; an arm
 * whose doses all come after every grid time; an estimated sigma of a
 * response no group samples; a residual variance that is not positive, or a
 * prediction that is not positive under an exponential error, at a grid time;
 * a Fisher matrix that is not finite; too many candidates) or
 * FEDOROV_OUT_OF_MEMORY. */
FEDOROV_MODEL_API int fedorov_model_candidates_build(fedorov_model_candidates *c, const fedorov_model *m,
                                                     int ngroups, const fedorov_sampling_group *groups,
                                                     const fedorov_model_candidate_options *options);

/* Computes the candidates' Fisher matrices again for model m, which must have
 * the build's structure, estimated values, error forms and arms (its values
 * may differ: for instance one scenario of a prior): the same enumeration in
 * the same order, with the build's options but threads. out NULL replaces
 * c's own matrices; otherwise out receives count x p x p doubles and c stays
 * as it was. Returns FEDOROV_OK, or FEDOROV_BAD_ARGUMENT (an empty c, a model
 * of another shape, the checks of build at the grid times) or
 * FEDOROV_OUT_OF_MEMORY, with c's matrices unchanged (what out holds after a
 * failure is unspecified). */
FEDOROV_MODEL_API int fedorov_model_candidates_compute(fedorov_model_candidates *c, const fedorov_model *m,
                                                       int threads, double *out);

/* The number of candidates (0 for NULL or an empty set) and p. */
FEDOROV_MODEL_API int fedorov_model_candidates_count(const fedorov_model_candidates *c);
FEDOROV_MODEL_API int fedorov_model_candidates_npar(const fedorov_model_candidates *c);
/* The largest number of samples of a candidate. */
FEDOROV_MODEL_API int fedorov_model_candidates_largest_nsamples(const fedorov_model_candidates *c);

/* Candidate number candidate (from 1): its arm, its number of samples, each
 * sample's time and response (nsamples entries, owned by c), and its Fisher
 * matrix for one subject (p x p, owned by c). Out of range: 0 or NULL. */
FEDOROV_MODEL_API int fedorov_model_candidates_arm(const fedorov_model_candidates *c, int candidate);
FEDOROV_MODEL_API int fedorov_model_candidates_nsamples(const fedorov_model_candidates *c, int candidate);
FEDOROV_MODEL_API const double *fedorov_model_candidates_times(const fedorov_model_candidates *c, int candidate);
FEDOROV_MODEL_API const int *fedorov_model_candidates_responses(const fedorov_model_candidates *c, int candidate);
FEDOROV_MODEL_API const double *fedorov_model_candidates_fisher(const fedorov_model_candidates *c, int candidate);

/* The engine's candidate set of c for N samples in all
 * (fedorov_candidates_from_memory): candidate k's times are its samples'
 * times, its ntps its number of samples, its matrix scaled by N / ntps.
 * Returns FEDOROV_OK with *out owned by the caller (fedorov_candidates_free),
 * or FEDOROV_BAD_ARGUMENT (an empty c, N < 1, a NULL out) or
 * FEDOROV_OUT_OF_MEMORY, with *out NULL. */
FEDOROV_MODEL_API int fedorov_model_candidates_engine_set(fedorov_model_candidates *c, int N,
                                                          fedorov_candidates **out);

/* Model in, design out: builds the engine set of c for N samples and runs
 * fedorov_optimise on it with options (NULL: the exchange with the greedy
 * start; set refine = 1 for a design certified to the tolerance). The
 * design's candidate numbers are c's. Returns fedorov_optimise's status, with
 * its record in *out (release with fedorov_design_free), or
 * FEDOROV_BAD_ARGUMENT / FEDOROV_OUT_OF_MEMORY for the set (*out NULL, the
 * message on c). The engine's own messages go to the engine's message sink
 * (fedorov_set_message_handler). */
FEDOROV_MODEL_API int fedorov_model_candidates_optimise(fedorov_model_candidates *c, int N,
                                                        const fedorov_options *options, fedorov_design **out);

#ifdef __cplusplus
}
#endif

#endif /* FEDOROV_MODEL_H */
