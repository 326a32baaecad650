// Reads a candidate file back in the tests: label, ntps, times, full matrix.
#ifndef FEDOROV_TESTS_CLI_CANDIDATE_FILE_H
#define FEDOROV_TESTS_CLI_CANDIDATE_FILE_H

#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

struct Candidate {
    long label;
    std::vector<double> times;
    std::vector<double> fisher;  // p x p, row-major
};

// Every whole candidate of text; *trailing is set when numbers are left over.
inline std::vector<Candidate> parse_candidates(const std::string &text, int p, bool *trailing = nullptr) {
    std::istringstream in(text);
    std::vector<Candidate> cands;
    for (;;) {
        Candidate c;
        int ntps;
        if (!(in >> c.label >> ntps)) break;
        c.times.resize(ntps);
        c.fisher.resize(static_cast<size_t>(p) * p);
        bool whole = true;
        for (double &t : c.times) whole = whole && static_cast<bool>(in >> t);
        for (double &f : c.fisher) whole = whole && static_cast<bool>(in >> f);
        if (!whole) {
            if (trailing) *trailing = true;
            return cands;
        }
        cands.push_back(std::move(c));
    }
    if (trailing) *trailing = !in.eof();
    return cands;
}

}  // namespace cli_test

#endif
