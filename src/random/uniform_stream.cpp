// Park and Miller's minimal standard generator behind a Bays-Durham shuffle
// table of 32 entries; ran1 and gauss1 draw from this one stream.
#include <cstdint>

#include "fedorov.h"
#include "random/uniform_stream.h"

namespace {

constexpr int table_size = 32;
constexpr int warm_up_steps = 8;
// 1 + (modulus - 1) / table_size = 2^26: maps a generator value to a slot.
constexpr std::int32_t slot_divisor = 67108864;
constexpr double output_scale = 1.0 / 2147483647.0;
// Single-precision values above this (1 - 2^-23, 1 - 2^-24 and 1) come out
// as 1 - 2^-23, which keeps 1 itself out of the range.
constexpr double upper_limit = 0.99999988;
constexpr float largest_uniform = static_cast<float>(upper_limit);

// Process-wide and unlocked: one stream shared by every caller. A last
// output of 0 means the table has never been built.
std::int32_t shuffle_table[table_size];
std::int32_t last_output = 0;

// -10 starts from 10; 0, INT_MIN (whose negation overflows) and a positive
// state that arrives here (only at the first draw of the process) start
// from 1.
std::int32_t starting_value(std::int32_t state) {
    if (state < 0 && state != INT32_MIN) return -state;
    return 1;
}

// After 8 discarded steps the next 32 values fill the table from its last
// slot down to slot 0; the state continues from the value in slot 0.
void rebuild_table(std::int32_t &state) {
    std::int32_t x = starting_value(state);
    for (int slot = table_size + warm_up_steps - 1; slot >= 0; slot--) {
        x = fedorov::minimal_standard_step(x);
        if (slot < table_size) shuffle_table[slot] = x;
    }
    state = x;
    last_output = shuffle_table[0];
}

}  // namespace

namespace fedorov {

float uniform_deviate(std::int32_t &state) {
    if (state <= 0 || last_output == 0) rebuild_table(state);
    state = minimal_standard_step(state);
    // The previous output picks the slot to hand out, which breaks up the
    // serial correlation of the congruential sequence.
    const int slot = last_output / slot_divisor;
    last_output = shuffle_table[slot];
    shuffle_table[slot] = state;
    const float u = static_cast<float>(output_scale * static_cast<double>(last_output));
    if (static_cast<double>(u) > upper_limit) return largest_uniform;
    return u;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API int seed = -10;

FEDOROV_API float ran1(int *state) {
    static_assert(sizeof(int) == sizeof(std::int32_t), "the state is a 32-bit int");
    return fedorov::uniform_deviate(*state);
}

}  // extern "C"
