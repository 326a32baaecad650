// Rank-one regression candidates f(x) f(x)' on grids, built in memory.
#ifndef FEDOROV_TESTS_REFINE_REGRESSION_CANDIDATES_H
#define FEDOROV_TESTS_REFINE_REGRESSION_CANDIDATES_H

#include <memory>
#include <vector>

#include "base/packed.h"
#include "criteria/registry.h"
#include "exchange/design_fixture.h"

namespace fedorov_test {

inline Candidate rank_one(const std::vector<double> &times, const std::vector<double> &f) {
    const int p = static_cast<int>(f.size());
    Candidate c{times, std::vector<double>(fedorov::packed_size(p))};
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) c.fisher[fedorov::packed_index(i, j)] = f[i] * f[j];
    return c;
}

// Grid value i of `points` evenly spaced values of [-1, 1].
inline double grid_value(int i, int points) { return (-1.0 * (points - 1 - i) + i) / (points - 1); }

// (1, x, ..., x^degree) on `points` values of [-1, 1].
inline Candidates polynomial_candidates(int degree, int points) {
    std::vector<Candidate> list;
    for (int i = 0; i < points; i++) {
        const double x = grid_value(i, points);
        std::vector<double> f(degree + 1, 1.0);
        for (int k = 1; k <= degree; k++) f[k] = f[k - 1] * x;
        list.push_back(rank_one({x}, f));
    }
    return Candidates(degree + 1, list);
}

// The full cubic in two factors (1, x, y, x^2, xy, y^2, x^3, x^2 y, x y^2,
// y^3) on a points x points grid of [-1, 1]^2, x varying slowest.
inline Candidates cubic_surface_candidates(int points) {
    std::vector<Candidate> list;
    for (int i = 0; i < points; i++)
        for (int j = 0; j < points; j++) {
            const double x = grid_value(i, points), y = grid_value(j, points);
            list.push_back(
                rank_one({x, y}, {1, x, y, x * x, x * y, y * y, x * x * x, x * x * y, x * y * y, y * y * y}));
        }
    return Candidates(10, list);
}

// The criterion registered as name ("D", "A") on the candidates, p each.
inline std::unique_ptr<fedorov::DesignCriterion> criterion_of(const Candidates &cands, int p,
                                                              const char *name = "D") {
    fedorov::CriterionInput input;
    input.cands = cands.get();
    input.ncand = cands.count();
    input.p = p;
    return fedorov::make_criterion(name, input);
}

}  // namespace fedorov_test

#endif
