// The variance function trace(F * finv) of a packed symmetric matrix F.
#ifndef FEDOROV_CRITERION_VARIANCE_FUNCTION_H
#define FEDOROV_CRITERION_VARIANCE_FUNCTION_H

namespace fedorov {

// Sums over the packed positions in storage order; an off-diagonal position
// stands for two symmetric entries, hence (2 F[e]) finv[e].
inline double variance_function(const double *F, const double *finv, int p) {
    if (p < 1) return 0.0;
    double sum = 0.0;
    int e = 0;
    for (int i = 0; i < p; i++) {
        for (int j = 0; j < i; j++, e++) sum += (2.0 * F[e]) * finv[e];
        sum += F[e] * finv[e];
        e++;
    }
    return sum;
}

}  // namespace fedorov

#endif
