// Candidate sets for the engine's tests, built from literal numbers or a
// small deterministic generator (no library randomness, so that every
// platform builds the same numbers).
#ifndef FEDOROV_TESTS_ENGINE_PROBLEMS_H
#define FEDOROV_TESTS_ENGINE_PROBLEMS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fedorov_test {

// The candidates as a host holds them: per candidate its times and its full
// p x p matrix for one subject, row-major.
struct CandidateTable {
    int p = 0;
    std::vector<int> ntps;
    std::vector<double> times;   // one candidate after the other
    std::vector<double> fisher;  // ncand * p * p
    int count() const { return static_cast<int>(ntps.size()); }

    void add(const std::vector<double> &t, const std::vector<double> &full) {
        ntps.push_back(static_cast<int>(t.size()));
        times.insert(times.end(), t.begin(), t.end());
        fisher.insert(fisher.end(), full.begin(), full.end());
    }

    // The file grammar: label, ntps, the times, then the matrix row by row,
    // every number with %.17g so that it reads back as the same double.
    std::string file_text() const {
        std::string text;
        char number[40];
        std::size_t next_time = 0;
        for (int c = 0; c < count(); c++) {
            text += std::to_string(c + 1) + " " + std::to_string(ntps[c]);
            for (int t = 0; t < ntps[c]; t++) {
                std::snprintf(number, sizeof number, " %.17g", times[next_time++]);
                text += number;
            }
            text += "\n";
            for (int i = 0; i < p; i++) {
                for (int j = 0; j < p; j++) {
                    std::snprintf(number, sizeof number, "%s%.17g", j > 0 ? " " : "",
                                  fisher[(static_cast<std::size_t>(c) * p + i) * p + j]);
                    text += number;
                }
                text += "\n";
            }
        }
        return text;
    }
};

// xorshift32: reals k / 2^31 - 1 in [-1, 1), exact in a double.
class Numbers {
public:
    explicit Numbers(std::uint32_t seed) : state_(seed) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// Rank-one information f f' for regressors f.
inline std::vector<double> outer(const std::vector<double> &f) {
    std::vector<double> full;
    for (double a : f)
        for (double b : f) full.push_back(a * b);
    return full;
}

// Polynomial regression of degree p - 1 at n random points of [-1, 1).
inline CandidateTable random_polynomial(int n, int p, std::uint32_t seed) {
    CandidateTable table;
    table.p = p;
    Numbers numbers(seed);
    for (int c = 0; c < n; c++) {
        const double x = numbers.next();
        std::vector<double> f(p, 1.0);
        for (int j = 1; j < p; j++) f[j] = f[j - 1] * x;
        table.add({x}, outer(f));
    }
    return table;
}

// n random directions in p dimensions, rank-one information each, with one
// to three sampling times.
inline CandidateTable random_directions(int n, int p, std::uint32_t seed) {
    CandidateTable table;
    table.p = p;
    Numbers numbers(seed);
    for (int c = 0; c < n; c++) {
        std::vector<double> f(p);
        for (double &v : f) v = numbers.next();
        std::vector<double> t(1 + c % 3);
        for (std::size_t k = 0; k < t.size(); k++) t[k] = 0.5 * static_cast<double>(c) + static_cast<double>(k);
        table.add(t, outer(f));
    }
    return table;
}

}  // namespace fedorov_test

#endif
