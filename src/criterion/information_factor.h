// The Jacobi-scaled Cholesky factor of an information matrix M and the
// whitening transform it gives: the arithmetic of the refinement's criteria.
#ifndef FEDOROV_CRITERION_INFORMATION_FACTOR_H
#define FEDOROV_CRITERION_INFORMATION_FACTOR_H

#include <vector>

namespace fedorov {

// The Jacobi-scaled Cholesky factor of a packed symmetric matrix M: with
// D = diag(M), D^-1/2 M D^-1/2 = L L'. Scaling first keeps the factor
// accurate when the parameters live on very different scales.
class InformationFactor {
public:
    // False when M is not positive definite to working precision: a diagonal
    // entry that is not positive and finite, or a scaled pivot at most
    // smallest_pivot (lost to cancellation).
    bool factor(const std::vector<double> &packed, int p);

    double log_det() const { return log_det_; }
    // The packed inverse, as the variance function reads it.
    const std::vector<double> &packed_inverse() const { return inverse_; }
    // C = L^-1 D^-1/2, dense p x p row-major lower triangular: M^-1 = C' C,
    // so that C F C' is F in the metric of M (its trace is the variance
    // function, its Frobenius products the D-criterion's Hessian).
    const std::vector<double> &whitening() const { return whitening_; }

    // The singular design of the refinement: a pivot of the scaled matrix
    // at most this, whose diagonal is 1.
    static constexpr double smallest_pivot = 1e-14;

private:
    double log_det_ = 0.0;
    std::vector<double> inverse_, whitening_;
};

// Dense symmetric p x p B = C F C' of a packed F, row-major.
void whiten(const std::vector<double> &whitening, const double *packed_f, int p, std::vector<double> &b,
            std::vector<double> &work);

// Frobenius product of two dense p x p matrices (row order).
double frobenius(const double *a, const double *b, int p);

}  // namespace fedorov

#endif
