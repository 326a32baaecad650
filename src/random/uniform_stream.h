// The one uniform stream behind ran1 and gauss1.
#ifndef FEDOROV_RANDOM_UNIFORM_STREAM_H
#define FEDOROV_RANDOM_UNIFORM_STREAM_H

#include <cstdint>

namespace fedorov {

constexpr std::int32_t minimal_standard_multiplier = 16807;
constexpr std::int32_t minimal_standard_modulus = 2147483647;  // 2^31 - 1

// 16807 x mod (2^31 - 1) for 0 <= x <= 2^31 - 1, by Schrage's factorisation
// of the modulus (127773 * 16807 + 2836), so that no intermediate leaves
// 32-bit signed range.
inline std::int32_t minimal_standard_step(std::int32_t x) {
    constexpr std::int32_t quotient = 127773;
    constexpr std::int32_t remainder = 2836;
    const std::int32_t k = x / quotient;
    std::int32_t next = minimal_standard_multiplier * (x - quotient * k) - remainder * k;
    if (next < 0) next += minimal_standard_modulus;
    return next;
}

// One uniform deviate in [2^-31, 1 - 2^-23] from the process-wide shuffled
// stream, advancing the caller's state. A state of 0 or below (or the first
// draw of the process) rebuilds the shuffle table first.
float uniform_deviate(std::int32_t &state);

}  // namespace fedorov

#endif
