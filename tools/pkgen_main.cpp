// fedorov-pkgen: candidate file for a one-compartment model with first-order
// absorption after a single oral dose (p = 8), one candidate per set of
// sampling times drawn from a grid, the matrices from the model library.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "candidate_writer.h"
#include "fedorov_model.h"
#include "output_file.h"

namespace {

// Must stay strictly increasing, since generate checks the default like a given grid. With its 10
// times and the default sizes 2 to 4 there are 45 + 120 + 210 = 375 candidates.
const std::vector<double> clinical_grid = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48};

// The initial values double as the command line defaults and are shown in the help through
// capture_default_str.
struct Values {
    double ka = 1.5, cl = 2.0, v = 20.0;
    double omega2_ka = 0.25, omega2_cl = 0.09, omega2_v = 0.04;
    double sigma_add = 0.1, sigma_prop = 0.1;
    double dose = 100.0;
};

// Lets unique_ptr release the library's handle on each early return of generate, and when an
// exception passes through.
struct ModelDeleter {
    void operator()(fedorov_model *m) const { fedorov_model_free(m); }
};
struct CandidatesDeleter {
    void operator()(fedorov_model_candidates *c) const { fedorov_model_candidates_free(c); }
};

// The generator's model in the library's terms: the sigmas are standard
// deviations, the matrices block-diagonal (the library's reduced form).
std::string make_model(const Values &par, int error_form, std::unique_ptr<fedorov_model, ModelDeleter> &out) {
    fedorov_model *m = nullptr;
    if (fedorov_model_create(&m) != FEDOROV_OK) return "out of memory";
    // Ownership passes to the caller before any setter runs, so after a refusal the model still
    // exists to give its message and is freed later.
    out.reset(m);
    fedorov_model_structure s{};
    s.compartments = 1;
    s.input = FEDOROV_INPUT_FIRST_ORDER;
    s.elimination = FEDOROV_ELIMINATION_CL;
    const fedorov_dose dose{0.0, par.dose, 0.0};
    const fedorov_arm arm{nullptr, 1, &dose, 0.0};
    // The chain stops at the first refused setter, so the message below is read straight after
    // that refusal.
    const bool ok =
        fedorov_model_set_structure(m, &s) == FEDOROV_OK &&
        fedorov_model_set_sigma_scale(m, FEDOROV_SIGMA_SD) == FEDOROV_OK &&
        fedorov_model_set_parameter(m, "ka", par.ka, 1) == FEDOROV_OK &&
        fedorov_model_set_parameter(m, "CL", par.cl, 1) == FEDOROV_OK &&
        fedorov_model_set_parameter(m, "V", par.v, 1) == FEDOROV_OK &&
        fedorov_model_set_random_effect(m, "ka", FEDOROV_IIV_EXPONENTIAL, par.omega2_ka, 1) == FEDOROV_OK &&
        fedorov_model_set_random_effect(m, "CL", FEDOROV_IIV_EXPONENTIAL, par.omega2_cl, 1) == FEDOROV_OK &&
        fedorov_model_set_random_effect(m, "V", FEDOROV_IIV_EXPONENTIAL, par.omega2_v, 1) == FEDOROV_OK &&
        fedorov_model_set_error(m, 1, error_form, par.sigma_add, 1, par.sigma_prop, 1) == FEDOROV_OK &&
        fedorov_model_add_arm(m, &arm) == FEDOROV_OK;
    // An empty string means success; generate tests for just that.
    return ok ? "" : fedorov_model_message(m);
}

