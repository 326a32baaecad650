// The bounds that FedorovInit_R's arguments must respect before anything is
// read.
#ifndef FEDOROV_HOST_ARGUMENT_CHECK_H
#define FEDOROV_HOST_ARGUMENT_CHECK_H

namespace fedorov {

// True when ncand >= 1, 0 <= p <= FEDOROV_MAX_PARAMETERS, N >= 1,
// 0 <= k <= p(p+1)/2, every initial candidate number lies in 1..ncand and the
// k initial frequencies pass initial_frequencies_valid. Otherwise writes one
// message naming the first argument out of bounds and returns false.
bool arguments_in_bounds(const int *dims, const int *protinit, const double *freqprot);

}  // namespace fedorov

#endif
