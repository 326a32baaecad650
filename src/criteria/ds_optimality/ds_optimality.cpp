// Ds-optimality on the packed Fisher matrices of the candidates: the Schur
// complement of the nuisance block by its generalised inverse, factored as D
// factors M.
#include "criteria/ds_optimality/ds_optimality.h"

#include <cmath>
#include <cstring>

#include "base/packed.h"
#include "criterion/dense_matrix.h"
#include "criterion/information_factor.h"
#include "criterion/pivoted_cholesky.h"
#include "criterion/variance_scan.h"

namespace fedorov {
namespace {

// Nuisance directions whose scaled pivot falls below this carry no
// information: rounding leaves about 1e-16 there, a design that informs a
// nuisance parameter at all leaves far more.
constexpr double nuisance_rank_tolerance = 1e-12;

class DsEvaluation : public CriterionEvaluation {
public:
    DsEvaluation(const CriterionInput &input, InformationFactor factor, std::vector<double> q,
                 std::vector<double> z, std::vector<double> g)
        : input_(input),
          factor_(std::move(factor)),
          q_(std::move(q)),
          q_packed_(packed_of(q_, input.p)),
          z_(std::move(z)),
          g_(std::move(g)) {}

    double value() const override { return factor_.log_det(); }
    double bound() const override { return static_cast<double>(input_.interest.size()); }

    void variance(int threads, double *variance) const override {
        variance_scan(input_.cands, input_.ncand, input_.p, q_packed_.data(), threads, variance);
    }

    // g_i = tr(Q F_i); H_ij = tr(Q F_i Q F_j) + 2 tr(Q F_i Z F_j), Z the
    // nuisance block's generalised inverse in place (for a non-singular M,
    // tr(M^-1 F_i M^-1 F_j) - tr(M_nn^-1 F_i,nn M_nn^-1 F_j,nn), written with
    // M^-1 = Z + Q).
    void derivatives(const std::vector<int> &points, std::vector<double> &gradient,
                     std::vector<double> &hessian) const override {
        const int m = static_cast<int>(points.size());
        const int p = input_.p;
        std::vector<std::vector<double>> x(m), y(m);
        gradient.assign(m, 0.0);
        for (int i = 0; i < m; i++) {
            const std::vector<double> f = unpacked(input_.cands[points[i]].fisher, p);
            x[i] = product(q_, f, p);
            y[i] = product(z_, f, p);
            for (int k = 0; k < p; k++) gradient[i] += x[i][k * p + k];
        }
        hessian.assign(static_cast<size_t>(m) * m, 0.0);
        for (int i = 0; i < m; i++)
            for (int j = 0; j <= i; j++) {
                const double hij = trace_of_product(x[i].data(), x[j].data(), p) +
                                   2.0 * trace_of_product(x[i].data(), y[j].data(), p);
                hessian[static_cast<size_t>(i) * m + j] = hij;
                hessian[static_cast<size_t>(j) * m + i] = hij;
            }
    }

    // G' F_c G, the candidate's information on the parameters of interest,
    // in the metric of C.
    void direction(int c, std::vector<double> &out) const override {
        const int p = input_.p, s = static_cast<int>(input_.interest.size());
        const std::vector<double> f = unpacked(input_.cands[c].fisher, p);
        std::vector<double> fg(static_cast<size_t>(p) * s, 0.0), t(packed_size(s), 0.0), work;
        for (int i = 0; i < p; i++)
            for (int k = 0; k < p; k++)
                for (int a = 0; a < s; a++) fg[i * s + a] += f[i * p + k] * g_[k * s + a];
        for (int a = 0; a < s; a++)
            for (int b = 0; b <= a; b++) {
                double sum = 0.0;
                for (int i = 0; i < p; i++) sum += g_[i * s + a] * fg[i * s + b];
                t[packed_index(a, b)] = sum;
            }
        whiten(factor_.whitening(), t.data(), s, out, work);
    }

private:
    const CriterionInput &input_;
    InformationFactor factor_;  // of C
    std::vector<double> q_;     // dense p x p G C^-1 G'
    std::vector<double> q_packed_;
    std::vector<double> z_;  // dense p x p: M_nn^- on the nuisance block
    std::vector<double> g_;  // dense p x s
};

class DsOptimality : public DesignCriterion {
public:
    explicit DsOptimality(const CriterionInput &input) : input_(input) {
        std::vector<bool> of_interest(input.p, false);
        for (int i : input.interest) of_interest[i] = true;
        for (int i = 0; i < input.p; i++)
            if (!of_interest[i]) nuisance_.push_back(i);
    }

