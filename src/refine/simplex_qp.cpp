// Primal active-set method for a convex QP on the simplex (Nocedal and
// Wright, Algorithm 16.3): solve on the free face with the sum constraint,
// step back to the first bound that blocks, free the coordinate of most
// negative multiplier.
#include "refine/simplex_qp.h"

#include <algorithm>
#include <cmath>

#include "refine/thresholds.h"

namespace fedorov::refine {

namespace {

// Cholesky of the free block of H plus a ridge, so that a face whose
// directions are dependent (H singular there) still has a unique solution.
bool factor_block(const std::vector<double> &h, int m, const std::vector<int> &free, double ridge,
                  std::vector<double> &l) {
    const int n = static_cast<int>(free.size());
    l.assign(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; j++) {
        double d = h[static_cast<size_t>(free[j]) * m + free[j]] + ridge;
        for (int k = 0; k < j; k++) d -= l[j * n + k] * l[j * n + k];
        if (!(d > 0.0)) return false;
        const double root = std::sqrt(d);
        l[j * n + j] = root;
        for (int i = j + 1; i < n; i++) {
            double s = h[static_cast<size_t>(free[i]) * m + free[j]];
            for (int k = 0; k < j; k++) s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / root;
        }
    }
    return true;
}

void solve_factored(const std::vector<double> &l, int n, std::vector<double> &x) {
    for (int i = 0; i < n; i++) {
        double s = x[i];
        for (int k = 0; k < i; k++) s -= l[i * n + k] * x[k];
        x[i] = s / l[i * n + i];
    }
    for (int i = n - 1; i >= 0; i--) {
        double s = x[i];
        for (int k = i + 1; k < n; k++) s -= l[k * n + i] * x[k];
        x[i] = s / l[i * n + i];
    }
}

// Minimiser of the quadratic on the free face {sum = 1}: u = a + mu b with
// H a = c, H b = 1 on the face.
bool solve_face(const std::vector<double> &h, const std::vector<double> &c, int m, const std::vector<int> &free,
                std::vector<double> &u) {
    const int n = static_cast<int>(free.size());
    double largest = 0.0;
    for (int i : free) largest = std::max(largest, h[static_cast<size_t>(i) * m + i]);
    std::vector<double> l;
    double ridge = first_ridge * (largest > 0.0 ? largest : 1.0);
    while (!factor_block(h, m, free, ridge, l)) {
        ridge *= ridge_growth;
        if (!(ridge < largest_ridge * (largest > 0.0 ? largest : 1.0))) return false;
    }
    std::vector<double> a(n), b(n, 1.0);
    for (int i = 0; i < n; i++) a[i] = c[free[i]];
    solve_factored(l, n, a);
    solve_factored(l, n, b);
    double sa = 0.0, sb = 0.0;
    for (int i = 0; i < n; i++) {
        sa += a[i];
        sb += b[i];
    }
    const double mu = (1.0 - sa) / sb;
    u.resize(n);
    for (int i = 0; i < n; i++) u[i] = a[i] + mu * b[i];
    return true;
}

}  // namespace

bool minimise_on_simplex(const std::vector<double> &h, const std::vector<double> &c, std::vector<double> &v) {
    const int m = static_cast<int>(v.size());
    std::vector<char> is_free(m);
    for (int i = 0; i < m; i++) is_free[i] = v[i] > 0.0;
    std::vector<int> free;
    std::vector<double> u, r(m);
    // Each iteration frees or bounds a coordinate; a face is met a few times
    // at most.
    const int cap = active_set_changes_per_point * (m + 1);
    for (int iteration = 0; iteration < cap; iteration++) {
        free.clear();
        for (int i = 0; i < m; i++)
            if (is_free[i]) free.push_back(i);
        if (!solve_face(h, c, m, free, u)) return false;

        const int n = static_cast<int>(free.size());
        bool feasible = true;
        for (int k = 0; k < n; k++) feasible = feasible && u[k] > 0.0;
        if (!feasible) {
            // Step from v towards u up to the first coordinate that reaches 0.
            double step = 1.0;
            int blocking = -1;
            for (int k = 0; k < n; k++) {
                const int i = free[k];
                if (u[k] <= 0.0 && v[i] - u[k] > 0.0) {
                    const double t = v[i] / (v[i] - u[k]);
                    if (t < step || blocking < 0) {
                        step = std::min(step, t);
                        blocking = i;
                    }
                }
            }
            for (int k = 0; k < n; k++) {
                const int i = free[k];
                v[i] = i == blocking ? 0.0 : v[i] + step * (u[k] - v[i]);
                if (v[i] <= 0.0) {
                    v[i] = 0.0;
                    is_free[i] = 0;
                }
            }
            continue;
        }
        for (int k = 0; k < n; k++) v[free[k]] = u[k];

        // Multipliers of the bounds: r_i - rho with r = Hv - c and rho its
        // common value on the face; a negative one frees its coordinate.
        double rho = 0.0, scale = 0.0;
        for (int i = 0; i < m; i++) {
            double s = -c[i];
            for (int j : free) s += h[static_cast<size_t>(i) * m + j] * v[j];
            r[i] = s;
            scale = std::max(scale, std::fabs(c[i]));
        }
        for (int i : free) rho += v[i] * r[i];
        int entering = -1;
        double most_negative = -freeing_multiplier * (scale > 0.0 ? scale : 1.0);
        for (int i = 0; i < m; i++)
            if (!is_free[i] && r[i] - rho < most_negative) {
                most_negative = r[i] - rho;
                entering = i;
            }
        if (entering < 0) return true;
        is_free[entering] = 1;
    }
    return false;
}

}  // namespace fedorov::refine
