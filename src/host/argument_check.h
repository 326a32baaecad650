// The bounds that the host's arguments must respect before anything is read.
#ifndef FEDOROV_HOST_ARGUMENT_CHECK_H
#define FEDOROV_HOST_ARGUMENT_CHECK_H

namespace fedorov {

// The largest p whose p(p+1) fits in a 32-bit signed integer.
constexpr int largest_parameter_count = 46340;

// The exchange steps keep the sum of the frequencies, which must be 1; the
// same tolerance as the fedorov program's.
constexpr double frequency_sum_tolerance = 1e-6;

// True when ncand >= 1, 0 <= p <= largest_parameter_count, N >= 1,
// 0 <= k <= p(p+1)/2, every initial candidate number lies in 1..ncand and the
// k initial frequencies pass initial_frequencies_valid. Otherwise writes one
// message naming the first argument out of bounds and returns false.
bool arguments_in_bounds(const int *dims, const int *protinit, const double *freqprot);

// True when the k frequencies are finite, not negative and sum (in order) to
// 1 within frequency_sum_tolerance; otherwise one message naming the array
// (name, e.g. "freqprot") and the first offending entry or the sum.
bool initial_frequencies_valid(const double *frequencies, int k, const char *name);

}  // namespace fedorov

#endif
