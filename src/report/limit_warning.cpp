// The warning that a design has outgrown p(p+1)/2 protocols; the exchange loop
// writes it through index_limit as well, so the text lives only here.
#include "fedorov.h"
#include "base/messages.h"

extern "C" FEDOROV_API void index_limit(void) {
    fedorov::emit_message(
        "The number of elementary protocols has reached"
        "the limit.\n");
    fedorov::emit_message("Please program the index limitation step...\n");
}
