// doptimal against a literal, step-by-step transcription of the projected
// gradient method on random designs: the frequencies must agree bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"

using fedorov_test::Candidate;
using fedorov_test::Candidates;
using fedorov_test::Design;

namespace {

double variance(const POPROT *pop, const PROTOC *cands, int slot) { return matrace(pop->num[slot], cands, pop); }

int reference_project(POPROT *pop, const PROTOC *cands, double *grad, int e, double *maxabs, int nzero) {
    lik(pop);
    double sum = 0;
    for (int i = 0; i < pop->np; i++) {
        grad[i] = 0.0;
        if (pop->freq[i] >= 1e-8 || i == e) {
            grad[i] = variance(pop, cands, i);
            sum += grad[i];
        }
    }
    *maxabs = 0.0;
    int result = -1;
    if (pop->np <= 0) return -1;
    const double m = pop->np - nzero;
    for (int i = 0; i < pop->np; i++) {
        if (!(pop->freq[i] >= 1e-8 || i == e)) continue;
        grad[i] = grad[i] - sum / m;
        if (std::fabs(grad[i]) > *maxabs) *maxabs = std::fabs(grad[i]);
        if (grad[i] < 0) result = i;
    }
    return result;
}

int reference_doptimal(POPROT *pop, const PROTOC *cands) {
    const int n = pop->np;
    double *freq = pop->freq;
    std::vector<double> grad(n), saved(n);
    double ref = lik(pop), largest = 0, step = 0, f = 0, val = 0;
    int e = -1, nzero = 0, cycles = 0, k = 0;
step2:
    for (int i = 0; i < n; i++) saved[i] = freq[i];
    if (e == -1) {
        nzero = 0;
        for (int i = 0; i < n; i++) nzero += freq[i] < 1e-8;
    }
    k = reference_project(pop, cands, grad.data(), e, &largest, nzero);
    if (k == -1 || grad[k] == 0 || (e != -1 && grad[e] <= 0)) return nzero;
    step = -freq[k] / grad[k];
    for (int i = 0; i < n; i++)
        if (grad[i] < 0 && step > std::fabs(freq[i] / grad[i])) {
            k = i;
            step = -freq[i] / grad[i];
        }
    for (int i = 0; i < n; i++) freq[i] = freq[i] + step * grad[i];
    freq[k] = 0.0;
    val = lik(pop);
    if (val > ref) {
        for (int i = 0; i < n; i++) saved[i] = freq[i];
        e = -1;
        if (++cycles > 499) return -10;
        ref = val;
        goto step2;
    }
    f = 0.5;
    for (;;) {
        for (int i = 0; i < n; i++) freq[i] = saved[i] + (f * step) * grad[i];
        val = lik(pop);
        if (val > ref) {
            for (int i = 0; i < n; i++) saved[i] = freq[i];
            e = -1;
            if (std::fabs((ref - val) / ref) > 1e-6) {
                if (++cycles > 499) return -10;
                ref = val;
                goto step2;
            }
            ref = val;
            goto step9;
        }
        if (step * f * largest > 1e-4) {
            f = f * 0.5;
            continue;
        }
        for (int i = 0; i < n; i++) freq[i] = saved[i];
        goto step9;
    }
step9:
    lik(pop);
    for (int i = 0; i < n; i++)
        if (freq[i] <= 1e-8 && variance(pop, cands, i) > static_cast<double>(pop->npar)) {
            e = i;
            nzero--;
            if (++cycles > 499) return -10;
            goto step2;
        }
    return nzero;
}

// Rank-one information matrices v v^T of random vectors, packed.
Candidates random_candidates(std::mt19937 &random, int p, int count) {
    std::normal_distribution<double> normal;
    std::vector<Candidate> list;
    for (int k = 0; k < count; k++) {
        std::vector<double> v(p), packed;
        for (double &x : v) x = normal(random);
        for (int i = 0; i < p; i++)
            for (int j = 0; j <= i; j++) packed.push_back(v[i] * v[j]);
        list.push_back({{1.0}, packed});
    }
    return Candidates(p, list);
}

}  // namespace

TEST(Doptimal, AgreesBitForBitWithAStepByStepTranscription) {
    std::mt19937 random(20261221);
    int reentries_seen = 0;
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        const int p = 2 + trial % 3;
        const int n = fedorov::packed_size(p);
        Candidates cands = random_candidates(random, p, n);
        std::vector<int> members;
        std::vector<double> freqs;
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        double total = 0;
        for (int i = 0; i < n; i++) {
            members.push_back(i);
            // Some slots start at zero weight, to exercise re-entry.
            freqs.push_back(uniform(random) < 0.2 ? 0.0 : uniform(random));
            total += freqs.back();
        }
        for (double &f : freqs) f /= total;
        Design mine(cands, members, freqs), theirs(cands, members, freqs);
        testing::internal::CaptureStderr();
        const int result = doptimal(mine.get(), cands.get());
        const int expected = reference_doptimal(theirs.get(), cands.get());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, expected);
        EXPECT_EQ(mine.freqs(), theirs.freqs());
        EXPECT_EQ(mine->det, theirs->det);
        for (int i = 0; i < n; i++) reentries_seen += freqs[i] == 0.0 && mine->freq[i] > 0.0;
    }
    EXPECT_GT(reentries_seen, 0);
}
