// A-optimality on the packed Fisher matrices of the candidates, from the same
// Jacobi-scaled Cholesky factor as D.
#include "criteria/a_optimality/a_optimality.h"

#include <cmath>
#include <cstring>

#include "base/packed.h"
#include "criterion/information_factor.h"
#include "criterion/variance_scan.h"

namespace fedorov {
namespace {

// The dense p x p matrix of a packed symmetric one, row-major.
std::vector<double> unpacked(const std::vector<double> &packed, int p) {
    std::vector<double> dense(static_cast<size_t>(p) * p);
    for (int i = 0; i < p; i++)
        for (int j = 0; j <= i; j++) dense[i * p + j] = dense[j * p + i] = packed[packed_index(i, j)];
    return dense;
}

std::vector<double> unpacked(const double *packed, int p) {
    return unpacked(std::vector<double>(packed, packed + packed_size(p)), p);
}

// a b, dense p x p, row-major.
std::vector<double> product(const std::vector<double> &a, const std::vector<double> &b, int p) {
    std::vector<double> c(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < p; i++)
        for (int k = 0; k < p; k++)
            for (int j = 0; j < p; j++) c[i * p + j] += a[i * p + k] * b[k * p + j];
    return c;
}

class AEvaluation : public CriterionEvaluation {
public:
    AEvaluation(const PROTOC *cands, int ncand, int p, InformationFactor factor)
        : cands_(cands),
          ncand_(ncand),
          p_(p),
          factor_(std::move(factor)),
          inverse_(unpacked(factor_.packed_inverse(), p)) {
        // tr(M^-1 M^-1 F) = trace against the packed M^-2.
        const std::vector<double> squared = product(inverse_, inverse_, p);
        squared_.resize(packed_size(p));
        for (int i = 0; i < p; i++)
            for (int j = 0; j <= i; j++) squared_[packed_index(i, j)] = squared[i * p + j];
        for (int i = 0; i < p; i++) trace_ += inverse_[i * p + i];
    }

    double value() const override { return -trace_; }
    double bound() const override { return trace_; }

    void variance(int threads, double *variance) const override {
        variance_scan(cands_, ncand_, p_, squared_.data(), threads, variance);
    }

    // g_i = tr(M^-2 F_i); H_ij = 2 tr(M^-1 F_i M^-1 F_j M^-1)
    // = 2 <F_j M^-1, M^-2 F_i> (Frobenius).
    void derivatives(const std::vector<int> &points, std::vector<double> &gradient,
                     std::vector<double> &hessian) const override {
        const int m = static_cast<int>(points.size());
        const int p = p_;
        std::vector<std::vector<double>> left(m), right(m);
        gradient.assign(m, 0.0);
        const std::vector<double> squared = unpacked(squared_, p);
        for (int i = 0; i < m; i++) {
            const std::vector<double> f = unpacked(cands_[points[i]].fisher, p);
            left[i] = product(squared, f, p);    // M^-2 F_i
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
    const PROTOC *cands_;
    int ncand_, p_;
    InformationFactor factor_;
    std::vector<double> inverse_;  // dense M^-1
    std::vector<double> squared_;  // packed M^-2
    double trace_ = 0.0;           // tr(M^-1)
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
        const std::unique_ptr<AEvaluation> evaluation = evaluate_a(design_information(*this, design));
        if (!evaluation) return false;
        std::vector<double> own;
        if (variance == nullptr) {
            own.resize(input_.ncand);
            variance = own.data();
        }
        evaluation->variance(threads, variance);
        out.argmax = first_largest(variance, input_.ncand);
        out.max_variance = variance[out.argmax];
        out.bound = evaluation->bound();
        out.det = std::exp(evaluation->log_det());
        return true;
    }

private:
    std::unique_ptr<AEvaluation> evaluate_a(const std::vector<double> &information) const {
        InformationFactor factor;
        if (!factor.factor(information, input_.p)) return nullptr;
        return std::make_unique<AEvaluation>(input_.cands, input_.ncand, input_.p, std::move(factor));
    }

    CriterionInput input_;
};

}  // namespace

std::unique_ptr<DesignCriterion> make_a_optimality(const CriterionInput &input) {
    return std::make_unique<AOptimality>(input);
}

}  // namespace fedorov
