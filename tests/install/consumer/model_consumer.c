/* A user's program on the installed model library: the one-compartment oral
 * model, every set of 3 sampling times of 8, and the certified design. */
#include <stdio.h>
#include <string.h>

#include <fedorov_model.h>

int main(void) {
    fedorov_model *m = NULL;
    fedorov_model_structure s;
    fedorov_dose dose = {0.0, 100.0, 0.0};
    fedorov_arm arm = {NULL, 1, &dose, 0.0};
    const double grid[8] = {0.5, 1, 2, 4, 8, 12, 24, 48};
    const int response = 1;
    fedorov_sampling_group group;
    fedorov_model_candidates *c = NULL;
    fedorov_options options;
    fedorov_design *design = NULL;
    int status;

    memset(&s, 0, sizeof s);
    s.compartments = 1;
    s.input = FEDOROV_INPUT_FIRST_ORDER;
    memset(&group, 0, sizeof group);
    group.nresponses = 1;
    group.responses = &response;
    group.ntimes = 8;
    group.times = grid;
    group.min_samples = group.max_samples = 3;
    if (fedorov_model_create(&m) != FEDOROV_OK || fedorov_model_set_structure(m, &s) != FEDOROV_OK ||
        fedorov_model_set_parameter(m, "ka", 1.5, 1) != FEDOROV_OK ||
        fedorov_model_set_parameter(m, "CL", 2.0, 1) != FEDOROV_OK ||
        fedorov_model_set_parameter(m, "V", 20.0, 1) != FEDOROV_OK ||
        fedorov_model_set_error(m, 1, FEDOROV_ERROR_COMBINED, 0.01, 1, 0.01, 0) != FEDOROV_OK ||
        fedorov_model_add_arm(m, &arm) != FEDOROV_OK || fedorov_model_candidates_create(&c) != FEDOROV_OK ||
        fedorov_model_candidates_build(c, m, 1, &group, NULL) != FEDOROV_OK) {
        fprintf(stderr, "model: %s%s\n", fedorov_model_message(m), fedorov_model_candidates_message(c));
        return 1;
    }
    fedorov_options_init(&options);
    options.refine = 1;
    status = fedorov_model_candidates_optimise(c, 300, &options, &design);
    if (status != FEDOROV_OK || design->max_variance > 4.0 * (1.0 + 1e-6)) {
        fprintf(stderr, "status %d\n", status);
        return 1;
    }
    printf("certified design of %d protocols over %d candidates\n", design->nprot,
           fedorov_model_candidates_count(c));
    fedorov_design_free(design);
    fedorov_model_candidates_free(c);
    fedorov_model_free(m);
    return 0;
}
