// ED-optimality: a design's information is the S packed Fisher matrices of
// the scenarios one after the other, each factored as D factors its one.
#include "criteria/ed_optimality/ed_optimality.h"

#include <cmath>
#include <cstring>

#include "base/packed.h"
#include "criterion/information_factor.h"
#include "criterion/variance_scan.h"

namespace fedorov {
namespace {

class EdEvaluation : public CriterionEvaluation {
public:
    EdEvaluation(const CriterionInput &input, std::vector<InformationFactor> factors)
        : input_(input), factors_(std::move(factors)) {
        for (size_t s = 0; s < factors_.size(); s++) {
            value_ += input_.scenario_weights[s] * factors_[s].log_det();
            inverses_.push_back(factors_[s].packed_inverse().data());
        }
    }

    double value() const override { return value_; }
    double bound() const override { return input_.p; }

    void variance(int threads, double *variance) const override {
        scenario_variance_scan(input_.scenarios.data(), inverses_.data(), input_.scenario_weights.data(),
                               static_cast<int>(input_.scenarios.size()), input_.ncand, input_.p, threads,
                               variance);
    }

    // The weighted sums of the scenarios' D-derivatives: g_i = sum_s v_s
    // tr(B_i,s), H_ij = sum_s v_s <B_i,s, B_j,s>, B_i,s = C_s F_i,s C_s'.
    void derivatives(const std::vector<int> &points, std::vector<double> &gradient,
                     std::vector<double> &hessian) const override {
        const int m = static_cast<int>(points.size());
        const int p = input_.p;
        const size_t square = static_cast<size_t>(p) * p;
        gradient.assign(m, 0.0);
        hessian.assign(static_cast<size_t>(m) * m, 0.0);
        std::vector<double> whitened(m * square), work, b;
        for (size_t s = 0; s < factors_.size(); s++) {
            const double v = input_.scenario_weights[s];
            for (int i = 0; i < m; i++) {
                whiten(factors_[s].whitening(), input_.scenarios[s][points[i]].fisher, p, b, work);
                std::copy(b.begin(), b.end(), whitened.begin() + i * square);
                double trace = 0.0;
                for (int k = 0; k < p; k++) trace += b[k * p + k];
                gradient[i] += v * trace;
            }
            for (int i = 0; i < m; i++)
                for (int j = 0; j <= i; j++)
                    hessian[static_cast<size_t>(i) * m + j] +=
                        v * frobenius(&whitened[i * square], &whitened[j * square], p);
        }
        for (int i = 0; i < m; i++)
            for (int j = 0; j < i; j++)
                hessian[static_cast<size_t>(j) * m + i] = hessian[static_cast<size_t>(i) * m + j];
    }

    // The scenarios' whitened matrices side by side, each times sqrt(v_s):
    // their inner product is the Hessian's.
    void direction(int c, std::vector<double> &out) const override {
        const int p = input_.p;
        out.clear();
        std::vector<double> work, b;
        for (size_t s = 0; s < factors_.size(); s++) {
            whiten(factors_[s].whitening(), input_.scenarios[s][c].fisher, p, b, work);
            const double root = std::sqrt(input_.scenario_weights[s]);
            for (double x : b) out.push_back(root * x);
        }
    }

private:
    const CriterionInput &input_;
    std::vector<InformationFactor> factors_;
    std::vector<const double *> inverses_;
    double value_ = 0.0;
};

class EdOptimality : public DesignCriterion {
public:
    explicit EdOptimality(const CriterionInput &input) : input_(input) {}

    int parameters() const override { return input_.p; }
    int candidates() const override { return input_.ncand; }
    int information_size() const override {
        return static_cast<int>(input_.scenarios.size()) * packed_size(input_.p);
    }

    void candidate_information(int c, double *into) const override {
        const int q = packed_size(input_.p);
        for (size_t s = 0; s < input_.scenarios.size(); s++)
            std::memcpy(into + s * q, input_.scenarios[s][c].fisher, sizeof(double) * static_cast<size_t>(q));
    }

    std::unique_ptr<CriterionEvaluation> evaluate(const std::vector<double> &information) const override {
        const int q = packed_size(input_.p);
        std::vector<InformationFactor> factors(input_.scenarios.size());
        for (size_t s = 0; s < factors.size(); s++) {
            const std::vector<double> block(information.begin() + s * q, information.begin() + (s + 1) * q);
            if (!factors[s].factor(block, input_.p)) return nullptr;
        }
        return std::make_unique<EdEvaluation>(input_, std::move(factors));
    }

    bool certify(const SupportDesign &design, int threads, double *variance,
                 CertificateFigures &out) const override {
        if (!certify_by_evaluation(*this, design, threads, variance, out)) return false;
        out.det = std::exp(out.value);
        return true;
    }

private:
    CriterionInput input_;
};

}  // namespace

std::unique_ptr<DesignCriterion> make_ed_optimality(const CriterionInput &input) {
    return std::make_unique<EdOptimality>(input);
}

}  // namespace fedorov
