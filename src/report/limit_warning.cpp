// The warning that a design has outgrown p(p+1)/2 protocols; the exchange loop
// writes it through index_limit as well, so the text lives only here.
#include <cstdio>

#include "fedorov.h"

extern "C" FEDOROV_API void index_limit(void) {
    std::fputs("The number of elementary protocols has reached", stderr);
    std::fputs("the limit.\n", stderr);
    std::fputs("Please program the index limitation step...\n", stderr);
}