// Checks the options, builds the model, counts the candidates, computes them and writes them, in
// that order, so that bad input is refused before the costly steps. Returns 0 on success and 2 on
// a refusal or write error; exceptions are left to main.
int generate(int argc, char **argv) {
    Values par;
    // A copy, because --times replaces the contents and the default is const.
    std::vector<double> grid = clinical_grid;
    int min_times = 2, max_times = 4;
    long long count = 0;
    std::string output = "-";

    CLI::App app{
        "Writes a candidate file for a one-compartment model with first-order absorption after a\n"
        "single oral dose: fixed effects ka, CL, V; exponential inter-subject variability on each;\n"
        "combined additive and proportional residual error (--error-model). p = 8, in the order\n"
        "ka, CL, V, omega2_ka, omega2_CL, omega2_V, sigma_add, sigma_prop (the sigmas are standard\n"
        "deviations). One candidate per set of sampling times from the grid (by size, then in\n"
        "lexicographic order), each with the population Fisher matrix of one subject by the\n"
        "first-order approximation, block-diagonal, from the model library (exact derivatives).\n"
        "The bundled examples/pk/candidates.txt uses the default, --error-model sd-sum.\n"
        "For other models, doses and designs, see fedorov --study.",
        "fedorov-pkgen"};
    app.add_option("--ka", par.ka, "absorption rate constant (1/h)")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--cl", par.cl, "clearance (L/h)")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--v", par.v, "volume of distribution (L)")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--omega2-ka", par.omega2_ka, "variance of the random effect on ka")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--omega2-cl", par.omega2_cl, "variance of the random effect on CL")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--omega2-v", par.omega2_v, "variance of the random effect on V")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    // Either sigma may be 0 on its own; the case of both being 0 needs the two values together and
    // is refused after parsing.
    app.add_option("--sigma-add", par.sigma_add, "additive residual sd")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--sigma-prop", par.sigma_prop, "proportional residual sd")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    std::string error_model = "sd-sum";
    // IsMember leaves two possible spellings, which is why the later choice of error form can
    // compare with sd-sum alone and take anything else as variance-sum.
    app.add_option("--error-model", error_model,
                   "combined residual error, sd-sum: sd = sigma_add + sigma_prop * f;\n"
                   "variance-sum: variance = sigma_add^2 + sigma_prop^2 * f^2")
        ->check(CLI::IsMember({"sd-sum", "variance-sum"}))
        ->capture_default_str()
        ->type_name("FORM");
    app.add_option("--dose", par.dose, "single oral dose (mg)")->capture_default_str()->check(CLI::PositiveNumber);
    // The delimiter makes 0.5,1,2 three values, and the check applies to each one. Order cannot be
    // checked per value, so that follows after parsing.
    app.add_option("--times", grid, "grid of sampling times (h), comma separated")
        ->delimiter(',')
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--min-times", min_times, "fewest sampling times per candidate")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--max-times", max_times, "most sampling times per candidate")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--count", count, "write only the first COUNT candidates (0: all)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("-o,--output", output, "output file (- for standard output)")->capture_default_str();
    // The macro returns from generate by itself, with CLI11's own exit code, on a parse error and
    // also after --help.
    CLI11_PARSE(app, argc, argv);

    // Returns the exit status as well as printing, so that a check can refuse and leave in one
    // statement.
    auto fail = [](const std::string &message) {
        std::fprintf(stderr, "fedorov-pkgen: %s\n", message.c_str());
        return 2;
    };
    // The negated comparison also refuses equal neighbours and NaN, which a plain test for a
    // decrease would let through.
    for (size_t i = 1; i < grid.size(); i++)
        if (!(grid[i] > grid[i - 1])) return fail("--times must be increasing");
    if (min_times > max_times) return fail("--min-times exceeds --max-times");
    // With the check above and the positive options, this gives 1 <= min_times <= max_times <=
    // grid size.
    if (max_times > static_cast<int>(grid.size())) return fail("--max-times exceeds the number of grid times");
    // The generator keeps its domain: ka = CL / V is for fedorov --study.
    if (std::fabs(par.ka - par.cl / par.v) <= 1e-6 * par.ka) return fail("ka must differ from CL / V");
    if (par.sigma_add == 0.0 && par.sigma_prop == 0.0)
        return fail("the residual error needs sigma_add or sigma_prop");

    std::unique_ptr<fedorov_model, ModelDeleter> model;
    const std::string refused =
        make_model(par, error_model == "sd-sum" ? FEDOROV_ERROR_COMBINED_SD : FEDOROV_ERROR_COMBINED, model);
    if (!refused.empty()) return fail(refused);
    const int response = 1;
    // Value-initialised, so the fields not set below are zero or null.
    fedorov_sampling_group group{};
    group.nresponses = 1;
    group.responses = &response;
    group.ntimes = static_cast<int>(grid.size());
    group.times = grid.data();
    group.min_samples = min_times;
    group.max_samples = max_times;
    fedorov_model_candidates *raw = nullptr;
    if (fedorov_model_candidates_create(&raw) != FEDOROV_OK) return fail("out of memory");
    std::unique_ptr<fedorov_model_candidates, CandidatesDeleter> cands(raw);
    long long available = 0;
    // Only the number of sets is asked for here, so a COUNT that is too large is refused before
    // any candidate is built.
    if (fedorov_model_candidates_size(cands.get(), model.get(), 1, &group, nullptr, &available, nullptr) !=
        FEDOROV_OK)
        return fail(fedorov_model_candidates_message(cands.get()));
    if (count > available)
        return fail("--count " + std::to_string(count) + " exceeds the " + std::to_string(available) +
                    " sets of this grid; give a denser --times");
    // From here on count is the real number to write: with the defaults 0 becomes 375, while 400
    // has already been refused.
    if (count == 0) count = available;
    // COUNT is not passed on: the whole grid is built, and a smaller COUNT shortens only the
    // writing loop.
    if (fedorov_model_candidates_build(cands.get(), model.get(), 1, &group, nullptr) != FEDOROV_OK)
        return fail(fedorov_model_candidates_message(cands.get()));

    // Opening truncates an existing file, so it waits until the candidates are built; a refused
    // run leaves the old file as it was.
    pkgen::OutputFile out = pkgen::open_output(output);
    if (!out) return fail("cannot write " + output);
    const int p = fedorov_model_candidates_npar(cands.get());
    bool ok = true;
    // k is both the library's 1-based index and the label written to the file. The loop ends at
    // the first failed write.
    for (long long k = 1; k <= count && ok; k++) {
        const int c = static_cast<int>(k);
        const double *times = fedorov_model_candidates_times(cands.get(), c);
        const std::vector<double> sampling(times, times + fedorov_model_candidates_nsamples(cands.get(), c));
        ok = pkgen::write_candidate(out.get(), static_cast<long>(k), sampling,
                                    fedorov_model_candidates_fisher(cands.get(), c), p);
    }
    // finish_output stands first so that the file is flushed and closed even when a write has
    // already failed. Its result matters as much as ok, since buffered output may fail only at
    // this point. A partly written file stays on disk.
    if (!pkgen::finish_output(std::move(out)) || !ok) return fail("write error on " + output);
    return 0;
}

}  // namespace

// Exceptions such as a failed allocation end with status 1, apart from the 2 that generate returns
// for its own refusals.
int main(int argc, char **argv) {
    try {
        return generate(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", "fedorov-pkgen", e.what());
        return 1;
    }
}
