#include "response_surface.h"

#include <functional>

namespace pkgen {

ResponseSurface::ResponseSurface(int factors, int degree, int points)
    : factors_(factors), degree_(degree), points_(points), grid_size_(1) {
    for (int f = 0; f < factors; f++) grid_size_ *= points;
    std::vector<int> a(factors);
    // Exponent vectors of total degree t, the first exponent largest first.
    std::function<void(int, int)> fill = [&](int f, int left) {
        if (f == factors - 1) {
            a[f] = left;
            exponents_.push_back(a);
            return;
        }
        for (int e = left; e >= 0; e--) {
            a[f] = e;
            fill(f + 1, left - e);
        }
    };
    for (int t = 0; t <= degree; t++) fill(0, t);
}

double ResponseSurface::grid_value(int i) const {
    // Weighted mean of the ends, as fedorov-polygen: -1, 1 and, for an odd
    // count, 0 come out exactly.
    const int last = points_ - 1;
    return (-1.0 * (last - i) + 1.0 * i) / last;
}

void ResponseSurface::point(long long index, std::vector<double> &coordinates,
                            std::vector<double> &regressors) const {
    coordinates.assign(factors_, 0.0);
    for (int f = factors_ - 1; f >= 0; f--) {
        coordinates[f] = grid_value(static_cast<int>(index % points_));
        index /= points_;
    }
    regressors.assign(exponents_.size(), 1.0);
    for (size_t m = 0; m < exponents_.size(); m++)
        for (int f = 0; f < factors_; f++)
            for (int e = 0; e < exponents_[m][f]; e++) regressors[m] *= coordinates[f];
}

}  // namespace pkgen
