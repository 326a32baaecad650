// Second-order forward-mode differentiation: a number carried with its
// gradient and its Hessian with respect to up to max_directions parameters
// (Griewank and Walther, Evaluating Derivatives, 2nd ed., section 13.1,
// propagated in vector mode). Every operation computes the value exactly as
// the same operation on doubles would, so code written on jets gives the
// plain computation's values bit for bit.
#ifndef FEDOROV_MODEL_JET_H
#define FEDOROV_MODEL_JET_H

#include <cmath>

namespace pharmacometrics {

constexpr int max_directions = 16;
constexpr int packed_size(int n) { return n * (n + 1) / 2; }

// Only gradient[0 .. n-1] and hessian[0 .. n(n+1)/2 - 1] carry meaning;
// every operation reads and writes those alone.
struct Jet {
    int n;  // active directions
    double value;
    double gradient[max_directions];
    double hessian[packed_size(max_directions)];  // (i, j), j <= i, at i(i+1)/2 + j

    static Jet constant(int n, double value) {
        Jet r;
        r.n = n;
        r.value = value;
        for (int i = 0; i < n; i++) r.gradient[i] = 0.0;
        for (int k = 0; k < packed_size(n); k++) r.hessian[k] = 0.0;
        return r;
    }
    // The parameter of direction index, at value.
    static Jet variable(int n, double value, int index) {
        Jet r = constant(n, value);
        r.gradient[index] = 1.0;
        return r;
    }
    double second(int i, int j) const {
        return i >= j ? hessian[i * (i + 1) / 2 + j] : hessian[j * (j + 1) / 2 + i];
    }
};

// A function of one variable applied to a, given its value and first and
// second derivatives at a.value: the chain rule to second order.
inline Jet chain(const Jet &a, double f0, double f1, double f2) {
    Jet r;
    r.n = a.n;
    r.value = f0;
    for (int i = 0; i < a.n; i++) r.gradient[i] = f1 * a.gradient[i];
    for (int i = 0, k = 0; i < a.n; i++)
        for (int j = 0; j <= i; j++, k++) r.hessian[k] = f1 * a.hessian[k] + f2 * a.gradient[i] * a.gradient[j];
    return r;
}

inline Jet operator+(const Jet &a, const Jet &b) {
    Jet r;
    r.n = a.n;
    r.value = a.value + b.value;
    for (int i = 0; i < a.n; i++) r.gradient[i] = a.gradient[i] + b.gradient[i];
    for (int k = 0; k < packed_size(a.n); k++) r.hessian[k] = a.hessian[k] + b.hessian[k];
    return r;
}

inline Jet operator-(const Jet &a, const Jet &b) {
    Jet r;
    r.n = a.n;
    r.value = a.value - b.value;
    for (int i = 0; i < a.n; i++) r.gradient[i] = a.gradient[i] - b.gradient[i];
    for (int k = 0; k < packed_size(a.n); k++) r.hessian[k] = a.hessian[k] - b.hessian[k];
    return r;
}

inline Jet operator-(const Jet &a) {
    Jet r;
    r.n = a.n;
    r.value = -a.value;
    for (int i = 0; i < a.n; i++) r.gradient[i] = -a.gradient[i];
    for (int k = 0; k < packed_size(a.n); k++) r.hessian[k] = -a.hessian[k];
    return r;
}

inline Jet operator*(const Jet &a, const Jet &b) {
    Jet r;
    r.n = a.n;
    r.value = a.value * b.value;
    for (int i = 0; i < a.n; i++) r.gradient[i] = a.gradient[i] * b.value + a.value * b.gradient[i];
    for (int i = 0, k = 0; i < a.n; i++)
        for (int j = 0; j <= i; j++, k++)
            r.hessian[k] = a.hessian[k] * b.value + a.gradient[i] * b.gradient[j] + a.gradient[j] * b.gradient[i] +
                           a.value * b.hessian[k];
    return r;
}

// q = a / b: q' = (a' - q b') / b, q'' = (a'' - q' b'' terms) / b.
inline Jet operator/(const Jet &a, const Jet &b) {
    Jet r;
    r.n = a.n;
    r.value = a.value / b.value;
    for (int i = 0; i < a.n; i++) r.gradient[i] = (a.gradient[i] - r.value * b.gradient[i]) / b.value;
    for (int i = 0, k = 0; i < a.n; i++)
        for (int j = 0; j <= i; j++, k++)
            r.hessian[k] = (a.hessian[k] - r.gradient[i] * b.gradient[j] - r.gradient[j] * b.gradient[i] -
                            r.value * b.hessian[k]) /
                           b.value;
    return r;
}

inline Jet operator*(const Jet &a, double c) {
    Jet r;
    r.n = a.n;
    r.value = a.value * c;
    for (int i = 0; i < a.n; i++) r.gradient[i] = a.gradient[i] * c;
    for (int k = 0; k < packed_size(a.n); k++) r.hessian[k] = a.hessian[k] * c;
    return r;
}
inline Jet operator*(double c, const Jet &a) {
    Jet r;
    r.n = a.n;
    r.value = c * a.value;
    for (int i = 0; i < a.n; i++) r.gradient[i] = c * a.gradient[i];
    for (int k = 0; k < packed_size(a.n); k++) r.hessian[k] = c * a.hessian[k];
    return r;
}
inline Jet operator/(const Jet &a, double c) {
    Jet r;
    r.n = a.n;
    r.value = a.value / c;
    for (int i = 0; i < a.n; i++) r.gradient[i] = a.gradient[i] / c;
    for (int k = 0; k < packed_size(a.n); k++) r.hessian[k] = a.hessian[k] / c;
    return r;
}
inline Jet operator/(double c, const Jet &b) { return Jet::constant(b.n, c) / b; }
inline Jet operator+(const Jet &a, double c) {
    Jet r = a;
    r.value = a.value + c;
    return r;
}
inline Jet operator+(double c, const Jet &a) {
    Jet r = a;
    r.value = c + a.value;
    return r;
}
inline Jet operator-(const Jet &a, double c) {
    Jet r = a;
    r.value = a.value - c;
    return r;
}
inline Jet operator-(double c, const Jet &a) {
    Jet r = -a;
    r.value = c - a.value;
    return r;
}

inline Jet exp(const Jet &a) {
    const double e = std::exp(a.value);
    return chain(a, e, e, e);
}
// e^a - 1 without the cancellation of exp(a) - 1 near 0.
inline Jet expm1(const Jet &a) {
    const double e = std::exp(a.value);
    return chain(a, std::expm1(a.value), e, e);
}
inline Jet log(const Jet &a) { return chain(a, std::log(a.value), 1.0 / a.value, -1.0 / (a.value * a.value)); }
inline Jet sqrt(const Jet &a) {
    const double s = std::sqrt(a.value);
    return chain(a, s, 0.5 / s, -0.25 / (s * a.value));
}
// a^b for a > 0, as exp(b log a).
inline Jet pow(const Jet &a, const Jet &b) { return exp(b * log(a)); }

// sinh(x) / x for |x| <= 1/8, by its Taylor series sum x^(2k) / (2k+1)!,
// with its first and second derivatives from the same series: 8 terms leave
// a truncation below 1e-20.
inline Jet sinhc_small(const Jet &x) {
    const double v = x.value, v2 = v * v;
    double f0 = 0.0, f1 = 0.0, f2 = 0.0;
    // Horner from the highest term: c_k = 1 / (2k+1)!.
    double c[8];
    c[0] = 1.0;
    for (int k = 1; k < 8; k++) c[k] = c[k - 1] / ((2.0 * k) * (2.0 * k + 1.0));
    for (int k = 7; k >= 0; k--) f0 = f0 * v2 + c[k];
    // d/dx sum c_k x^(2k) = sum 2k c_k x^(2k-1); d2 = sum 2k (2k-1) c_k x^(2k-2).
    for (int k = 7; k >= 1; k--) f1 = f1 * v2 + 2.0 * k * c[k];
    f1 *= v;
    for (int k = 7; k >= 1; k--) f2 = f2 * v2 + 2.0 * k * (2.0 * k - 1.0) * c[k];
    return chain(x, f0, f1, f2);
}

}  // namespace pharmacometrics

#endif
