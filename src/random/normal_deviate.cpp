// Standard normal deviates by Marsaglia's polar method on the shared uniform
// stream; each accepted pair gives two deviates, the second kept for the
// next call.
#include <cmath>

#include "fedorov.h"
#include "random/uniform_stream.h"

namespace {

// Cleared only when gauss1 hands the deviate out: neither ran1 nor a table
// rebuild discards it.
bool deviate_waiting = false;
float waiting_deviate = 0.0f;

// 2u - 1 on (-1, 1), rounded once to single precision.
float centred(float u) { return static_cast<float>(2.0 * static_cast<double>(u) - 1.0); }

}  // namespace

extern "C" FEDOROV_API float gauss1(int *state) {
    if (deviate_waiting) {
        deviate_waiting = false;
        return waiting_deviate;
    }
    float p, q;
    double r;
    do {
        p = centred(fedorov::uniform_deviate(*state));
        q = centred(fedorov::uniform_deviate(*state));
        // Products of singles are exact in double; only the sum rounds.
        r = static_cast<double>(p) * p + static_cast<double>(q) * q;
    } while (r >= 1.0 || r == 0.0);
    const float f = static_cast<float>(std::sqrt(-2.0 * std::log(r) / r));
    waiting_deviate = static_cast<float>(static_cast<double>(p) * f);
    deviate_waiting = true;
    return static_cast<float>(static_cast<double>(q) * f);
}
