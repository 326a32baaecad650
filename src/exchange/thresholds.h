// Constants shared by the steps of the exchange algorithm.
#ifndef FEDOROV_EXCHANGE_THRESHOLDS_H
#define FEDOROV_EXCHANGE_THRESHOLDS_H

namespace fedorov {

// A frequency below this is taken as zero: such a protocol is inactive in the
// projected gradient and dropped by compaction; at or below it, a protocol may
// re-enter.
constexpr double zero_frequency = 1e-8;

// Relative change of the criterion below which a halved step ends the
// frequency optimisation, and the smallest change of a frequency worth trying.
constexpr double relative_tolerance = 1e-6;
constexpr double smallest_step = 1e-4;

// Below this the design's Fisher matrix is taken as unusable (lik returns
// -1e30 for a singular one).
constexpr double unusable_criterion = -1e10;

}  // namespace fedorov

#endif
