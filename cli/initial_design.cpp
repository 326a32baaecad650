#include "initial_design.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "exit_codes.h"
#include "interruption.h"

namespace fedorov_cli {

namespace {

std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

InitialDesign given_initial_design(const std::vector<int> &numbers, const std::vector<double> &frequencies,
                                   int ncand, int p) {
    auto bad = [](const std::string &message) { return Failure(exit_bad_arguments, message); };
    const int limit = FEDOROV_PACKED_SIZE(p);
    if (numbers.empty()) throw bad("--init needs at least one candidate number");
    if (static_cast<long>(numbers.size()) > limit)
        throw bad("--init lists " + std::to_string(numbers.size()) +
                  " candidates; at most p(p+1)/2 = " + std::to_string(limit) + " are allowed");
    std::set<int> seen;
    for (int c : numbers) {
        if (c < 1 || c > ncand)
            throw bad("--init candidate " + std::to_string(c) + " is outside 1.." + std::to_string(ncand));
        if (!seen.insert(c).second) throw bad("--init lists candidate " + std::to_string(c) + " twice");
    }
    InitialDesign design;
    design.candidates = numbers;
    if (frequencies.empty()) {
        design.frequencies.assign(numbers.size(), 1.0 / static_cast<double>(numbers.size()));
        return design;
    }
    if (frequencies.size() != numbers.size())
        throw bad("--freq lists " + std::to_string(frequencies.size()) + " frequenc" +
                  (frequencies.size() == 1 ? "y" : "ies") + " for " + std::to_string(numbers.size()) +
                  " --init candidates");
    double sum = 0.0;
    for (double f : frequencies) {
        if (!std::isfinite(f)) throw bad("--freq values must be finite numbers; " + shown(f) + " is not");
        if (f < 0.0) throw bad("--freq values must be non-negative; " + shown(f) + " is not");
        sum += f;
    }
    // The exchange steps keep the sum of the frequencies, which must be 1.
    if (std::fabs(sum - 1.0) > FEDOROV_FREQUENCY_TOLERANCE)
        throw bad("--freq values sum to " + std::to_string(sum) + ", not 1");
    design.frequencies = frequencies;
    return design;
}

namespace {

int stop_when_asked(void *) { return interrupt_requested() ? 1 : 0; }

}  // namespace

InitialDesign greedy_initial_design(const fedorov_candidates *cands, int threads) {
    std::vector<int> chosen(static_cast<size_t>(FEDOROV_PACKED_SIZE(fedorov_candidates_npar(cands))));
    int count = 0;
    fedorov_options options;
    fedorov_options_init(&options);
    options.threads = threads;
    options.interrupt = stop_when_asked;
    const int status = fedorov_greedy_start_with_options(cands, &options, chosen.data(), &count);
    if (status == FEDOROV_NO_ADDITION)
        throw Failure(exit_no_start, "no non-singular initial design among the candidates; give one with --init");
    if (status == FEDOROV_INTERRUPTED) throw Failure(exit_interrupted, "interrupted during the greedy start");
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status), "the greedy start failed with status " +
                                                       std::to_string(status) + " (see the message above)");
    InitialDesign design;
    design.chosen = true;
    design.candidates.assign(chosen.begin(), chosen.begin() + count);
    design.frequencies.assign(count, 1.0 / count);
    return design;
}

}  // namespace fedorov_cli
