// Null vector by Gaussian elimination with complete pivoting (Golub and Van
// Loan, Algorithm 3.4.3) of the packed matrices as columns, each scaled to
// unit largest entry.
#include "refine/support_reduction.h"

#include <algorithm>
#include <cmath>

#include "refine/thresholds.h"

namespace fedorov::refine {

namespace {

// A vector z with a z = 0, a having rows x cols entries (rows < cols).
std::vector<double> null_vector(std::vector<double> a, int rows, int cols) {
    std::vector<int> column(cols);
    for (int j = 0; j < cols; j++) column[j] = j;
    int rank = 0;
    double first_pivot = 0.0;
    for (int k = 0; k < rows; k++) {
        int pr = -1, pc = -1;
        double best = 0.0;
        for (int i = k; i < rows; i++)
            for (int j = k; j < cols; j++)
                if (std::fabs(a[i * cols + column[j]]) > best) {
                    best = std::fabs(a[i * cols + column[j]]);
                    pr = i;
                    pc = j;
                }
        if (k == 0) first_pivot = best;
        if (pr < 0 || best <= rank_pivot * first_pivot) break;
        if (pr != k)
            for (int j = 0; j < cols; j++) std::swap(a[k * cols + j], a[pr * cols + j]);
        std::swap(column[k], column[pc]);
        const double pivot = a[k * cols + column[k]];
        for (int i = k + 1; i < rows; i++) {
            const double factor = a[i * cols + column[k]] / pivot;
            if (factor == 0.0) continue;
            for (int j = k; j < cols; j++) a[i * cols + column[j]] -= factor * a[k * cols + column[j]];
        }
        rank++;
    }
    // The first non-pivot column takes coefficient 1; back substitution gives
    // the pivot columns' coefficients.
    std::vector<double> z(cols, 0.0);
    z[column[rank]] = 1.0;
    for (int k = rank - 1; k >= 0; k--) {
        double s = 0.0;
        for (int j = k + 1; j <= rank; j++) s += a[k * cols + column[j]] * z[column[j]];
        z[column[k]] = -s / a[k * cols + column[k]];
    }
    return z;
}

}  // namespace

int reduce_support(const DesignCriterion &criterion, SupportDesign &design) {
    const int q = criterion.information_size();
    std::vector<double> f(q);
    int dropped = 0;
    while (static_cast<int>(design.points.size()) > q) {
        const int m = static_cast<int>(design.points.size());
        const bool with_sum = m >= q + 2;
        const int cols = with_sum ? q + 2 : q + 1;
        const int rows = with_sum ? q + 1 : q;
        std::vector<double> a(static_cast<size_t>(rows) * cols, 0.0), scale(cols);
        for (int j = 0; j < cols; j++) {
            criterion.candidate_information(design.points[j], f.data());
            double largest = 0.0;
            for (int e = 0; e < q; e++) largest = std::max(largest, std::fabs(f[e]));
            scale[j] = largest > 0.0 ? 1.0 / largest : 1.0;
            for (int e = 0; e < q; e++) a[e * cols + j] = f[e] * scale[j];
            if (with_sum) a[q * cols + j] = scale[j];
        }
        std::vector<double> z = null_vector(a, rows, cols);
        double sum = 0.0;
        for (int j = 0; j < cols; j++) {
            z[j] *= scale[j];
            sum += z[j];
        }
        // Without the sum row, move so that the weights' sum falls.
        if (!with_sum && sum > 0.0)
            for (double &x : z) x = -x;

        // The longest move keeping the weights >= 0, in both directions when
        // the sum is kept; the shorter of the two moves the design least.
        auto longest = [&](double sign, int &blocking) {
            double step = INFINITY;
            blocking = -1;
            for (int j = 0; j < cols; j++)
                if (sign * z[j] < 0.0 && design.weights[j] / (-sign * z[j]) < step) {
                    step = design.weights[j] / (-sign * z[j]);
                    blocking = j;
                }
            return step;
        };
        int block_plus = -1, block_minus = -1;
        const double up = longest(1.0, block_plus);
        const double down = with_sum ? longest(-1.0, block_minus) : INFINITY;
        const double sign = down < up ? -1.0 : 1.0;
        const double step = down < up ? down : up;
        const int blocking = down < up ? block_minus : block_plus;
        if (blocking < 0) break;  // z has no negative entry: cannot happen for a null combination

        for (int j = 0; j < cols; j++) design.weights[j] += step * sign * z[j];
        design.weights[blocking] = 0.0;
        double total = 0.0;
        for (double w : design.weights) total += w;
        SupportDesign kept;
        for (int i = 0; i < m; i++)
            if (design.weights[i] > 0.0) {
                kept.points.push_back(design.points[i]);
                kept.weights.push_back(design.weights[i] / total);
            }
        dropped += m - static_cast<int>(kept.points.size());
        design = std::move(kept);
    }
    return dropped;
}

}  // namespace fedorov::refine
