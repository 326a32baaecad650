// The forward step's scan over one exchange run, reading only the candidates
// that could be chosen: the same choice as best_candidate at every call, bit
// for bit, with most matrices left unread once the design settles.
//
// With D_k(A) = sum_e c_e F_k[e] A[e] (c_e = 2 off the diagonal, 1 on it:
// trace(F_k A) over the packed positions) and the weighted norm
// ||X||_w = sqrt(sum_e c_e X[e]^2) (the Frobenius norm of the symmetric
// matrix), Cauchy-Schwarz gives |D_k(A) - D_k(B)| <= ||F_k||_w ||A - B||_w for
// any symmetric F_k, and the computed d_k(A) differs from D_k(A) by at most
// gamma_n sum_e c_e |F_k[e] A[e]| <= gamma_n ||F_k||_w ||A||_w (n = p(p+1)/2
// terms; Higham, Accuracy and Stability of Numerical Algorithms, 3.1). So
// d_k(A_t) lies within ||F_k||_w (||A_t - A_s||_w + gamma_n (||A_t||_w +
// ||A_s||_w)) of the d_k(A_s) computed at an earlier call s. The largest
// lower bound of a candidate that may be chosen, or the floor, is at most the
// scan's maximum: a candidate whose upper bound is below it can be neither
// chosen nor tied, and is not read.
#ifndef FEDOROV_CRITERION_PRUNED_SCAN_H
#define FEDOROV_CRITERION_PRUNED_SCAN_H

#include "criterion/variance_scan.h"
#include "fedorov.h"

namespace fedorov {

// The state of one run's scans: per candidate its last computed d, the call
// that computed it and a bound on ||F_k||_w, with room for a list of
// candidates (24 bytes in all), and the inverses of the recent calls. Any
// change of candidates or order starts afresh with a full scan.
class PrunedScan {
public:
    PrunedScan() = default;
    // audit: every call also runs the full scan and counts the calls whose
    // choice (candidate or value bits) differs: for the tests.
    explicit PrunedScan(bool audit) : audit_(audit) {}
    ~PrunedScan();
    PrunedScan(const PrunedScan &) = delete;
    PrunedScan &operator=(const PrunedScan &) = delete;

    // best_candidate(cands, ncand, p, finv, in_design, floor, threads,
    // Ties::to_highest_index): the same choice and value. Storage that
    // cannot be had is a failed allocation check, as in ajout.
    ScanChoice best_candidate(const PROTOC *cands, int ncand, int p, const double *finv,
                              const unsigned char *in_design, double floor, int threads);

    // Matrices read so far, and the candidates a full scan would have read
    // (every candidate at every call).
    long long evaluated() const { return evaluated_; }
    long long scanned() const { return scanned_; }
    long long calls() const { return calls_; }
    long long disagreements() const { return disagreements_; }

private:
    ScanChoice choose(const PROTOC *cands, int ncand, int p, const double *finv, const unsigned char *in_design,
                      double floor, int threads);
    void start(const PROTOC *cands, int ncand, int p);
    void release();
    ScanChoice full_scan(const PROTOC *cands, const double *finv, const unsigned char *in_design, double floor,
                         int threads);
    void keep_snapshot(const double *finv);
    void store(int k, double value);

    // Calls of a run before it starts afresh (a run makes at most a few
    // hundred).
    static constexpr int max_calls = 4096;

    const PROTOC *cands_ = nullptr;
    int ncand_ = 0;
    int p_ = 0;
    int call_ = 0;              // calls since the start
    double *value_ = nullptr;   // [ncand] d computed at call reference_[k]
    double *norm_ = nullptr;    // [ncand] >= ||F_k||_w; NaN or inf: none
    int *reference_ = nullptr;  // [ncand] the call of value_[k], -1: none (never, or not finite)
    // The inverses of the last `slots_` calls, call c in slot c % slots_.
    int slots_ = 0;
    double *snapshot_ = nullptr;       // [slots][p(p+1)/2]
    double *snapshot_norm_ = nullptr;  // [slots] >= ||A_c||_w
    int *snapshot_call_ = nullptr;     // [slots] -1: empty
    double *width_ = nullptr;          // [max_calls + 1] this call's width against call c at c + 1
    int *listed_ = nullptr;            // [ncand] the candidates that may reach the threshold
    double *difference_ = nullptr;     // [p(p+1)/2] scratch
    bool audit_ = false;
    long long evaluated_ = 0;
    long long scanned_ = 0;
    long long calls_ = 0;
    long long disagreements_ = 0;
};

}  // namespace fedorov

#endif
