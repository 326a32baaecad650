// The candidate generators: the shape of their files and, for the
// pharmacokinetic model, the Fisher matrices against an independent
// finite-difference computation of the first-order likelihood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "candidate_file.h"
#include "fedorov.h"
#include "run_program.h"

using cli_test::Candidate;
using cli_test::parse_candidates;
using cli_test::ProgramRun;
using cli_test::ScratchDirectory;

namespace {

// Rows and columns 0 to 2 of each matrix are the fixed effects (ka, CL, V). Rows 3 to 7 are the
// variance parameters (omega2 of ka, CL and V, then sigma_add and sigma_prop). The block checks
// and the offset of 3 in PkModel::fisher depend on this order.
constexpr int pk_params = 8;
const std::vector<double> clinical_grid = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48};

// The scratch directory is local to the call, so each run has its own stderr file. Callers read
// the captured text from the returned ProgramRun, not from that file.
ProgramRun generate(const std::string &program, const std::vector<std::string> &args) {
    ScratchDirectory scratch;
    return cli_test::run_program(program, args, scratch / "stderr");
}

// Positive semi-definite within rounding: after scaling to a unit diagonal,
// a Cholesky factorisation of G + 1e-9 I succeeds.
bool is_positive_semidefinite(const std::vector<double> &f, int p) {
    // Scaling to a unit diagonal makes the 1e-9 shift mean the same for every parameter, however
    // different their units.
    std::vector<double> scale(p), g(static_cast<size_t>(p) * p);
    for (int i = 0; i < p; i++) {
        // A negative diagonal entry already rules the matrix out. A zero one gets scale 0 to avoid
        // dividing by zero, which leaves just 1e-9 on that row's diagonal.
        if (f[i * p + i] < 0.0) return false;
        scale[i] = f[i * p + i] > 0.0 ? 1.0 / std::sqrt(f[i * p + i]) : 0.0;
    }
    for (int i = 0; i < p; i++)
        for (int j = 0; j < p; j++) g[i * p + j] = f[i * p + j] * scale[i] * scale[j] + (i == j ? 1e-9 : 0.0);
    // The factor overwrites the lower triangle of g column by column; the upper triangle is never
    // read. With two parameters and a scaled off-diagonal entry of 1, the second pivot is about
    // 2e-9 and passes; with 1.1 it is about 1 - 1.21 = -0.21 and fails.
    for (int j = 0; j < p; j++) {
        double d = g[j * p + j];
        for (int k = 0; k < j; k++) d -= g[j * p + k] * g[j * p + k];
        // Written as a negated comparison so that a NaN pivot is rejected too; d <= 0.0 would let
        // it through.
        if (!(d > 0.0)) return false;
        g[j * p + j] = std::sqrt(d);
        for (int i = j + 1; i < p; i++) {
            double s = g[i * p + j];
            for (int k = 0; k < j; k++) s -= g[i * p + k] * g[j * p + k];
            g[i * p + j] = s / g[j * p + j];
        }
    }
    return true;
}

