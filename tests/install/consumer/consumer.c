/* A user's program: the quadratic regression example through the installed
 * header and library. On x in {-1, -0.9, ..., 1} the D-optimal design of
 * (1, x, x^2) puts 1/3 on each of -1, 0 and 1 (candidates 1, 11 and 21). */
#include <stdio.h>
#include <stdlib.h>

#include <fedorov.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer CANDIDATES RESULTS\n");
        return 2;
    }
    char *files[2] = {argv[1], argv[2]};
    int dims[3] = {21, 3, 30};
    int nprot = 0, numprot[6] = {0}, ntpsprot[6] = {0}, errcode = 0;
    int protinit[4] = {3, 5, 8, 15};
    double propsubj[6] = {0}, tpsprot[6] = {0}, fisherpop[6] = {0};
    double freqprot[6] = {0.2, 0.3, 0.5, 0, 0, 0};
    FedorovInit_R(files, dims, &nprot, numprot, propsubj, ntpsprot, tpsprot, fisherpop, &errcode, protinit,
                  freqprot);
    if (errcode < 0 || nprot != 3) {
        fprintf(stderr, "status %d, %d protocols\n", errcode, nprot);
        return 1;
    }
    int seen[22] = {0};
    for (int i = 0; i < nprot; i++)
        if (numprot[i] >= 1 && numprot[i] <= 21) seen[numprot[i]] = 1;
    if (!seen[1] || !seen[11] || !seen[21]) {
        fprintf(stderr, "design %d %d %d\n", numprot[0], numprot[1], numprot[2]);
        return 1;
    }
    printf("design 1 11 21 after %d iterations\n", errcode);
    return 0;
}
