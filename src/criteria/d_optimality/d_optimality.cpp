// D-optimality on the packed Fisher matrices of the candidates. The
// refinement evaluates designs by the Jacobi-scaled Cholesky factor; the
// certificate evaluates a design as the exchange algorithm does (lik), so that
// its figures are those of the exchange's own evaluation of that design.
#include "criteria/d_optimality/d_optimality.h"

#include <cmath>
#include <cstring>

#include "base/packed.h"
#include "criterion/criterion.h"
#include "criterion/information_factor.h"
#include "criterion/singularity.h"
#include "criterion/variance_scan.h"
#include "input/initial_design.h"
#include "records/owners.h"

namespace fedorov {
namespace {

class DEvaluation : public CriterionEvaluation {
public:
    DEvaluation(const PROTOC *cands, int ncand, int p, InformationFactor factor)
        : cands_(cands), ncand_(ncand), p_(p), factor_(std::move(factor)) {}

    double value() const override { return factor_.log_det(); }
    double bound() const override { return p_; }

    void variance(int threads, double *variance) const override {
        variance_scan(cands_, ncand_, p_, factor_.packed_inverse().data(), threads, variance);
    }

    // g_i = tr(B_i), H_ij = <B_i, B_j> with B_i = C F_i C' (Fedorov 1972,
    // ch. 2: -d2 log det M / dw_i dw_j = tr(M^-1 F_i M^-1 F_j)).
    void derivatives(const std::vector<int> &points, std::vector<double> &gradient,
                     std::vector<double> &hessian) const override {
        const int m = static_cast<int>(points.size());
        const int p = p_;
        std::vector<double> whitened(static_cast<size_t>(m) * p * p), work, b;
        gradient.assign(m, 0.0);
        for (int i = 0; i < m; i++) {
            whiten(factor_.whitening(), cands_[points[i]].fisher, p, b, work);
            std::copy(b.begin(), b.end(), whitened.begin() + static_cast<size_t>(i) * p * p);
            double trace = 0.0;
            for (int k = 0; k < p; k++) trace += b[k * p + k];
            gradient[i] = trace;
        }
        hessian.assign(static_cast<size_t>(m) * m, 0.0);
        for (int i = 0; i < m; i++)
            for (int j = 0; j <= i; j++) {
                const double hij = frobenius(&whitened[static_cast<size_t>(i) * p * p],
                                             &whitened[static_cast<size_t>(j) * p * p], p);
                hessian[static_cast<size_t>(i) * m + j] = hij;
                hessian[static_cast<size_t>(j) * m + i] = hij;
            }
    }

    void direction(int c, std::vector<double> &out) const override {
        std::vector<double> work;
        whiten(factor_.whitening(), cands_[c].fisher, p_, out, work);
    }

private:
    const PROTOC *cands_;
    int ncand_, p_;
    InformationFactor factor_;
};

class DOptimality : public DesignCriterion {
public:
    explicit DOptimality(const CriterionInput &input) : input_(input) {}

    int parameters() const override { return input_.p; }
    int candidates() const override { return input_.ncand; }
    int information_size() const override { return packed_size(input_.p); }

    void candidate_information(int c, double *into) const override {
        std::memcpy(into, input_.cands[c].fisher, sizeof(double) * static_cast<size_t>(information_size()));
    }

    std::unique_ptr<CriterionEvaluation> evaluate(const std::vector<double> &information) const override {
        InformationFactor factor;
        if (!factor.factor(information, input_.p)) return nullptr;
        return std::make_unique<DEvaluation>(input_.cands, input_.ncand, input_.p, std::move(factor));
    }

    bool certify(const SupportDesign &design, int threads, double *variance,
                 CertificateFigures &out) const override;

private:
    CriterionInput input_;
};

bool DOptimality::certify(const SupportDesign &design, int threads, double *variance,
                          CertificateFigures &out) const {
    const PROTOC *cands = input_.cands;
    const int ncand = input_.ncand;
    std::vector<int> protinit{static_cast<int>(design.points.size())};
    for (int c : design.points) protinit.push_back(c + 1);
    OwnedDesign pop(build_initial_design(cands, protinit.data(), design.weights.data()));
    // A row of zeros is tested before lik, which would report it.
    POPROT_calculefisher(pop.get());
    if (has_zero_row(pop->fisher, pop->npar)) return false;
    evaluate_design(pop.get());
    if (singular_as_evaluated(pop.get())) return false;
    CertificateFigures c;
    c.det = pop->det;
    c.value = std::log(pop->det);
    c.bound = input_.p;
    c.max_variance = -HUGE_VAL;
    c.argmax = -1;
    // The first of equal maxima, as one pass with d > max would find it.
    const int order = cands[0].npar;
    if (variance != nullptr) {
        variance_scan(cands, ncand, order, pop->finv, threads, variance);
        for (int k = 0; k < ncand; k++) {
            if (variance[k] > c.max_variance) {
                c.max_variance = variance[k];
                c.argmax = k;
            }
        }
    } else {
        const ScanChoice best =
            best_candidate(cands, ncand, order, pop->finv, nullptr, -HUGE_VAL, threads, Ties::to_lowest_index);
        if (best.candidate >= 0) {
            c.max_variance = best.value;
            c.argmax = best.candidate;
        }
    }
    out = c;
    return true;
}

}  // namespace

std::unique_ptr<DesignCriterion> make_d_optimality(const CriterionInput &input) {
    return std::make_unique<DOptimality>(input);
}

}  // namespace fedorov