TEST(PkGenerator, DefaultFileHasEverySetOfTwoToFourClinicalTimes) {
    const ProgramRun run = generate(FEDOROV_PKGEN_PATH, {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    bool trailing = false;
    const std::vector<Candidate> cands = parse_candidates(run.out, pk_params, &trailing);
    EXPECT_FALSE(trailing);
    ASSERT_EQ(cands.size(), 375u);  // C(10,2) + C(10,3) + C(10,4)

    std::vector<std::vector<double>> seen;
    for (size_t k = 0; k < cands.size(); k++) {
        const Candidate &c = cands[k];
        SCOPED_TRACE("candidate " + std::to_string(k + 1));
        // Labels count from 1 in file order, while k counts from 0.
        EXPECT_EQ(c.label, static_cast<long>(k + 1));
        ASSERT_GE(c.times.size(), 2u);
        ASSERT_LE(c.times.size(), 4u);
        EXPECT_TRUE(std::is_sorted(c.times.begin(), c.times.end()));
        // The exact search works because the grid values are integers or binary fractions such as
        // 0.25, so printing and parsing them need not lose anything.
        for (double t : c.times)
            EXPECT_NE(std::find(clinical_grid.begin(), clinical_grid.end(), t), clinical_grid.end());
        seen.push_back(c.times);
        for (int i = 0; i < pk_params; i++)
            for (int j = 0; j < pk_params; j++) {
                // Symmetry is required bit for bit, not within a tolerance, so both triangles must
                // be printed from equal values.
                EXPECT_EQ(c.fisher[i * pk_params + j], c.fisher[j * pk_params + i]);
                // No information is shared between fixed effects and variances.
                if ((i < 3) != (j < 3)) {
                    EXPECT_EQ(c.fisher[i * pk_params + j], 0.0);
                }
            }
        EXPECT_TRUE(is_positive_semidefinite(c.fisher, pk_params));
    }
    // std::unique only finds equal neighbours, so the sets are sorted first. It returns the end
    // iterator exactly when no set repeats.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "a set of times appears twice";
}

TEST(PkGenerator, OutputIsReproducibleAndCountTakesAPrefix) {
    const ProgramRun all = generate(FEDOROV_PKGEN_PATH, {});
    const ProgramRun again = generate(FEDOROV_PKGEN_PATH, {});
    const ProgramRun first = generate(FEDOROV_PKGEN_PATH, {"--count", "10"});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(all.out, again.out);
    // The shorter file must be the literal beginning of the full one, so the output cannot start
    // with anything that depends on the number of candidates requested.
    EXPECT_EQ(all.out.compare(0, first.out.size(), first.out), 0);
    // Without this count an empty output would pass the prefix comparison, since an empty string
    // is a prefix of every string.
    EXPECT_EQ(parse_candidates(first.out, pk_params).size(), 10u);
}

TEST(PkGenerator, RejectsImpossibleRequests) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a fragment searched for within stderr, so it may be part of a longer line.
    // In the ka case, CL / V = 2 / 20 = 0.1 equals ka, which would make the denominator ka - CL /
    // V of the closed form zero. The value 11 is one more than the ten default grid times.
    const std::vector<Case> cases = {
        {{"--count", "376"}, "exceeds the 375 sets"},
        {{"--min-times", "3", "--max-times", "2"}, "--min-times exceeds --max-times"},
        {{"--max-times", "11"}, "exceeds the number of grid times"},
        {{"--times", "1,0.5"}, "increasing"},
        {{"--ka", "0.1", "--cl", "2", "--v", "20"}, "ka must differ from CL / V"},
        {{"--sigma-add", "0", "--sigma-prop", "0"}, "needs sigma_add or sigma_prop"},
        {{"--ka", "-1"}, "--ka"},
        {{"--error-model", "sd"}, "--error-model"},
    };
    // Standard output must stay empty on failure, so the generator has to validate its arguments
    // before it writes the first candidate.
    for (const Case &c : cases) {
        const ProgramRun run = generate(FEDOROV_PKGEN_PATH, c.args);
        EXPECT_NE(run.exit_status, 0) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

// Independent first-order computation: the mean is the closed form of the
// one-compartment model with first-order absorption; every derivative is a
// central difference; V^-1 comes from the library's LU routines.
struct PkModel {
    // These defaults must equal the generator's own, because several test points build a plain
    // PkModel and pass no parameter options to the program.
    double ka = 1.5, cl = 2.0, v = 20.0;
    double omega2[3] = {0.25, 0.09, 0.04};
    double sigma_add = 0.1, sigma_prop = 0.1, dose = 100.0;
    // The residual variance: (sigma_add + sigma_prop f)^2, or with
    // variance_sum, sigma_add^2 + sigma_prop^2 f^2.
    bool variance_sum = false;

    // theta is (ka, CL, V) and the elimination rate is CL / V. The two rates must differ,
    // otherwise the quotient is 0 / 0. With the defaults at t = 1, the factor is 5 * 1.5 / 1.4 =
    // 5.357 and the difference of exponentials is 0.9048 - 0.2231, giving about 3.65.
    double concentration(const double theta[3], double t) const {
        const double k_abs = theta[0], k_el = theta[1] / theta[2];
        return dose / theta[2] * k_abs / (k_abs - k_el) * (std::exp(-k_el * t) - std::exp(-k_abs * t));
    }
    std::vector<double> mean(const double theta[3], const std::vector<double> &times) const {
        std::vector<double> m;
        for (double t : times) m.push_back(concentration(theta, t));
        return m;
    }
    // d mean / d eta_j at eta = 0, with the individual parameter theta_j exp(eta_j).
    std::vector<double> random_effect_derivative(int j, const std::vector<double> &times) const {
        const double h = 1e-5;
        double up[3] = {ka, cl, v}, down[3] = {ka, cl, v};
        // Multiplying by exp(h) and exp(-h) moves eta_j to +h and -h, so dividing by 2h gives the
        // derivative in eta. It equals theta_j times the derivative in theta_j, unlike the plain
        // theta derivatives taken in fisher().
        up[j] *= std::exp(h);
        down[j] *= std::exp(-h);
        const std::vector<double> a = mean(up, times), b = mean(down, times);
        std::vector<double> d;
        for (size_t i = 0; i < times.size(); i++) d.push_back((a[i] - b[i]) / (2 * h));
        return d;
    }
    // V as a function of (omega2_ka, omega2_CL, omega2_V, sigma_add, sigma_prop).
    std::vector<double> variance(const double lambda[5], const std::vector<double> &times) const {
        const size_t n = times.size();
        // The mean and the sensitivities are taken at the model's own theta; lambda alone varies
        // between calls. Differencing this function in lambda therefore gives pure variance
        // derivatives.
        const double theta[3] = {ka, cl, v};
        const std::vector<double> f = mean(theta, times);
        std::vector<std::vector<double>> h;
        for (int j = 0; j < 3; j++) h.push_back(random_effect_derivative(j, times));
        std::vector<double> var(n * n, 0.0);
        for (size_t r = 0; r < n; r++)
            for (size_t c = 0; c < n; c++) {
                // The random effects contribute the sum over j of omega2_j h_j h_j^T. This fills
                // the off-diagonal entries, because samples from one subject share the same etas.
                for (int j = 0; j < 3; j++) var[r * n + c] += h[j][r] * lambda[j] * h[j][c];
                if (r != c) continue;
                // Residual errors are independent between times, so they enter on the diagonal
                // only. For sigmas of 0.1 and a mean of 5, the first-listed variance-sum form
                // gives 0.01 + 0.25 = 0.26, and the sd-sum form gives (0.1 + 0.5)^2 = 0.36.
                var[r * n + c] += variance_sum ? std::pow(lambda[3], 2) + std::pow(lambda[4] * f[r], 2)
                                               : std::pow(lambda[3] + lambda[4] * f[r], 2);
            }
        return var;
    }

    // Builds a block-diagonal matrix: J^T V^-1 J for the fixed effects and half the trace of V^-1
    // dV_a V^-1 dV_b for the variance parameters. The cross blocks keep their initial zeros, since
    // the dependence of V on theta is left out.
    std::vector<double> fisher(const std::vector<double> &times) const {
        const int n = static_cast<int>(times.size());
        const double lambda0[5] = {omega2[0], omega2[1], omega2[2], sigma_add, sigma_prop};
        const std::vector<double> var = variance(lambda0, times);

        // V^-1 by the library's LU factorisation, one unit column at a time.
        matrix *work = matrix_create(n, n);
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) work->m[r][c] = var[r * n + c];
        std::vector<int> permutation(n);
        double parity;
        // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and
        // cannot be used in a function that returns a vector.
        EXPECT_EQ(ludcmp(work->m, n, permutation.data(), &parity), 0);
        std::vector<double> vinv(static_cast<size_t>(n) * n);
        for (int c = 0; c < n; c++) {
            std::vector<double> column(n, 0.0);
            column[c] = 1.0;
            // The solve overwrites its right-hand side, so the unit vector goes in and column c of
            // V^-1 comes out. A fresh vector is needed for each c.
            lubksb(work->m, n, permutation.data(), column.data());
            for (int r = 0; r < n; r++) vinv[r * n + c] = column[r];
        }
        matrix_destroy(work);
        // This must come after matrix_destroy, which still needs the struct that work points to.
        std::free(work);

        std::vector<std::vector<double>> jac;  // d mean / d theta_a
        for (int a = 0; a < 3; a++) {
            double up[3] = {ka, cl, v}, down[3] = {ka, cl, v};
            // The step is relative to the parameter, so ka = 1.5 moves by 1.5e-5 and V = 20 by
            // 2e-4. A parameter of zero would give a zero step and a division by zero.
            const double h = 1e-5 * up[a];
            up[a] += h;
            down[a] -= h;
            const std::vector<double> fu = mean(up, times), fd = mean(down, times);
            std::vector<double> d;
            for (int i = 0; i < n; i++) d.push_back((fu[i] - fd[i]) / (2 * h));
            jac.push_back(d);
        }
        std::vector<std::vector<double>> w;  // V^-1 dV / d lambda_a
        for (int a = 0; a < 5; a++) {
            double up[5], down[5];
            std::copy(lambda0, lambda0 + 5, up);
            std::copy(lambda0, lambda0 + 5, down);
            // V is linear in each omega2 and quadratic in each sigma, so a central difference has
            // no truncation error here. That allows a larger step than for the mean, which keeps
            // rounding error down. Every lambda must be non-zero, because the step scales with it.
            const double h = 1e-4 * lambda0[a];
            up[a] += h;
            down[a] -= h;
            const std::vector<double> vu = variance(up, times), vd = variance(down, times);
            std::vector<double> wa(static_cast<size_t>(n) * n, 0.0);
            for (int r = 0; r < n; r++)
                for (int c = 0; c < n; c++)
                    for (int k = 0; k < n; k++)
                        wa[r * n + c] += vinv[r * n + k] * (vu[k * n + c] - vd[k * n + c]) / (2 * h);
            w.push_back(wa);
        }

        std::vector<double> f(pk_params * pk_params, 0.0);
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
                for (int r = 0; r < n; r++)
                    for (int c = 0; c < n; c++) f[a * pk_params + b] += jac[a][r] * vinv[r * n + c] * jac[b][c];
        // Only the diagonal of the product w[a] w[b] is summed, which is all a trace needs. The
        // offset of 3 puts sigma_add, a = 3, in row 6.
        for (int a = 0; a < 5; a++)
            for (int b = 0; b < 5; b++) {
                double trace = 0.0;
                for (int r = 0; r < n; r++)
                    for (int c = 0; c < n; c++) trace += w[a][r * n + c] * w[b][c * n + r];
                f[(3 + a) * pk_params + 3 + b] = 0.5 * trace;
            }
        return f;
    }
};

// model and model_args describe the same parameters twice, once for the reference computation and
// once for the program, so they must be changed together.
struct FisherPoint {
    const char *name;
    PkModel model;
    std::vector<std::string> model_args;
    std::vector<double> times;
};

// Lets googletest print the point's name in failure messages. It is found by argument-dependent
// lookup, so it must stay in the same namespace as FisherPoint.
void PrintTo(const FisherPoint &point, std::ostream *os) { *os << point.name; }

class PkFisherMatrix : public testing::TestWithParam<FisherPoint> {};

TEST_P(PkFisherMatrix, MatchesFiniteDifferencesOfTheFirstOrderLikelihood) {
    const FisherPoint &point = GetParam();
    std::string grid;
    // std::to_string writes six decimals, so 0.25 and 0.5 become "0.250000,0.500000". A time
    // needing more digits would reach the program rounded and no longer match point.times.
    for (double t : point.times) grid += (grid.empty() ? "" : ",") + std::to_string(t);
    const std::string n = std::to_string(point.times.size());
    std::vector<std::string> args = point.model_args;
    // With a grid of n times and both limits set to n, the only possible set is the whole grid,
    // hence the single candidate asserted below.
    args.insert(args.end(), {"--times", grid, "--min-times", n, "--max-times", n});
    const ProgramRun run = generate(FEDOROV_PKGEN_PATH, args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<Candidate> cands = parse_candidates(run.out, pk_params);
    ASSERT_EQ(cands.size(), 1u);
    const std::vector<double> &generated = cands[0].fisher;
    const std::vector<double> expected = point.model.fisher(point.times);
    for (int a = 0; a < pk_params; a++)
        for (int b = 0; b < pk_params; b++) {
            // Relative to the entry's scale in the matrix, so that small
            // off-diagonal entries are not held to an absolute tolerance.
            const double scale = std::sqrt(expected[a * pk_params + a] * expected[b * pk_params + b]);
            // For a positive semi-definite matrix no entry exceeds this scale in size, and a
            // diagonal entry equals it. Zero entries in the cross blocks therefore still get a
            // sensible tolerance.
            EXPECT_NEAR(generated[a * pk_params + b], expected[a * pk_params + b], 1e-6 * scale)
                << "entry (" << a << ", " << b << ")";
        }
}

// The same values are written out as options in other_model_args and again in the
// four_times_other_model point; all three must agree.
PkModel other_model() {
    PkModel m;
    m.ka = 0.7;
    m.cl = 5.0;
    m.v = 60.0;
    m.omega2[0] = 0.5;
    m.omega2[1] = 0.2;
    m.omega2[2] = 0.1;
    m.sigma_add = 0.05;
    m.sigma_prop = 0.2;
    m.dose = 250.0;
    return m;
}

PkModel with_variance_sum(PkModel m) {
    m.variance_sum = true;
    return m;
}

const std::vector<std::string> other_model_args = {
    "--ka", "0.7",        "--cl", "5",           "--v",  "60",           "--omega2-ka", "0.5",    "--omega2-cl",
    "0.2",  "--omega2-v", "0.1",  "--sigma-add", "0.05", "--sigma-prop", "0.2",         "--dose", "250"};

// args is taken by value, so the shared option list passed in is left unchanged.
std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Both forms of the combined residual error; sd-sum is the default.
INSTANTIATE_TEST_SUITE_P(
    ErrorModels, PkFisherMatrix,
    testing::Values(FisherPoint{"sd_sum_named", PkModel{}, {"--error-model", "sd-sum"}, {0.25, 4, 24, 48}},
                    FisherPoint{"variance_sum_two_times",
                                with_variance_sum(PkModel{}),
                                {"--error-model", "variance-sum"},
                                {0.25, 0.5}},
                    FisherPoint{"variance_sum_four_times",
                                with_variance_sum(PkModel{}),
                                {"--error-model", "variance-sum"},
                                {0.25, 2, 4, 24}},
                    FisherPoint{"variance_sum_other_model",
                                with_variance_sum(other_model()),
                                plus(other_model_args, {"--error-model", "variance-sum"}),
                                {1, 6, 12, 48}}),
    [](const testing::TestParamInfo<FisherPoint> &info) { return std::string(info.param.name); });

// These points pass no --error-model, so they check the program's default form against a PkModel
// whose variance_sum is false. The names become part of the test names, so they must be unique
// within the suite and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Points, PkFisherMatrix,
    testing::Values(FisherPoint{"two_early_times", PkModel{}, {}, {0.25, 0.5}},
                    FisherPoint{"three_spread_times", PkModel{}, {}, {0.5, 4, 24}},
                    FisherPoint{
                        "four_times_other_model",
                        other_model(),
                        {"--ka", "0.7", "--cl", "5", "--v", "60", "--omega2-ka", "0.5", "--omega2-cl", "0.2",
                         "--omega2-v", "0.1", "--sigma-add", "0.05", "--sigma-prop", "0.2", "--dose", "250"},
                        {1, 6, 12, 48}}),
    [](const testing::TestParamInfo<FisherPoint> &info) { return std::string(info.param.name); });

TEST(PolyGenerator, QuadraticGridHoldsTheEndsAndTheMidpointExactly) {
    const ProgramRun run = generate(FEDOROV_POLYGEN_PATH, {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<Candidate> cands = parse_candidates(run.out, 3);
    ASSERT_EQ(cands.size(), 21u);
    EXPECT_EQ(cands.front().times, std::vector<double>{-1.0});
    // Index 10 is the middle of 21 points. The comparison is exact, so a grid built by repeatedly
    // adding 0.1 to -1 would fail: it reaches about -1.4e-16 instead of 0.
    EXPECT_EQ(cands[10].times, std::vector<double>{0.0});
    EXPECT_EQ(cands.back().times, std::vector<double>{1.0});
    for (const Candidate &c : cands) {
        ASSERT_EQ(c.times.size(), 1u);
        // One observation at x contributes the outer product of (1, x, x^2) with itself. Points
        // such as 0.1 are not exact in binary, so the entries are compared within a few units in
        // the last place.
        const double x = c.times[0], f[3] = {1.0, x, x * x};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(c.fisher[i * 3 + j], f[i] * f[j]) << "x = " << x;
    }
}

// A tiny grid worked by hand: 3 x 3 points of [-1, 1]^2, the full quadratic
// (1, x1, x2, x1^2, x1 x2, x2^2), the first factor varying slowest.
TEST(SurfaceGenerator, QuadraticInTwoFactorsOnAThreeByThreeGrid) {
    const ProgramRun run = generate(FEDOROV_SURFGEN_PATH, {"--factors", "2", "--degree", "2", "--points", "3"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    bool trailing = false;
    const std::vector<Candidate> cands = parse_candidates(run.out, 6, &trailing);
    EXPECT_FALSE(trailing);
    ASSERT_EQ(cands.size(), 9u);
    const double grid[3] = {-1.0, 0.0, 1.0};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // With the first factor slowest, i = 2 and j = 0 is index 6, label 7 and point (1,
            // -1). Its monomials are (1, 1, -1, 1, -1, 1).
            const Candidate &c = cands[3 * i + j];
            const double x1 = grid[i], x2 = grid[j];
            SCOPED_TRACE("point (" + std::to_string(x1) + ", " + std::to_string(x2) + ")");
            EXPECT_EQ(c.label, 3 * i + j + 1);
            EXPECT_EQ(c.times, (std::vector<double>{x1, x2}));
            // Every coordinate is -1, 0 or 1, so all products are exact and the entries can be
            // compared with plain equality.
            const double f[6] = {1.0, x1, x2, x1 * x1, x1 * x2, x2 * x2};
            for (int r = 0; r < 6; r++)
                for (int s = 0; s < 6; s++) EXPECT_EQ(c.fisher[r * 6 + s], f[r] * f[s]);
        }
}

// The benchmark's shapes: p = C(k + d, d) monomials, g^k candidates, and the
// cubic's monomials in order on an off-grid-centre point (2 x 2 grid: +-1).
TEST(SurfaceGenerator, ParameterCountsAndCubicMonomialOrder) {
    const ProgramRun quadratic =
        generate(FEDOROV_SURFGEN_PATH, {"--factors", "3", "--degree", "2", "--points", "2"});
    ASSERT_EQ(quadratic.exit_status, 0) << quadratic.err;
    // Three factors at degree 2 give C(5, 2) = 10 parameters, and two levels each give 2^3 = 8
    // candidates.
    EXPECT_EQ(parse_candidates(quadratic.out, 10).size(), 8u);

    const ProgramRun cubic = generate(FEDOROV_SURFGEN_PATH, {"--factors", "2", "--degree", "3", "--points", "5"});
    ASSERT_EQ(cubic.exit_status, 0) << cubic.err;
    const std::vector<Candidate> cands = parse_candidates(cubic.out, 10);
    // Two factors at degree 3 again give C(5, 3) = 10 parameters, and five levels each give 5^2 =
    // 25 candidates.
    ASSERT_EQ(cands.size(), 25u);
    // The five levels are -1, -0.5, 0, 0.5 and 1, so level 3 of the first factor and level 0 of
    // the second is index 15.
    const Candidate &c = cands[5 * 3 + 0];  // x1 = 0.5, x2 = -1
    ASSERT_EQ(c.times, (std::vector<double>{0.5, -1.0}));
    const double a = 0.5, b = -1.0;
    const double f[10] = {1, a, b, a * a, a * b, b * b, a * a * a, a * a * b, a * b * b, b * b * b};
    for (int r = 0; r < 10; r++) EXPECT_EQ(c.fisher[r * 10 + r], f[r] * f[r]) << "monomial " << r;
    // The diagonal holds squares and so hides signs. This entry pairs x1^3 = 0.125 with x2^3 = -1
    // and must be -0.125.
    EXPECT_EQ(c.fisher[6 * 10 + 9], f[6] * f[9]);

    const ProgramRun bad = generate(FEDOROV_SURFGEN_PATH, {"--points", "1"});
    EXPECT_NE(bad.exit_status, 0);
    EXPECT_TRUE(bad.out.empty());
}

}  // namespace
