#include "criterion/design_criterion.h"

#include <cmath>

namespace fedorov {

std::vector<double> design_information(const DesignCriterion &criterion, const SupportDesign &design) {
    const int q = criterion.information_size();
    std::vector<double> m(q, 0.0), f(q);
    for (size_t i = 0; i < design.points.size(); i++) {
        const double w = design.weights[i];
        criterion.candidate_information(design.points[i], f.data());
        for (int e = 0; e < q; e++) m[e] += w * f[e];
    }
    return m;
}

std::vector<double> information_towards(const DesignCriterion &criterion, const std::vector<double> &information,
                                        int c, double a) {
    const int q = criterion.information_size();
    std::vector<double> f(q), mix(q);
    criterion.candidate_information(c, f.data());
    for (int e = 0; e < q; e++) mix[e] = (1.0 - a) * information[e] + a * f[e];
    return mix;
}

double criterion_value(const DesignCriterion &criterion, const std::vector<double> &information) {
    const std::unique_ptr<CriterionEvaluation> evaluation = criterion.evaluate(information);
    return evaluation ? evaluation->value() : -INFINITY;
}

std::unique_ptr<CriterionEvaluation> certify_by_evaluation(const DesignCriterion &criterion,
                                                           const SupportDesign &design, int threads,
                                                           double *variance, CertificateFigures &out) {
    std::unique_ptr<CriterionEvaluation> evaluation = criterion.evaluate(design_information(criterion, design));
    if (!evaluation) return nullptr;
    const int ncand = criterion.candidates();
    std::vector<double> own;
    if (variance == nullptr) {
        own.resize(ncand);
        variance = own.data();
    }
    evaluation->variance(threads, variance);
    out.argmax = first_largest(variance, ncand);
    out.max_variance = variance[out.argmax];
    out.bound = evaluation->bound();
    out.value = evaluation->value();
    return evaluation;
}

int first_largest(const double *variance, int count) {
    if (count <= 0) return -1;
    int best = 0;
    for (int c = 1; c < count; c++)
        if (variance[c] > variance[best]) best = c;
    return best;
}

}  // namespace fedorov
