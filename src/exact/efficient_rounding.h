// Efficient rounding of an approximate design's weights to whole numbers.
#ifndef FEDOROV_EXACT_EFFICIENT_ROUNDING_H
#define FEDOROV_EXACT_EFFICIENT_ROUNDING_H

#include <vector>

namespace fedorov {

// Pukelsheim and Rieder (Biometrika 1992), efficient design apportionment:
// n_i = ceil((n - l/2) w_i) for the l weights, then, while the sum is below
// n, one more to a protocol of smallest n_j / w_j, and while it is above n,
// one less to a protocol of largest (n_k - 1) / w_k; ties go to the first.
// Weights positive; n >= 1.
std::vector<int> efficient_rounding(const std::vector<double> &weights, int n);

}  // namespace fedorov

#endif
