/* A plain C99 client of the model library: the one-compartment oral model
 * of the PopED reference m1 built through fedorov_model.h, its matrix for
 * the protocol 0.25, 4, 24, 48 h against PopED's (reduced, 1e-9 in the
 * scaled measure), a design certified by the engine over every set of 3 or
 * 4 of 12 times, the prediction at the optimum's times, and a refusal whose
 * message is kept on its object. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "fedorov_model.h"

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "model_c_client: FAILED: %s\n", what);
        failures++;
    }
}

/* PopED's reduced FO matrix for m1, protocol 1 (tests/data/model/poped). */
static const double poped_diagonal[8] = {1.5624924192348795, 2.513267432368739, 0.047001093743700234,
                                         6.179749605421371,  50.53210549284283, 176.72822504832783,
                                         4910.189253747658,  430.89258984351045};

int main(void) {
    fedorov_model *m = NULL;
    fedorov_model_structure s;
    fedorov_dose dose = {0.0, 100.0, 0.0};
    fedorov_arm arm = {"100 mg", 1, &dose, 0.0};
    const double protocol[4] = {0.25, 4, 24, 48};
    const double grid[12] = {0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 24, 36, 48};
    const int response = 1;
    fedorov_sampling_group group;
    fedorov_model_candidates *c = NULL;
    fedorov_options options;
    fedorov_design *design = NULL;
    const double *fisher;
    double prediction[4];
    int k, found = 0, n;

    memset(&s, 0, sizeof s);
    s.compartments = 1;
    s.input = FEDOROV_INPUT_FIRST_ORDER;
    check(fedorov_model_create(&m) == FEDOROV_OK, "create");
    check(fedorov_model_set_structure(m, &s) == FEDOROV_OK, "structure");
    check(fedorov_model_set_parameter(m, "ka", 1.5, 1) == FEDOROV_OK, "ka");
    check(fedorov_model_set_parameter(m, "CL", 2.0, 1) == FEDOROV_OK, "CL");
    check(fedorov_model_set_parameter(m, "V", 20.0, 1) == FEDOROV_OK, "V");
    check(fedorov_model_set_random_effect(m, "ka", FEDOROV_IIV_EXPONENTIAL, 0.25, 1) == FEDOROV_OK, "omega ka");
    check(fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, 0.09, 1) == FEDOROV_OK, "omega CL");
    check(fedorov_model_set_random_effect(m, "V", FEDOROV_IIV_EXPONENTIAL, 0.04, 1) == FEDOROV_OK, "omega V");
    check(fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED, 0.01, 1, 0.01, 1) == FEDOROV_OK, "error");
    check(fedorov_model_add_arm(m, &arm) == FEDOROV_OK, "arm");
    check(fedorov_model_npar(m) == 8, "p = 8");
    check(strcmp(fedorov_model_parameter_name(m, 3), "omega2_ka") == 0, "row 4 is omega2_ka");
    check(strcmp(fedorov_model_parameter_name(m, 7), "sigma2_prop") == 0, "row 8 is sigma2_prop");

    /* A refusal: the message names the field, on the model. */
    check(fedorov_model_set_parameter(m, "V", -1.0, 1) == FEDOROV_BAD_ARGUMENT, "V = -1 refused");
    check(strstr(fedorov_model_message(m), "parameter V = -1 must be positive") != NULL, "its message");
    check(fedorov_model_value(m, 2) == 20.0, "V kept");

    memset(&group, 0, sizeof group);
    group.nresponses = 1;
    group.responses = &response;
    group.ntimes = 12;
    group.times = grid;
    group.min_samples = 3;
    group.max_samples = 4;
    check(fedorov_model_candidates_create(&c) == FEDOROV_OK, "candidates");
    check(fedorov_model_candidates_build(c, m, 1, &group, NULL) == FEDOROV_OK, "build");
    n = fedorov_model_candidates_count(c);
    check(n == 220 + 495, "C(12,3) + C(12,4) candidates");
    for (k = 1; k <= n; k++) {
        const double *t = fedorov_model_candidates_times(c, k);
        if (fedorov_model_candidates_nsamples(c, k) == 4 && memcmp(t, protocol, sizeof protocol) == 0) found = k;
    }
    check(found > 0, "the protocol 0.25, 4, 24, 48 is a candidate");
    if (found > 0) {
        fisher = fedorov_model_candidates_fisher(c, found);
        for (k = 0; k < 8; k++)
            check(fabs(fisher[k * 8 + k] - poped_diagonal[k]) <= 1e-9 * poped_diagonal[k], "PopED's diagonal");
    }

    fedorov_options_init(&options);
    options.refine = 1;
    options.threads = 2;
    check(fedorov_model_candidates_optimise(c, 1200, &options, &design) == FEDOROV_OK, "optimise");
    check(design != NULL && design->nprot >= 1, "a design");
    if (design != NULL && design->nprot >= 1) {
        check(design->max_variance <= 8.0 * (1.0 + 1e-6), "certified to 1e-6");
        k = design->candidates[0];
        check(fedorov_model_predict(m, fedorov_model_candidates_arm(c, k), 1, NULL,
                                    fedorov_model_candidates_nsamples(c, k), fedorov_model_candidates_times(c, k),
                                    prediction) == FEDOROV_OK,
              "prediction");
        check(prediction[0] > 0.0, "positive concentration");
    }
    fedorov_design_free(design);
    fedorov_model_candidates_free(c);
    fedorov_model_free(m);
    if (failures == 0) printf("model_c_client: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
