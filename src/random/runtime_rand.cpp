// The runtime's own integer generator, exported as a real; the library never
// seeds it, so srand() by the caller governs the sequence.
#include <cstdlib>

#include "fedorov.h"

extern "C" FEDOROV_API double randu(void) { return static_cast<double>(std::rand()); }