    int parameters() const override { return input_.p; }
    int candidates() const override { return input_.ncand; }
    int information_size() const override { return packed_size(input_.p); }

    void candidate_information(int c, double *into) const override {
        std::memcpy(into, input_.cands[c].fisher, sizeof(double) * static_cast<size_t>(information_size()));
    }

    std::unique_ptr<CriterionEvaluation> evaluate(const std::vector<double> &information) const override;

    bool certify(const SupportDesign &design, int threads, double *variance,
                 CertificateFigures &out) const override {
        if (!certify_by_evaluation(*this, design, threads, variance, out)) return false;
        out.det = std::exp(out.value);
        return true;
    }

private:
    CriterionInput input_;
    std::vector<int> nuisance_;
};

std::unique_ptr<CriterionEvaluation> DsOptimality::evaluate(const std::vector<double> &information) const {
    const int p = input_.p;
    const std::vector<int> &interest = input_.interest;
    const int s = static_cast<int>(interest.size()), b = static_cast<int>(nuisance_.size());
    auto at = [&](int i, int j) { return information[i >= j ? packed_index(i, j) : packed_index(j, i)]; };

    // E = M_nn^- M_ni (b x s) and C = M_ii - M_in E.
    std::vector<double> nn(static_cast<size_t>(b) * b), e(static_cast<size_t>(b) * s, 0.0);
    for (int i = 0; i < b; i++)
        for (int j = 0; j < b; j++) nn[i * b + j] = at(nuisance_[i], nuisance_[j]);
    const PivotedCholesky nuisance = pivoted_cholesky(nn, b, nuisance_rank_tolerance);
    for (int i = 0; i < b; i++)
        for (int k = 0; k < b; k++) {
            const double g = nuisance.inverse.empty() ? 0.0 : nuisance.inverse[i * b + k];
            if (g == 0.0) continue;
            for (int a = 0; a < s; a++) e[i * s + a] += g * at(nuisance_[k], interest[a]);
        }
    std::vector<double> c(packed_size(s));
    for (int a = 0; a < s; a++)
        for (int bb = 0; bb <= a; bb++) {
            double sum = 0.0;
            for (int k = 0; k < b; k++) sum += at(interest[a], nuisance_[k]) * e[k * s + bb];
            c[packed_index(a, bb)] = at(interest[a], interest[bb]) - sum;
        }
    InformationFactor factor;
    if (!factor.factor(c, s)) return nullptr;

    // G = [I; -E] in the parameters' order, Q = G C^-1 G', Z = M_nn^- in
    // place.
    std::vector<double> g(static_cast<size_t>(p) * s, 0.0);
    for (int a = 0; a < s; a++) g[interest[a] * s + a] = 1.0;
    for (int k = 0; k < b; k++)
        for (int a = 0; a < s; a++) g[nuisance_[k] * s + a] = -e[k * s + a];
    const std::vector<double> cinv = unpacked(factor.packed_inverse().data(), s);
    std::vector<double> gc(static_cast<size_t>(p) * s, 0.0), q(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++)
        for (int k = 0; k < s; k++)
            for (int a = 0; a < s; a++) gc[i * s + a] += g[i * s + k] * cinv[k * s + a];
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) {
            double sum = 0.0;
            for (int a = 0; a < s; a++) sum += gc[i * s + a] * g[j * s + a];
            q[i * p + j] = q[j * p + i] = sum;
        }
    std::vector<double> z(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < b; i++)
        for (int j = 0; j < b; j++) z[nuisance_[i] * p + nuisance_[j]] = nuisance.inverse[i * b + j];
    return std::make_unique<DsEvaluation>(input_, std::move(factor), std::move(q), std::move(z), std::move(g));
}

}  // namespace

std::unique_ptr<DesignCriterion> make_ds_optimality(const CriterionInput &input) {
    return std::make_unique<DsOptimality>(input);
}

}  // namespace fedorov
