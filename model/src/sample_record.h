// What the FO Fisher matrix needs of one sample (a response at a time for an
// arm), computed once per arm and grid time and shared by every candidate
// that takes the sample.
#ifndef FEDOROV_MODEL_SAMPLE_RECORD_H
#define FEDOROV_MODEL_SAMPLE_RECORD_H

#include <string>

#include "model.h"

namespace pharmacometrics {

// The offsets of a record's fields in its row of doubles.
struct RecordLayout {
    int nfixed = 0;   // estimated fixed effects
    int nrandom = 0;  // random effects
    int nsigma = 0;   // estimated sigmas
    bool full = false;
    int prediction = 0;      // m: the response (log f under an exponential error)
    int jacobian = 1;        // [nfixed] dm/dtheta
    int random = 0;          // [nrandom] dm/deta at eta = 0
    int residual = 0;        // the residual variance at eta = 0
    int residual_sigma = 0;  // [nsigma] its derivative by each estimated sigma
    int random_theta = 0;    // full: [nrandom][nfixed] d(dm/deta)/dtheta
    int residual_theta = 0;  // full: [nfixed] d(residual)/dtheta
    int size = 0;

    RecordLayout() = default;
    RecordLayout(const Layout &l, bool full_matrix);
};

// Fills record (layout.size doubles) for response (0-based) of arm at time t,
// with the structural parameters' values given (individual or typical).
// Returns "" or why the sample cannot be used (a residual variance that is
// not positive, a prediction not positive under an exponential error, a
// value that is not finite), in words that name response and time.
std::string sample_record(const Model &m, const Layout &layout, const RecordLayout &record_layout,
                          const double *parameter_values, int arm, int response, double t, double *record);

// The prediction alone (no derivative).
double predict(const Model &m, const double *parameter_values, int arm, int response, double t);

}  // namespace pharmacometrics

#endif
