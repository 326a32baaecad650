#include "fo_fisher.h"

#include <cmath>

namespace pharmacometrics {

namespace {

// The candidate's matrix for N samples (N = 0: any number, n). Every entry
// keeps the candidate generator's order of operations, so that the bundled
// example's matrices come out bit for bit: V^-1 from the Cholesky factor
// (Golub and Van Loan, Algorithm 4.2.1) column by column, its products
// W = V^-1 dV summed over k in order, J' V^-1 J as the sum over r, then c,
// of (J_ra V^-1_rc) J_cb, and tr(W_a W_b) as the sum over r, then c, of
// W_a[r][c] W_b[c][r]. Independent sums run side by side (a row's entries,
// the pairs (a, b) of one a), which changes no sum's order; with N fixed the
// compiler lays the small loops out flat.
template <int N>
bool fisher_of(const Layout &layout, const RecordLayout &rl, const double *const *records, int n_runtime,
               FoWorkspace &ws, double *fisher) {
    const int n = N > 0 ? N : n_runtime;
    const int nn = n * n;
    const int nfixed = rl.nfixed, nrandom = rl.nrandom;
    const int nomega = static_cast<int>(layout.omega_estimated.size());
    const int p = nfixed + nomega + rl.nsigma;
    // One W per parameter position, the fixed effects' only for the full matrix.
    const int first_w = rl.full ? 0 : nfixed;
    const int nw = p - first_w;
    ws.reserve(n, nrandom, nfixed, nw);
    double *__restrict v = ws.variance.data();
    double *__restrict l = ws.factor.data();
    double *__restrict vinv = ws.inverse.data();
    double *__restrict y = ws.forward.data();
    double *__restrict dv = ws.dv.data();
    double *__restrict w = ws.w.data();
    double *__restrict h = ws.h.data();

    for (int r = 0; r < n; r++)
        for (int j = 0; j < nrandom; j++) h[r * nrandom + j] = records[r][rl.random + j];

    // V = H Omega H' + R: the variances' outer products, then the
    // covariances', then the residual variance on the diagonal.
    const int nentries = static_cast<int>(layout.omega.size());
    const OmegaEntry *entries = layout.omega.data();
    for (int r = 0; r < n; r++) {
        const double *hr = h + r * nrandom;
        for (int c = 0; c <= r; c++) {
            const double *hc = h + c * nrandom;
            double s = 0.0;
            for (int e = 0; e < nrandom; e++) s += entries[e].value * (hr[e] * hc[e]);
            for (int e = nrandom; e < nentries; e++) {
                const int i = entries[e].first, j = entries[e].second;
                s += entries[e].value * (hr[i] * hc[j] + hr[j] * hc[i]);
            }
            if (r == c) s += records[r][rl.residual];
            v[r * n + c] = v[c * n + r] = s;
        }
    }
    for (int j = 0; j < n; j++) {
        double diagonal = v[j * n + j];
        for (int k = 0; k < j; k++) diagonal -= l[j * n + k] * l[j * n + k];
        if (!(diagonal > 0.0)) return false;
        l[j * n + j] = std::sqrt(diagonal);
        for (int i = j + 1; i < n; i++) {
            double s = v[i * n + j];
            for (int k = 0; k < j; k++) s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / l[j * n + j];
        }
    }
    // V^-1 column by column: L y = e_c, then L' x = y. The columns run side
    // by side (y[i n + c] is column c's y_i), each entry's sum in its own
    // order, so that the divisions of one row overlap instead of waiting on
    // each other.
    for (int i = 0; i < n; i++)
        for (int c = 0; c < n; c++) {
            double s = (i == c) ? 1.0 : 0.0;
            for (int k = 0; k < i; k++) s -= l[i * n + k] * y[k * n + c];
            y[i * n + c] = s / l[i * n + i];
        }
    for (int i = n - 1; i >= 0; i--)
        for (int c = 0; c < n; c++) {
            double s = y[i * n + c];
            for (int k = i + 1; k < n; k++) s -= l[k * n + i] * vinv[k * n + c];
            vinv[i * n + c] = s / l[i * n + i];
        }

    // out = V^-1 dv, each entry summed over k in order.
    auto left_multiply = [&](double *__restrict out) {
        for (int r = 0; r < n; r++) {
            double *row = out + r * n;
            for (int c = 0; c < n; c++) row[c] = 0.0;
            for (int k = 0; k < n; k++) {
                const double x = vinv[r * n + k];
                for (int c = 0; c < n; c++) row[c] += x * dv[k * n + c];
            }
        }
    };
    // W for the variance parameters: an Omega entry's dV is the outer
    // product of its random effects' columns of H; a sigma's is diagonal.
    for (int e = 0; e < nomega; e++) {
        const OmegaEntry &entry = entries[layout.omega_estimated[e]];
        const int i = entry.first, j = entry.second;
        if (i == j) {
            for (int k = 0; k < n; k++)
                for (int c = 0; c < n; c++) dv[k * n + c] = h[k * nrandom + i] * h[c * nrandom + i];
        } else {
            for (int k = 0; k < n; k++)
                for (int c = 0; c < n; c++)
                    dv[k * n + c] =
                        h[k * nrandom + i] * h[c * nrandom + j] + h[k * nrandom + j] * h[c * nrandom + i];
        }
        left_multiply(w + nn * (nfixed + e - first_w));
    }
    for (int s = 0; s < rl.nsigma; s++) {
        double *out = w + nn * (nfixed + nomega + s - first_w);
        for (int c = 0; c < n; c++) dv[c] = records[c][rl.residual_sigma + s];
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) out[r * n + c] = vinv[r * n + c] * dv[c];
    }
    if (rl.full) {
        // dV/dtheta_a through H (second derivatives of the prediction) and
        // through the residual variance's dependence on the prediction.
        for (int a = 0; a < nfixed; a++) {
            for (int k = 0; k < n; k++) {
                const double *hk = h + k * nrandom, *dk = records[k] + rl.random_theta;
                for (int c = 0; c <= k; c++) {
                    const double *hc = h + c * nrandom, *dc = records[c] + rl.random_theta;
                    double s = 0.0;
                    for (int e = 0; e < nentries; e++) {
                        const int i = entries[e].first, j = entries[e].second;
                        const double dki = dk[i * nfixed + a], dkj = dk[j * nfixed + a];
                        const double dci = dc[i * nfixed + a], dcj = dc[j * nfixed + a];
                        if (i == j)
                            s += entries[e].value * (dki * hc[i] + hk[i] * dci);
                        else
                            s += entries[e].value * ((dki * hc[j] + hk[i] * dcj) + (dkj * hc[i] + hk[j] * dci));
                    }
                    if (k == c) s += records[k][rl.residual_theta + a];
                    dv[k * n + c] = dv[c * n + k] = s;
                }
            }
            left_multiply(w + nn * a);
        }
    }

