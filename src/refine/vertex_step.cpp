// Fedorov-Wynn vertex direction with an exact line search: golden-section
// search (Kiefer 1953) of the concave a -> log det((1 - a) M + a F_c).
#include "refine/vertex_step.h"

#include <algorithm>
#include <cmath>

#include "base/packed.h"

namespace fedorov::refine {

namespace {

constexpr int golden_iterations = 60;

double log_det_along(const std::vector<double> &m, const double *f, int p, double a) {
    const int q = packed_size(p);
    std::vector<double> mix(q);
    for (int e = 0; e < q; e++) mix[e] = (1.0 - a) * m[e] + a * f[e];
    InformationFactor factor;
    return factor.factor(mix, p) ? factor.log_det() : -INFINITY;
}

}  // namespace

double vertex_step(const PROTOC *cands, int p, SupportDesign &design, int c) {
    const std::vector<double> m = information_matrix(cands, design, p);
    const double *f = cands[c].fisher;
    const double start = log_det_along(m, f, p, 0.0);
    const double ratio = 0.6180339887498949;
    double lo = 0.0, hi = 1.0;
    double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    double f1 = log_det_along(m, f, p, x1), f2 = log_det_along(m, f, p, x2);
    for (int k = 0; k < golden_iterations; k++) {
        if (f1 < f2) {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + ratio * (hi - lo);
            f2 = log_det_along(m, f, p, x2);
        } else {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - ratio * (hi - lo);
            f1 = log_det_along(m, f, p, x1);
        }
    }
    const double a = f1 >= f2 ? x1 : x2;
    if (!(std::max(f1, f2) > start)) return 0.0;
    for (double &w : design.weights) w *= 1.0 - a;
    auto at = std::find(design.points.begin(), design.points.end(), c);
    if (at == design.points.end()) {
        design.points.push_back(c);
        design.weights.push_back(a);
    } else {
        design.weights[at - design.points.begin()] += a;
    }
    return a;
}

}  // namespace fedorov::refine
