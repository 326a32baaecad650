/*
 * Turns the library's output into the figures a study designer reads. Rounding gives whole-subject
 * counts with the Fisher matrix they produce, then passes that matrix to the precision step, which
 * also works alone on a Fisher matrix made elsewhere. Both size their vectors before the call,
 * since the library writes through raw pointers.
 */
#include "design_summary.h"

#include <string>

#include "exit_codes.h"

namespace fedorov_cli {

Precision predicted_precision(int p, const std::vector<double> &fisher, const std::vector<double> &values) {
    Precision precision;
    // The covariance is packed like fisher and so takes its size; se and rse have one entry per
    // parameter.
    std::vector<double> covariance(fisher.size()), se(static_cast<size_t>(p)), rse(static_cast<size_t>(p));
    const int status = fedorov_precision(p, fisher.data(), values.empty() ? nullptr : values.data(),
                                         covariance.data(), se.data(), rse.data());
    // A matrix that is not positive definite identifies no precision, which
    // the reports say; any other failure ends the program.
    if (status == FEDOROV_NO_ADDITION) return precision;
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status),
                      "the predicted precision could not be computed (status " + std::to_string(status) + ")");
    precision.available = true;
    precision.covariance = std::move(covariance);
    precision.se = std::move(se);
    // An empty rse with available true means that no parameter values were given, so callers must
    // test both.
    if (!values.empty()) precision.rse = std::move(rse);
    return precision;
}

ExactDesign round_to_subjects(const fedorov_candidates *cands, const std::vector<int> &numbers,
                              const std::vector<double> &frequencies, int subjects,
                              const std::vector<double> &values) {
    const int p = fedorov_candidates_npar(cands);
    ExactDesign exact;
    // One count per entry of numbers, in the same order; frequencies must be as long, as only one
    // length is passed.
    exact.counts.resize(numbers.size());
    exact.fisher.resize(static_cast<size_t>(p) * (p + 1) / 2);
    fedorov_exact summary{};
    const int status =
        fedorov_exact_design_for_set(cands, static_cast<int>(numbers.size()), numbers.data(), frequencies.data(),
                                     subjects, exact.counts.data(), exact.fisher.data(), &summary, &exact.cost);
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status),
                      "the exact design could not be made (status " + std::to_string(status) + ")");
    exact.subjects = summary.subjects;
    exact.samples = summary.samples;
    exact.det = summary.det;
    exact.efficiency = summary.efficiency;
    // A singular exact design (fewer subjects than the parameters need) has
    // no precision.
    if (exact.det > 0.0) exact.precision = predicted_precision(p, exact.fisher, values);
    return exact;
}

}  // namespace fedorov_cli
