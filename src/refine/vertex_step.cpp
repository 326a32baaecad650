// Fedorov-Wynn vertex direction with an exact line search: golden-section
// search (Kiefer 1953) of the concave a -> phi((1 - a) M + a F_c).
#include "refine/vertex_step.h"

#include <algorithm>
#include <cmath>

#include "refine/thresholds.h"

namespace fedorov::refine {

double vertex_step(const DesignCriterion &criterion, SupportDesign &design, int c) {
    const std::vector<double> m = design_information(criterion, design);
    const auto value_along = [&](double a) {
        return criterion_value(criterion, information_towards(criterion, m, c, a));
    };
    const double start = value_along(0.0);
    const double ratio = golden_ratio;
    double lo = 0.0, hi = 1.0;
    double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    double f1 = value_along(x1), f2 = value_along(x2);
    for (int k = 0; k < golden_iterations; k++) {
        if (f1 < f2) {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + ratio * (hi - lo);
            f2 = value_along(x2);
        } else {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - ratio * (hi - lo);
            f1 = value_along(x1);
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