    // sum over k < n^2 of x[k] y[k], in order (the sums of the pairs are
    // independent: the processor overlaps them).
    auto dot = [&](const double *__restrict x, const double *__restrict y) {
        double sum = 0.0;
        for (int k = 0; k < nn; k++) sum += x[k] * y[k];
        return sum;
    };
    for (int i = 0; i < p * p; i++) fisher[i] = 0.0;
    // Fixed effects: J' V^-1 J = sum over k = r n + c of products_a[k] J_cb,
    // products_a[k] = J_ra V^-1_rc, j_columns_b[k] = J_cb.
    double *__restrict products = ws.products.data();
    double *__restrict jc = ws.j_by_entry.data();
    for (int a = 0; a < nfixed; a++)
        for (int r = 0; r < n; r++) {
            const double jra = records[r][rl.jacobian + a];
            for (int c = 0; c < n; c++) {
                products[a * nn + r * n + c] = jra * vinv[r * n + c];
                jc[a * nn + r * n + c] = records[c][rl.jacobian + a];
            }
        }
    for (int a = 0; a < nfixed; a++)
        for (int b = 0; b <= a; b++) fisher[a * p + b] = fisher[b * p + a] = dot(products + a * nn, jc + b * nn);
    // 1/2 tr(W_a W_b) = 1/2 sum over k = r n + c of W_a[k] W_b[c n + r].
    double *__restrict wt = ws.w_transposed.data();
    for (int b = 0; b < nw; b++)
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) wt[nn * b + r * n + c] = w[nn * b + c * n + r];
    for (int a = 0; a < nw; a++) {
        const int i = a + first_w;
        for (int b = 0; b <= a; b++) {
            const int j = b + first_w;
            const double half_trace = 0.5 * dot(w + nn * a, wt + nn * b);
            // Fixed effects (full only): J' V^-1 J + 1/2 tr; the rest 1/2 tr.
            const double value = i < nfixed ? fisher[i * p + j] + half_trace : half_trace;
            fisher[i * p + j] = fisher[j * p + i] = value;
        }
    }
    return true;
}

}  // namespace

void FoWorkspace::reserve(int n, int nrandom, int nfixed, int nw) {
    const size_t nn = static_cast<size_t>(n) * n;
    if (variance.size() < nn) {
        variance.resize(nn);
        factor.resize(nn);
        inverse.resize(nn);
        dv.resize(nn);
    }
    if (forward.size() < nn) forward.resize(nn);
    if (w.size() < nn * nw) {
        w.resize(nn * nw);
        w_transposed.resize(nn * nw);
    }
    if (h.size() < static_cast<size_t>(n) * nrandom) h.resize(static_cast<size_t>(n) * nrandom);
    if (j_by_entry.size() < nn * nfixed) {
        j_by_entry.resize(nn * nfixed);
        products.resize(nn * nfixed);
    }
}

bool fo_fisher(const Layout &layout, const RecordLayout &rl, const double *const *records, int n, FoWorkspace &ws,
               double *fisher) {
    switch (n) {
    case 1:
        return fisher_of<1>(layout, rl, records, n, ws, fisher);
    case 2:
        return fisher_of<2>(layout, rl, records, n, ws, fisher);
    case 3:
        return fisher_of<3>(layout, rl, records, n, ws, fisher);
    case 4:
        return fisher_of<4>(layout, rl, records, n, ws, fisher);
    case 5:
        return fisher_of<5>(layout, rl, records, n, ws, fisher);
    case 6:
        return fisher_of<6>(layout, rl, records, n, ws, fisher);
    case 8:
        return fisher_of<8>(layout, rl, records, n, ws, fisher);
    default:
        return fisher_of<0>(layout, rl, records, n, ws, fisher);
    }
}

}  // namespace pharmacometrics
