// The first-order (FO) population Fisher information matrix of one subject
// from its samples' records.
#ifndef FEDOROV_MODEL_FO_FISHER_H
#define FEDOROV_MODEL_FO_FISHER_H

#include <vector>

#include "model.h"
#include "sample_record.h"

namespace pharmacometrics {

// Work storage of one thread, sized on first use.
struct FoWorkspace {
    std::vector<double> variance, factor, inverse, forward, dv, w, w_transposed, h, j_by_entry, products;
    // Grows the arrays for n samples and nw W matrices.
    void reserve(int n, int nrandom, int nfixed, int nw);
};

// fisher (p x p, row-major) from the records of the n samples, in their
// order. Returns false when the variance matrix V is not positive definite
// (it then leaves fisher as it was).
bool fo_fisher(const Layout &layout, const RecordLayout &rl, const double *const *records, int n, FoWorkspace &ws,
               double *fisher);

}  // namespace pharmacometrics

#endif
