#include "fo_fisher.h"

#include <cmath>

namespace pharmacometrics {

namespace {

// V^-1 from the Cholesky factor V = L L' (Golub and Van Loan, Algorithm
// 4.2.1), column by column by forward and back substitution. The full
// inverse is kept (it is symmetric only to rounding), and the order of every
// sum is the candidate generator's, whose matrices the bundled example holds.
bool spd_inverse(const double *a, int n, double *l, double *y, double *inverse) {
    for (int j = 0; j < n; j++) {
        double diagonal = a[j * n + j];
        for (int k = 0; k < j; k++) diagonal -= l[j * n + k] * l[j * n + k];
        if (!(diagonal > 0.0)) return false;
        l[j * n + j] = std::sqrt(diagonal);
        for (int i = j + 1; i < n; i++) {
            double s = a[i * n + j];
            for (int k = 0; k < j; k++) s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / l[j * n + j];
        }
    }
    for (int c = 0; c < n; c++) {
        for (int i = 0; i < n; i++) {
            double s = (i == c) ? 1.0 : 0.0;
            for (int k = 0; k < i; k++) s -= l[i * n + k] * y[k];
            y[i] = s / l[i * n + i];
        }
        for (int i = n - 1; i >= 0; i--) {
            double s = y[i];
            for (int k = i + 1; k < n; k++) s -= l[k * n + i] * inverse[k * n + c];
            inverse[i * n + c] = s / l[i * n + i];
        }
    }
    return true;
}

// w = V^-1 dv (n x n), the sum over k in order.
void left_multiply(const double *inverse, const double *dv, int n, double *w) {
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            double s = 0.0;
            for (int k = 0; k < n; k++) s += inverse[r * n + k] * dv[k * n + c];
            w[r * n + c] = s;
        }
}

// tr(A B) = sum_r sum_c A_rc B_cr.
double trace_product(const double *a, const double *b, int n) {
    double trace = 0.0;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) trace += a[r * n + c] * b[c * n + r];
    return trace;
}

}  // namespace

bool fo_fisher(const Layout &layout, const RecordLayout &rl, const double *const *records, int n, FoWorkspace &ws,
               double *fisher) {
    const int nfixed = rl.nfixed;
    const int nomega = static_cast<int>(layout.omega_estimated.size());
    const int nvariance = nomega + rl.nsigma;
    const int p = nfixed + nvariance;
    const size_t nn = static_cast<size_t>(n) * n;
    // The W matrices, one per parameter position (the fixed effects' only
    // for the full matrix).
    if (ws.variance.size() < nn) {
        ws.variance.resize(nn);
        ws.factor.resize(nn);
        ws.inverse.resize(nn);
        ws.dv.resize(nn);
        ws.column.resize(n);
    }
    if (ws.w.size() < nn * p) ws.w.resize(nn * p);
    double *v = ws.variance.data(), *vinv = ws.inverse.data(), *dv = ws.dv.data(), *w = ws.w.data();

    // V = H Omega H' + R: each Omega entry's outer product added in turn.
    for (int r = 0; r < n; r++) {
        const double *hr = records[r] + rl.random;
        for (int c = 0; c <= r; c++) {
            const double *hc = records[c] + rl.random;
            double s = 0.0;
            for (const OmegaEntry &e : layout.omega) {
                if (e.first == e.second)
                    s += e.value * (hr[e.first] * hc[e.first]);
                else
                    s += e.value * (hr[e.first] * hc[e.second] + hr[e.second] * hc[e.first]);
            }
            if (r == c) s += records[r][rl.residual];
            v[r * n + c] = v[c * n + r] = s;
        }
    }
    if (!spd_inverse(v, n, ws.factor.data(), ws.column.data(), vinv)) return false;

    // W = V^-1 dV/da for the variance parameters: an Omega entry's dV is the
    // outer product of its two random effects' columns of H; a sigma's is
    // diagonal.
    for (int e = 0; e < nomega; e++) {
        const OmegaEntry &entry = layout.omega[layout.omega_estimated[e]];
        for (int k = 0; k < n; k++) {
            const double *hk = records[k] + rl.random;
            for (int c = 0; c < n; c++) {
                const double *hc = records[c] + rl.random;
                dv[k * n + c] = entry.first == entry.second
                                    ? hk[entry.first] * hc[entry.first]
                                    : hk[entry.first] * hc[entry.second] + hk[entry.second] * hc[entry.first];
            }
        }
        left_multiply(vinv, dv, n, w + nn * (nfixed + e));
    }
    for (int s = 0; s < rl.nsigma; s++) {
        double *ws_ = w + nn * (nfixed + nomega + s);
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) ws_[r * n + c] = vinv[r * n + c] * records[c][rl.residual_sigma + s];
    }
    if (rl.full) {
        // dV/dtheta_a through H (second derivatives of the prediction) and
        // through the residual variance's dependence on the prediction.
        for (int a = 0; a < nfixed; a++) {
            for (int k = 0; k < n; k++) {
                const double *hk = records[k] + rl.random, *dk = records[k] + rl.random_theta;
                for (int c = 0; c <= k; c++) {
                    const double *hc = records[c] + rl.random, *dc = records[c] + rl.random_theta;
                    double s = 0.0;
                    for (const OmegaEntry &e : layout.omega) {
                        const int i = e.first, j = e.second;
                        const double dki = dk[i * nfixed + a], dkj = dk[j * nfixed + a];
                        const double dci = dc[i * nfixed + a], dcj = dc[j * nfixed + a];
                        if (i == j)
                            s += e.value * (dki * hc[i] + hk[i] * dci);
                        else
                            s += e.value * ((dki * hc[j] + hk[i] * dcj) + (dkj * hc[i] + hk[j] * dci));
                    }
                    if (k == c) s += records[k][rl.residual_theta + a];
                    dv[k * n + c] = dv[c * n + k] = s;
                }
            }
            left_multiply(vinv, dv, n, w + nn * a);
        }
    }

    for (int i = 0; i < p * p; i++) fisher[i] = 0.0;
    // Fixed effects: J' V^-1 J, the sum over r, then c, of (J_ra V^-1_rc) J_cb.
    for (int a = 0; a < nfixed; a++)
        for (int b = 0; b <= a; b++) {
            double s = 0.0;
            for (int r = 0; r < n; r++)
                for (int c = 0; c < n; c++)
                    s += records[r][rl.jacobian + a] * vinv[r * n + c] * records[c][rl.jacobian + b];
            if (rl.full) s += 0.5 * trace_product(w + nn * a, w + nn * b, n);
            fisher[a * p + b] = fisher[b * p + a] = s;
        }
    // The variance parameters, and (full) their products with the fixed
    // effects: 1/2 tr(W_a W_b).
    for (int a = nfixed; a < p; a++)
        for (int b = rl.full ? 0 : nfixed; b <= a; b++)
            fisher[a * p + b] = fisher[b * p + a] = 0.5 * trace_product(w + nn * a, w + nn * b, n);
    return true;
}

}  // namespace pharmacometrics
