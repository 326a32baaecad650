// A monotonic clock for the design's timings (C has no portable one).
#include <chrono>

#include "r_fedorov.h"

extern "C" double fedorov_r_seconds(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
