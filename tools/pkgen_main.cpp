// fedorov-pkgen: candidate file for a one-compartment model with first-order
// absorption after a single oral dose (p = 8), one candidate per set of
// sampling times drawn from a grid.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "candidate_writer.h"
#include "output_file.h"
#include "pk_model.h"
#include "subsets.h"

namespace {

const std::vector<double> clinical_grid = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48};

int generate(int argc, char **argv) {
    pkgen::PkParameters par;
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
        "first-order approximation, block-diagonal (analytic derivatives).\n"
        "The bundled examples/pk/candidates.txt uses the default, --error-model sd-sum.",
        "fedorov-pkgen"};
    app.add_option("--ka", par.ka, "absorption rate constant (1/h)")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--cl", par.cl, "clearance (L/h)")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--v", par.v, "volume of distribution (L)")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--omega2-ka", par.omega2_ka, "variance of the random effect on ka")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--omega2-cl", par.omega2_cl, "variance of the random effect on CL")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--omega2-v", par.omega2_v, "variance of the random effect on V")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--sigma-add", par.sigma_add, "additive residual sd")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--sigma-prop", par.sigma_prop, "proportional residual sd")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    std::string error_model = "sd-sum";
    app.add_option("--error-model", error_model,
                   "combined residual error, sd-sum: sd = sigma_add + sigma_prop * f;\n"
                   "variance-sum: variance = sigma_add^2 + sigma_prop^2 * f^2")
        ->check(CLI::IsMember({"sd-sum", "variance-sum"}))
        ->capture_default_str()
        ->type_name("FORM");
    app.add_option("--dose", par.dose, "single oral dose (mg)")->capture_default_str()->check(CLI::PositiveNumber);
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
    CLI11_PARSE(app, argc, argv);
    par.error_model = error_model == "sd-sum" ? pkgen::ErrorModel::sd_sum : pkgen::ErrorModel::variance_sum;

    auto fail = [](const std::string &message) {
        std::fprintf(stderr, "fedorov-pkgen: %s\n", message.c_str());
        return 2;
    };
    for (size_t i = 1; i < grid.size(); i++)
        if (!(grid[i] > grid[i - 1])) return fail("--times must be increasing");
    if (min_times > max_times) return fail("--min-times exceeds --max-times");
    if (max_times > static_cast<int>(grid.size())) return fail("--max-times exceeds the number of grid times");
    // At ka = CL / V the closed form divides by zero.
    if (std::fabs(par.ka - par.cl / par.v) <= 1e-6 * par.ka) return fail("ka must differ from CL / V");
    if (par.sigma_add == 0.0 && par.sigma_prop == 0.0)
        return fail("the residual error needs sigma_add or sigma_prop");
    const long long available = pkgen::subset_count(static_cast<int>(grid.size()), min_times, max_times);
    if (count > available)
        return fail("--count " + std::to_string(count) + " exceeds the " + std::to_string(available) +
                    " sets of this grid; give a denser --times");
    if (count == 0) count = available;

    pkgen::OutputFile out = pkgen::open_output(output);
    if (!out) return fail("cannot write " + output);
    long long written = 0;
    bool ok = true;
    try {
        pkgen::for_each_subset(grid, min_times, max_times, [&](const std::vector<double> &times) {
            const pkgen::FisherMatrix fisher = pkgen::fo_fisher(par, times);
            ok = pkgen::write_candidate(out.get(), static_cast<long>(written + 1), times, fisher.data(),
                                        pkgen::parameter_count);
            return ok && ++written < count;
        });
    } catch (const std::domain_error &e) {
        return fail(std::string(e.what()) + " at candidate " + std::to_string(written + 1));
    }
    if (!pkgen::finish_output(std::move(out)) || !ok) return fail("write error on " + output);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return generate(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", "fedorov-pkgen", e.what());
        return 1;
    }
}
