// Reserved for the host; the library never reads or writes it.
#include "fedorov.h"

extern "C" {
FEDOROV_API int ierr = 0;
}
