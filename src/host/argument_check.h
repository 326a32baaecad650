// The bounds that the host's arguments must respect before anything is read.
#ifndef FEDOROV_HOST_ARGUMENT_CHECK_H
#define FEDOROV_HOST_ARGUMENT_CHECK_H

namespace fedorov {

// The largest p whose p(p+1) fits in a 32-bit signed integer.
constexpr int largest_parameter_count = 46340;

// True when ncand >= 1, 0 <= p <= largest_parameter_count, 0 <= k <= p(p+1)/2
// and every initial candidate number lies in 1..ncand. Otherwise writes one
// message naming the first argument out of bounds and returns false.
bool arguments_in_bounds(const int *dims, const int *protinit);

}  // namespace fedorov

#endif
