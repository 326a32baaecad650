/* A C client of the shared library: from its own fresh process it draws from
 * the exported seed and checks the values and states that follow. */
#include <stdio.h>
#include <string.h>

#include "fedorov.h"

struct expected_draw {
    const char *value; /* nine significant digits */
    int state;
};

static const struct expected_draw uniform_stream[] = {{"0.668422401", 1010152376},
                                                      {"0.834156513", 1772753897},
                                                      {"0.345721096", 486628401},
                                                      {"0.159993574", 1145807831},
                                                      {"0.360818833", 1106352968}};

static const struct expected_draw normal_stream[] = {{"0.961466551", 1772753897},
                                                     {"0.484600782", 1772753897},
                                                     {"-0.984220803", 1145807831},
                                                     {"-0.446593076", 1145807831}};

static int check(const char *name, float (*draw)(int *), const struct expected_draw *expected, int count) {
    int failures = 0;
    if (seed != -10) {
        fprintf(stderr, "seed starts at %d, expected -10\n", seed);
        return 1;
    }
    for (int i = 0; i < count; i++) {
        char value[32];
        snprintf(value, sizeof value, "%.9g", draw(&seed));
        if (strcmp(value, expected[i].value) != 0 || seed != expected[i].state) {
            fprintf(stderr, "%s call %d: %s with state %d, expected %s with state %d\n", name, i + 1, value, seed,
                    expected[i].value, expected[i].state);
            failures++;
        }
    }
    return failures;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "ran1") == 0) return check("ran1", ran1, uniform_stream, 5) != 0;
    if (argc == 2 && strcmp(argv[1], "gauss1") == 0) return check("gauss1", gauss1, normal_stream, 4) != 0;
    fprintf(stderr, "usage: %s ran1|gauss1\n", argv[0]);
    return 2;
}
