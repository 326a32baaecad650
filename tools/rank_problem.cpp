/*
 * Derives a few sampling points from a candidate number, sums the outer products of Chebyshev
 * values there into a matrix, and prints both as text. The writer runs the other two functions for
 * each candidate in turn. No candidate depends on an earlier one.
 */
#include "rank_problem.h"

#include <charconv>
#include <cmath>
#include <string>

namespace pkgen {
namespace {

// Fractional parts of square roots of primes: irrational steps, so the
// points of successive candidates do not repeat.
const double steps[4] = {0.41421356237309515, 0.7320508075688772, 0.2360679774997898, 0.6457513110645907};

}  // namespace

std::vector<double> rank_problem_points(long long c) {
    // Gives 2, 3 or 4, never more than the entries in steps.
    const int count = 2 + static_cast<int>(c % 3);
    std::vector<double> points(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        // Counting from c + 1 keeps candidate 0 off t = 0, which would put all its points at -1.
        // Its first point is 2 * 0.4142 - 1 = -0.1716.
        const double t = static_cast<double>(c + 1) * steps[j];
        points[static_cast<size_t>(j)] = 2.0 * (t - std::floor(t)) - 1.0;
    }
    return points;
}

void rank_problem_matrix(const std::vector<double> &points, int p, std::vector<double> &fisher) {
    // Clears the previous candidate's sum, since the writer passes the same buffer each time.
    fisher.assign(static_cast<size_t>(p) * p, 0.0);
    std::vector<double> f(static_cast<size_t>(p));
    for (double x : points) {
        // T0 = 1, T1 = x, T(k+1) = 2 x T(k) - T(k-1).
        for (int k = 0; k < p; ++k) f[k] = k == 0 ? 1.0 : k == 1 ? x : 2.0 * x * f[k - 1] - f[k - 2];
        for (int r = 0; r < p; ++r)
            for (int s = 0; s < p; ++s) fisher[static_cast<size_t>(r) * p + s] += f[r] * f[s];
    }
}

bool write_rank_problem(std::FILE *out, long long ncand, int p, int digits) {
    std::vector<double> fisher;
    std::string line;
    char number[64];
    auto append = [&](double v, char separator) {
        const auto result = std::to_chars(number, number + sizeof number, v, std::chars_format::general, digits);
        line.append(number, result.ptr);
        line += separator;
    };
    for (long long c = 0; c < ncand; ++c) {
        const std::vector<double> points = rank_problem_points(c);
        rank_problem_matrix(points, p, fisher);
        line = std::to_string(c + 1) + " " + std::to_string(points.size());
        // append puts a separator after the number, but here the space goes before it, so the '\0'
        // is removed at once.
        for (double x : points) line += ' ', append(x, '\0'), line.pop_back();
        line += '\n';
        for (int r = 0; r < p; ++r)
            for (int s = 0; s < p; ++s) append(fisher[static_cast<size_t>(r) * p + s], s + 1 < p ? ' ' : '\n');
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return false;
    }
    return true;
}

}  // namespace pkgen
