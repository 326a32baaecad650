// The information matrix M = sum w_i F_i of a design on the candidates, and
// its factor for the log-determinant criterion.
#ifndef FEDOROV_REFINE_INFORMATION_MATRIX_H
#define FEDOROV_REFINE_INFORMATION_MATRIX_H

#include <vector>

#include "fedorov.h"

namespace fedorov::refine {

// A design of the refinement: 0-based candidate numbers and their weights.
struct SupportDesign {
    std::vector<int> points;
    std::vector<double> weights;
};

// Packed sum of weights[i] * cands[points[i]].fisher, in support order.
std::vector<double> information_matrix(const PROTOC *cands, const SupportDesign &design, int p);

// The Jacobi-scaled Cholesky factor of a packed symmetric matrix M: with
// D = diag(M), D^-1/2 M D^-1/2 = L L'. Scaling first keeps the factor
// accurate when the parameters live on very different scales.
class InformationFactor {
public:
    // False when M is not positive definite (to working precision).
    bool factor(const std::vector<double> &packed, int p);

    int order() const { return p_; }
    double log_det() const { return log_det_; }
    // The packed inverse, as the variance function reads it.
    const std::vector<double> &packed_inverse() const { return inverse_; }
    // C = L^-1 D^-1/2, dense p x p row-major lower triangular: M^-1 = C' C,
    // so that C F C' is F in the metric of M (its trace is the variance
    // function, its Frobenius products the criterion's Hessian).
    const std::vector<double> &whitening() const { return whitening_; }

private:
    int p_ = 0;
    double log_det_ = 0.0;
    std::vector<double> inverse_, whitening_;
};

// Dense symmetric p x p B = C F C' of a packed F, row-major.
void whiten(const std::vector<double> &whitening, const double *packed_f, int p, std::vector<double> &b,
            std::vector<double> &work);

// Frobenius product of two dense symmetric p x p matrices (row order).
double frobenius(const double *a, const double *b, int p);

}  // namespace fedorov::refine

#endif
