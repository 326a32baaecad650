/* The console dumps seen by a C program through the shared library: stderr
 * is sent to a file and compared with the expected text byte for byte. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fedorov.h"

static const char expected[] =
    /* POPROT_print(pop, 1) */
    "Population protocol with 2 individual protocols :\n"
    "protocol 0 with frequency 0.500000\n"
    "Sampling times :0.500000  4.000000  \n "
    "Fisher information matrix :\n"
    "2.000000  \n 0.500000  1.000000  \n \n "
    "protocol 2 with frequency 0.500000\n"
    "Sampling times :0.250000  2.000000  8.000000  \n "
    "Fisher information matrix :\n"
    "3.000000  \n 1.000000  4.000000  \n \n "
    /* POPROT_print(pop, 0) */
    "Population protocol with 2 individual protocols :\n"
    "protocol 0 with frequency 0.500000\n"
    "Sampling times :0.500000  4.000000  \n "
    "protocol 2 with frequency 0.500000\n"
    "Sampling times :0.250000  2.000000  8.000000  \n "
    /* POPROT_printfisher(pop) after lik */
    "Population protocol with 2 individual protocols :\n"
    "Fisher information matrix :\n"
    "2.500000  \n 0.750000  2.500000  \n "
    "Inverse matrix :\n"
    "0.439560  \n -0.131868  0.439560  \n "
    /* PROTOC_print(&pop->pind[0]) */
    "Temps du protocole :0.500000  4.000000  \n "
    "Matrice d'information de Fisher :\n"
    "2.000000  \n 0.500000  1.000000  \n "
    /* index_limit() */
    "The number of elementary protocols has reachedthe limit.\n"
    "Please program the index limitation step...\n";

static void fill(PROTOC *p, int ntps, const double *times, const double *fisher) {
    PROTOC_alloc(p, ntps, 2);
    memcpy(p->tps, times, sizeof(double) * (size_t)ntps);
    memcpy(p->fisher, fisher, sizeof(double) * 3);
}

int main(int argc, char **argv) {
    static char captured[4096];
    const double times0[] = {0.5, 4}, fisher0[] = {2, 0.5, 1};
    const double times1[] = {0.25, 2, 8}, fisher1[] = {3, 1, 4};
    POPROT *pop = POPROT_alloc(2, 2, 4);
    FILE *in;
    size_t length;

    if (argc != 2) return 2;
    fill(&pop->pind[0], 2, times0, fisher0);
    fill(&pop->pind[1], 3, times1, fisher1);
    pop->num[0] = 0;
    pop->num[1] = 2;
    pop->freq[0] = pop->freq[1] = 0.5;
    lik(pop);

    if (!freopen(argv[1], "w", stderr)) return 2;
    POPROT_print(pop, 1);
    POPROT_print(pop, 0);
    POPROT_printfisher(pop);
    PROTOC_print(&pop->pind[0]);
    index_limit();
    fclose(stderr);

    in = fopen(argv[1], "rb");
    if (!in) return 2;
    length = fread(captured, 1, sizeof captured - 1, in);
    fclose(in);
    POPROT_free(pop);
    if (length != sizeof expected - 1 || memcmp(captured, expected, length) != 0) {
        printf("c_dumps: the dumps differ from the expected text; got:\n%.*s\n", (int)length, captured);
        return 1;
    }
    printf("c_dumps: all dumps as expected\n");
    return 0;
}
