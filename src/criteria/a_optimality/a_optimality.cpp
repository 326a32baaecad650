// A-optimality on the packed Fisher matrices of the candidates, from the same
// Jacobi-scaled Cholesky factor as D.
#include "criteria/a_optimality/a_optimality.h"

#include <cmath>
#include <cstring>

#include "base/packed.h"
#include "criterion/dense_matrix.h"
#include "criterion/information_factor.h"
#include "criterion/variance_scan.h"

namespace fedorov {
namespace {

class AEvaluation : public CriterionEvaluation {
public:
    AEvaluation(const PROTOC *cands, int ncand, int p, const std::vector<double> &weights,
                InformationFactor factor)
        : cands_(cands),
          ncand_(ncand),
          p_(p),
          factor_(std::move(factor)),
          inverse_(unpacked(factor_.packed_inverse().data(), p)) {
        // S = M^-1 W M^-1, whose trace against F is the variance function.
        const std::vector<double> w = weights.empty() ? identity(p) : unpacked(weights.data(), p);
        weighted_ = product(product(inverse_, w, p), inverse_, p);
        for (int i = 0; i < p; i++)
            for (int j = 0; j < i; j++) weighted_[i * p + j] = weighted_[j * p + i];  // exactly symmetric
        weighted_packed_ = packed_of(weighted_, p);
        trace_ = trace_of_product(w.data(), inverse_.data(), p);
    }

    double value() const override { return -trace_; }
    double bound() const override { return trace_; }

    void variance(int threads, double *variance) const override {
        variance_scan(cands_, ncand_, p_, weighted_packed_.data(), threads, variance);
    }

    // g_i = tr(S F_i); H_ij = 2 tr(S F_i M^-1 F_j) = 2 <F_j M^-1, S F_i>
    // (Frobenius), the second derivative of tr(W M^-1).
    void derivatives(const std::vector<int> &points, std::vector<double> &gradient,
                     std::vector<double> &hessian) const override {
        const int m = static_cast<int>(points.size());
        const int p = p_;
        std::vector<std::vector<double>> left(m), right(m);
        gradient.assign(m, 0.0);
        for (int i = 0; i < m; i++) {
            const std::vector<double> f = unpacked(cands_[points[i]].fisher, p);
            left[i] = product(weighted_, f, p);  // S F_i
            right[i] = product(f, inverse_, p);  // F_i M^-1
            for (int k = 0; k < p; k++) gradient[i] += left[i][k * p + k];
        }
        hessian.assign(static_cast<size_t>(m) * m, 0.0);
        for (int i = 0; i < m; i++)
            for (int j = 0; j <= i; j++) {
                const double hij = 2.0 * frobenius(right[j].data(), left[i].data(), p);
                hessian[static_cast<size_t>(i) * m + j] = hij;
                hessian[static_cast<size_t>(j) * m + i] = hij;
            }
    }

    void direction(int c, std::vector<double> &out) const override {
        std::vector<double> work;
        whiten(factor_.whitening(), cands_[c].fisher, p_, out, work);
    }

    double log_det() const { return factor_.log_det(); }

private:
    static std::vector<double> identity(int p) {
        std::vector<double> w(static_cast<size_t>(p) * p, 0.0);
        for (int i = 0; i < p; i++) w[i * p + i] = 1.0;
        return w;
    }

    const PROTOC *cands_;
    int ncand_, p_;
    InformationFactor factor_;
    std::vector<double> inverse_;          // dense M^-1
    std::vector<double> weighted_;         // dense S = M^-1 W M^-1
    std::vector<double> weighted_packed_;  // S packed
    double trace_ = 0.0;                   // tr(W M^-1)
};

class AOptimality : public DesignCriterion {
public:
    explicit AOptimality(const CriterionInput &input) : input_(input) {}

    int parameters() const override { return input_.p; }
    int candidates() const override { return input_.ncand; }
    int information_size() const override { return packed_size(input_.p); }

    void candidate_information(int c, double *into) const override {
        std::memcpy(into, input_.cands[c].fisher, sizeof(double) * static_cast<size_t>(information_size()));
    }

    std::unique_ptr<CriterionEvaluation> evaluate(const std::vector<double> &information) const override {
        return evaluate_a(information);
    }

    bool certify(const SupportDesign &design, int threads, double *variance,
                 CertificateFigures &out) const override {
        const std::unique_ptr<CriterionEvaluation> evaluation =
            certify_by_evaluation(*this, design, threads, variance, out);
        if (!evaluation) return false;
        out.det = std::exp(static_cast<const AEvaluation &>(*evaluation).log_det());
        return true;
    }

private:
    std::unique_ptr<AEvaluation> evaluate_a(const std::vector<double> &information) const {
        InformationFactor factor;
        if (!factor.factor(information, input_.p)) return nullptr;
        auto evaluation =
            std::make_unique<AEvaluation>(input_.cands, input_.ncand, input_.p, input_.weights, std::move(factor));
        // A W that sees nothing of M^-1 gives no criterion.
        if (!(evaluation->bound() > 0.0) || !std::isfinite(evaluation->bound())) return nullptr;
        return evaluation;
    }

    CriterionInput input_;
};

}  // namespace

std::unique_ptr<DesignCriterion> make_a_optimality(const CriterionInput &input) {
    return std::make_unique<AOptimality>(input);
}

}  // namespace fedorov
