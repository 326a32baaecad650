// The seam between the refinement (and the certificate) and the criterion it
// optimises. A criterion phi(xi) of a design xi on the candidates is concave
// in the design's information; its variance function d_c(xi) is the
// derivative of phi towards candidate c (D: tr(M^-1 F_c)), and by the general
// equivalence theorem (Kiefer 1974; Pukelsheim, Optimal Design of
// Experiments, 1993, ch. 7) xi is optimal exactly when max_c d_c(xi) reaches
// the design's bound b(xi) (D: p), and b(xi) / max_c d_c(xi) bounds its
// efficiency from below. A new criterion is a folder of src/criteria/ and one
// line of its registry (criteria/registry.cpp).
#ifndef FEDOROV_CRITERION_DESIGN_CRITERION_H
#define FEDOROV_CRITERION_DESIGN_CRITERION_H

#include <memory>
#include <vector>

namespace fedorov {

// A design on the candidates: 0-based candidate numbers and their weights.
struct SupportDesign {
    std::vector<int> points;
    std::vector<double> weights;
};

// What a criterion knows of one design once it has evaluated the design's
// information.
class CriterionEvaluation {
public:
    virtual ~CriterionEvaluation() = default;

    // phi, to be maximised (D: log det M).
    virtual double value() const = 0;
    // b: what the largest variance function equals at the optimum (D: p).
    virtual double bound() const = 0;
    // d_c of every candidate into variance[0 .. candidates()-1], split over
    // threads; the same values for every thread count.
    virtual void variance(int threads, double *variance) const = 0;
    // At the support points: the gradient g_i = d_{points[i]} of phi with
    // respect to their weights, and minus its Hessian, H_ij =
    // -d2 phi / dw_i dw_j (positive semi-definite, dense m x m, row-major).
    virtual void derivatives(const std::vector<int> &points, std::vector<double> &gradient,
                             std::vector<double> &hessian) const = 0;
    // Candidate c as a direction in the metric of the design, whose inner
    // products tell near-copies apart (D: C F_c C').
    virtual void direction(int c, std::vector<double> &out) const = 0;
};

// The equivalence theorem's figures of one design: its certificate.
struct CertificateFigures {
    double det = 0.0;           // det M of the design (D, A); exp(value) for ED and Ds
    double value = 0.0;         // phi of the design
    double max_variance = 0.0;  // max_c d_c
    int argmax = -1;            // its 0-based candidate, the first of ties
    double bound = 0.0;         // b: max_variance's value at the optimum
};

class DesignCriterion {
public:
    virtual ~DesignCriterion() = default;

    // p, the order of the candidates' Fisher matrices: the most candidates
    // that join the design at one exchange step.
    virtual int parameters() const = 0;
    // The candidates it reads, and the length of a design's information
    // vector (D: p(p+1)/2, the packed Fisher matrix), which also bounds the
    // support that reduction keeps.
    virtual int candidates() const = 0;
    virtual int information_size() const = 0;
    // Candidate c's information, exactly, into[0 .. information_size()-1].
    virtual void candidate_information(int c, double *into) const = 0;
    // Evaluates a design's information (a weighted sum of the candidates');
    // null when it is singular for the criterion.
    virtual std::unique_ptr<CriterionEvaluation> evaluate(const std::vector<double> &information) const = 0;
    // The certificate of a design (points may repeat), into variance (every
    // candidate's d, unless null) and out; false when its information is
    // singular. Sends no message.
    virtual bool certify(const SupportDesign &design, int threads, double *variance,
                         CertificateFigures &out) const = 0;
};

// sum_i weights[i] * information(points[i]), in support order.
std::vector<double> design_information(const DesignCriterion &criterion, const SupportDesign &design);

// (1 - a) information + a * information(c): the information along the segment
// from a design towards candidate c.
std::vector<double> information_towards(const DesignCriterion &criterion, const std::vector<double> &information,
                                        int c, double a);

// phi of the information, or -infinity when it is singular.
double criterion_value(const DesignCriterion &criterion, const std::vector<double> &information);

// The certificate of a design by the criterion's own evaluation: every
// candidate's d into variance (unless null) and the figures but det into
// out; null, with nothing written, when the design is singular for it.
std::unique_ptr<CriterionEvaluation> certify_by_evaluation(const DesignCriterion &criterion,
                                                           const SupportDesign &design, int threads,
                                                           double *variance, CertificateFigures &out);

// The first candidate of largest d (d[0 .. count-1]); -1 when count is 0.
int first_largest(const double *variance, int count);

}  // namespace fedorov

#endif
