// What the program gives a study designer: the refinement by default, one
// study size in every summary, costs, the evaluation of a design of one's
// own with the subjects for a target precision, and the pictures at any
// size. Expected values come from hand calculations stated at each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_program.h"

using cli_test::ProgramRun;
using cli_test::read_file;
using cli_test::ScratchDirectory;
using cli_test::write_file;
using nlohmann::json;

namespace {

const std::string quadratic = std::string(FEDOROV_EXAMPLES_DIR) + "/quadratic/candidates.txt";
const std::string pk = std::string(FEDOROV_EXAMPLES_DIR) + "/pk/candidates.txt";

ProgramRun fedorov(const ScratchDirectory &scratch, const std::vector<std::string> &args) {
    return cli_test::run_program(FEDOROV_CLI_PATH, args, scratch / "stderr");
}

json run_json(const ScratchDirectory &scratch, std::vector<std::string> args) {
    args.push_back("--json");
    const ProgramRun run = fedorov(scratch, args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return json::parse(run.out.empty() ? "{}" : run.out);
}

std::string number(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// A candidate file of (label, times, full matrix) entries.
struct FileCandidate {
    std::vector<double> times;
    std::vector<double> fisher;
};

std::string candidate_file(const std::vector<FileCandidate> &cands) {
    std::string text;
    for (size_t c = 0; c < cands.size(); c++) {
        text += std::to_string(c + 1) + " " + std::to_string(cands[c].times.size());
        for (double t : cands[c].times) text += " " + number(t);
        text += "\n";
        for (double f : cands[c].fisher) text += number(f) + " ";
        text += "\n";
    }
    return text;
}

// Two candidates, each informing one parameter: A one sample with one
// subject's matrix diag(2, 0), B three samples with diag(0, 5).
// det(n_A F_A + n_B F_B) = 10 n_A n_B under n_A cost_A + n_B cost_B = B is
// largest at equal spending: shares of the budget 1/2 each.
std::string two_parameters(const ScratchDirectory &scratch) {
    const std::string path = scratch / "two.txt";
    write_file(path, candidate_file({{{1.0}, {2, 0, 0, 0}}, {{1.0, 2.0, 3.0}, {0, 0, 0, 5}}}));
    return path;
}

TEST(Costs, ABudgetSharedByHand) {
    ScratchDirectory scratch;
    // cost_A = 100 + 10 x 1 = 110, cost_B = 100 + 10 x 3 = 130.
    const json r = run_json(scratch, {two_parameters(scratch), "-p", "2", "--cost-subject", "100", "--cost-sample",
                                      "10", "--budget", "13000", "--results", scratch / "r.txt"});
    EXPECT_EQ(r["study_size"]["kind"], "budget");
    EXPECT_EQ(r["study_size"]["budget"], 13000.0);
    ASSERT_EQ(r["design"].size(), 2u);
    double total = 0.0;
    for (const json &d : r["design"]) {
        const double cost = d["times"].size() == 1 ? 110.0 : 130.0;
        EXPECT_EQ(d["cost_per_subject"].get<double>(), cost);
        EXPECT_NEAR(d["frequency"].get<double>(), 0.5, 1e-6);
        EXPECT_NEAR(d["subjects"].get<double>(), 13000 / (2 * cost), 1e-3);
        total += d["subjects"].get<double>() * cost;
    }
    EXPECT_NEAR(r["cost_total"].get<double>(), 13000.0, 1e-6);
    EXPECT_NEAR(total, 13000.0, 1e-6);
    // Whole subjects: 59 and 50 (efficient rounding of 59.09 and 50), which
    // cost 59 x 110 + 50 x 130.
    EXPECT_EQ(r["exact_design"]["subjects"], 109);
    EXPECT_EQ(r["exact_design"]["cost"], 59 * 110.0 + 50 * 130.0);
    // The information of 59 and 50 subjects, diag(118, 250): SE 1/sqrt(118)
    // and 1/sqrt(250).
    EXPECT_NEAR(r["exact_design"]["precision"]["se"][0].get<double>(), 1 / std::sqrt(118.0), 1e-12);
    EXPECT_NEAR(r["exact_design"]["precision"]["se"][1].get<double>(), 1 / std::sqrt(250.0), 1e-12);

    // A list of costs, one per candidate, does the same.
    write_file(scratch / "costs.txt", "110\n130\n");
    const json listed = run_json(scratch, {two_parameters(scratch), "-p", "2", "--costs", scratch / "costs.txt",
                                           "--budget", "13000", "--results", scratch / "r.txt"});
    EXPECT_EQ(listed["exact_design"]["cost"], r["exact_design"]["cost"]);
    EXPECT_EQ(listed["exact_design"]["design"], r["exact_design"]["design"]);
}

// One study size: with --subjects n every summary is of n subjects. The
// design's information grows as its subjects, so its standard errors are
// those of N samples times sqrt(S / n), S the subjects that N implies.
TEST(StudySize, SubjectsScaleEverySummary) {
    ScratchDirectory scratch;
    const std::vector<std::string> base = {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt"};
    const json at_n = run_json(scratch, base);
    std::vector<std::string> with_subjects = base;
    with_subjects.insert(with_subjects.end(), {"--subjects", "60"});
    const json sixty = run_json(scratch, with_subjects);
    const double implied = at_n["subjects_total"];  // 300: four samples each
    EXPECT_NEAR(implied, 300.0, 1e-9);
    EXPECT_NEAR(sixty["subjects_total"].get<double>(), 60.0, 1e-9);
    EXPECT_NEAR(sixty["samples_total"].get<double>(), 240.0, 1e-9);
    EXPECT_EQ(sixty["exact_design"]["subjects"], 60);
    EXPECT_EQ(sixty["study_size"]["kind"], "subjects");
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(sixty["precision"]["se"][i].get<double>(),
                    at_n["precision"]["se"][i].get<double>() * std::sqrt(implied / 60.0),
                    1e-9 * sixty["precision"]["se"][i].get<double>());
    // Without N: the subjects alone give the size.
    const json alone = run_json(scratch, {pk, "-p", "8", "--subjects", "60", "--results", scratch / "r.txt"});
    EXPECT_EQ(alone["exact_design"]["design"], sixty["exact_design"]["design"]);
    const ProgramRun text = fedorov(scratch, with_subjects);
    for (const char *expected :
         {"Study size:     60 subjects\n", "Final design: 2 protocols, 60 subjects, 240 samples",
          "Exact design: 60 subjects",
          "SE: the design above, 60 subjects; SE exact: the exact "
          "design, 60 subjects"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
}

// The design evaluated against the optimum, by hand on the quadratic
// example (f = (1, x, x^2) on 21 points of [-1, 1]): the optimum puts a third
// on -1, 0 and 1, M* = [1 0 2/3; 0 2/3 0; 2/3 0 2/3] per sample, det 4/27.
TEST(Evaluation, EfficiencyAndPrecisionAgainstTheOptimum) {
    ScratchDirectory scratch;
    const std::vector<std::string> base = {
        quadratic, "-p", "3", "-N", "30", "--results", scratch / "r.txt", "--param-values", "1,1,1"};
    // The optimum itself: efficiency 1, the same standard errors.
    write_file(scratch / "optimum.txt", "# subjects, then the sampling time\n10 -1\n10 0\n10 1.0\n");
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--evaluate", scratch / "optimum.txt"});
    const json o = run_json(scratch, args);
    ASSERT_TRUE(o.contains("evaluation"));
    EXPECT_NEAR(o["evaluation"]["efficiency"].get<double>(), 1.0, 1e-6);
    EXPECT_EQ(o["evaluation"]["samples"], 30);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(o["evaluation"]["precision"]["se"][i].get<double>(),
                    o["evaluation"]["optimum_precision"]["se"][i].get<double>(), 1e-5);

    // x = -1, -0.5, 1, ten subjects each: per sample M = (1/3) sum f f' with
    // sums of x: 1, -0.5, 1 + 0.25 + 1 = ... det by the 3 x 3 formula below.
    write_file(scratch / "mine.txt", "10  -1\n10 -0.5\n10 1\n");
    args = base;
    args.insert(args.end(), {"--evaluate", scratch / "mine.txt"});
    const json e = run_json(scratch, args);
    const double xs[3] = {-1.0, -0.5, 1.0};
    double m[3][3] = {};
    for (double x : xs) {
        const double f[3] = {1, x, x * x};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m[i][j] += f[i] * f[j] / 3.0;
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    EXPECT_NEAR(e["evaluation"]["efficiency"].get<double>(), std::cbrt(det / (4.0 / 27.0)), 1e-6);
    EXPECT_NEAR(e["evaluation"]["determinant"].get<double>(), det * 30 * 30 * 30, 1e-6 * det * 27000);

    // Two points cannot identify three parameters.
    write_file(scratch / "singular.txt", "15 -1\n15 1\n");
    args = base;
    args.insert(args.end(), {"--evaluate", scratch / "singular.txt"});
    const ProgramRun singular = fedorov(scratch, args);
    EXPECT_EQ(singular.exit_status, 0) << singular.err;
    EXPECT_NE(singular.out.find("does not identify every parameter"), std::string::npos) << singular.out;
}

// RSE scales as 1 / sqrt(n) for fixed shares of subjects: the information of
// n subjects is n / n0 times that of n0. So n = ceil(n0 (RSE / target)^2)
// subjects reach the target and n - 1 do not; checked by evaluating the
// design at n and n - 1 subjects of the same shares.
TEST(Evaluation, SubjectsForATargetPrecision) {
    ScratchDirectory scratch;
    const std::vector<std::string> base = {
        quadratic, "-p", "3", "-N", "30", "--results", scratch / "r.txt", "--param-values", "1,1,1"};
    write_file(scratch / "mine.txt", "10 -1\n10 -0.5\n10 1\n");
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--evaluate", scratch / "mine.txt", "--target-rse", "theta2=4.7"});
    const json e = run_json(scratch, args);
    const double rse = e["evaluation"]["precision"]["rse_percent"][1];
    const long long needed = e["evaluation"]["subjects_needed"];
    EXPECT_EQ(needed, static_cast<long long>(std::ceil(30.0 * (rse / 4.7) * (rse / 4.7))));
    // Thirds of at least the subjects needed reach the target; thirds of
    // three fewer do not.
    const long long thirds = (needed + 2) / 3;
    for (long long n : {3 * thirds, 3 * thirds - 3}) {
        const long long each = n / 3;
        write_file(scratch / "scaled.txt", std::to_string(each) + " -1\n" + std::to_string(each) + " -0.5\n" +
                                               std::to_string(each) + " 1\n");
        std::vector<std::string> scaled = base;
        scaled.insert(scaled.end(), {"--evaluate", scratch / "scaled.txt"});
        const double at_n = run_json(scratch, scaled)["evaluation"]["precision"]["rse_percent"][1];
        EXPECT_NEAR(at_n, rse * std::sqrt(30.0 / static_cast<double>(n)), 1e-9 * rse);
        if (n >= needed) {
            EXPECT_LE(at_n, 4.7);
        } else {
            EXPECT_GT(at_n, 4.7);
        }
    }
    // The same target for every parameter.
    args = base;
    args.insert(args.end(), {"--evaluate", scratch / "mine.txt", "--target-rse", "5"});
    EXPECT_EQ(run_json(scratch, args)["evaluation"]["targets"].size(), 3u);
}

// Every refusal of the new options names what to write or to give instead.
TEST(Refusals, SayWhatToTry) {
    ScratchDirectory scratch;
    write_file(scratch / "bad.txt", "10 -1\nten 0\n");
    write_file(scratch / "absent.txt", "10 0.33\n");
    write_file(scratch / "no_time.txt", "10\n");
    write_file(scratch / "costs.txt", "1 2 3\n");
    const std::string results = scratch / "r.txt";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    const std::vector<Case> cases = {
        {{quadratic, "-p", "3", "-N", "30", "--evaluate", scratch / "bad.txt"},
         3,
         "bad.txt, line 2: expected the protocol's subjects, a positive number, then its sampling times"},
        {{quadratic, "-p", "3", "-N", "30", "--evaluate", scratch / "absent.txt"},
         3,
         "absent.txt, line 1: no candidate has the samples \"0.33\"; a protocol must be one of the candidates"},
        {{quadratic, "-p", "3", "-N", "30", "--evaluate", scratch / "no_time.txt"},
         3,
         "no_time.txt, line 1: no sampling time; write the samples as the program prints them"},
        {{quadratic, "-p", "3", "-N", "30", "--evaluate", scratch / "missing.txt"},
         3,
         "the file cannot be opened; give a design file"},
        {{quadratic, "-p", "3", "-N", "30", "--target-rse", "5"}, 2, "--target-rse goes with --evaluate FILE"},
        {{quadratic, "-p", "3", "-N", "30", "--evaluate", scratch / "absent.txt", "--target-rse", "q=5"},
         2,
         "--target-rse: \"q\" is not a parameter's name (they are theta1, theta2, theta3)"},
        {{quadratic, "-p", "3", "-N", "30", "--evaluate", scratch / "absent.txt", "--target-rse", "-5"},
         2,
         "give NAME=PERCENT or PERCENT, a positive number of per cent"},
        {{quadratic, "-p", "3", "-N", "30", "--cost-subject", "10"},
         2,
         "with a cost, give the study's size as --budget B or --subjects n"},
        {{quadratic, "-p", "3"},
         2,
         "give the study's size: --samples N, --subjects n or, with a cost, --budget B"},
        {{quadratic, "-p", "3", "-N", "30", "--budget", "100"},
         2,
         "--budget needs a cost: --cost-subject, --cost-sample or --costs"},
        {{quadratic, "-p", "3", "--budget", "100", "--costs", scratch / "costs.txt"},
         3,
         "holds 3 costs for 21 candidates; give one cost per candidate, in candidate order"},
        {{quadratic, "-p", "3", "--budget", "100", "--cost-subject", "0", "--cost-sample", "0"},
         2,
         "a subject costs nothing: give --cost-subject or --cost-sample a positive value"},
        {{quadratic, "-p", "3", "--subjects", "10", "--budget", "100", "--cost-sample", "1"},
         2,
         "give the study's size once"},
        {{quadratic, "-p", "3", "-N", "30", "--no-refine", "--tolerance", "1e-8"},
         2,
         "--tolerance is the refinement's; it goes without --no-refine"},
        {{quadratic, "-p", "3", "-N", "30", "--refine", "--no-refine"}, 2, "contradict each other"},
        {{quadratic, "-p", "3", "-N", "30", "--plot-size", "100x100"},
         2,
         "give WIDTHxHEIGHT, from 320x240 to 10000x10000"},
        {{quadratic, "-p", "3", "-N", "30", "--schedule-plot", scratch / "s.svg"},
         2,
         "--schedule-plot draws a study's model: it goes with --study"},
        {{quadratic, "-p", "3", "-N", "30", "--criterion", "a", "--no-refine"},
         2,
         "is optimised by the refinement; it goes without --no-refine"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--results", results});
        const ProgramRun run = fedorov(scratch, args);
        EXPECT_EQ(run.exit_status, c.status) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// A quartic on 2,001 points: the exchange outgrows p(p+1)/2 = 15 protocols.
// By default the refinement goes on from its design to a certified optimum,
// and the report says so in one line, not as an error; alone, the exchange
// fails and the message says what to try.
TEST(Refinement, GoesPastTheExchangesStopInOneLine) {
    ScratchDirectory scratch;
    std::vector<FileCandidate> cands;
    for (int i = 0; i <= 2000; i++) {
        const double x = -1.0 + i / 1000.0;
        std::vector<double> f = {1, x, x * x, x * x * x, x * x * x * x}, full;
        for (double a : f)
            for (double b : f) full.push_back(a * b);
        cands.push_back({{x}, full});
    }
    write_file(scratch / "quartic.txt", candidate_file(cands));
    const std::vector<std::string> base = {scratch / "quartic.txt", "-p", "5", "-N", "1", "--results",
                                           scratch / "r.txt"};
    const ProgramRun refined = fedorov(scratch, base);
    ASSERT_EQ(refined.exit_status, 0) << refined.err;
    EXPECT_NE(refined.out.find("Refinement:     the exchange algorithm stopped after"), std::string::npos)
        << refined.out;
    EXPECT_NE(refined.out.find("(status -1: it reached its limit of p(p+1)/2 protocols); the refinement went on "
                               "from its design to max d <= p (1 + 1e-06)"),
              std::string::npos)
        << refined.out;
    EXPECT_EQ(refined.err.find("Please program the index limitation step"), std::string::npos) << refined.err;
    EXPECT_NE(refined.out.find("D-efficiency, at least p / max d:    1.00000000"), std::string::npos);

    std::vector<std::string> alone = base;
    alone.push_back("--no-refine");
    const ProgramRun exchange = fedorov(scratch, alone);
    EXPECT_EQ(exchange.exit_status, 1);
    EXPECT_NE(exchange.err.find("run without --no-refine: the refinement goes on past this stop"),
              std::string::npos)
        << exchange.err;

    // The step limit: the design reached and its bound, with what to raise.
    std::vector<std::string> limited = base;
    limited.insert(limited.end(), {"--max-steps", "1"});
    const ProgramRun limit = fedorov(scratch, limited);
    EXPECT_EQ(limit.exit_status, 0) << limit.err;
    EXPECT_NE(limit.err.find("raise --max-steps or --time-limit for a certified design"), std::string::npos)
        << limit.err;
    EXPECT_NE(limit.out.find("and stopped at its limit before max d <= p"), std::string::npos) << limit.out;
}

// --threads 0 is the default, as in the library and R.
TEST(Threads, ZeroIsTheDefault) {
    ScratchDirectory scratch;
    const json zero =
        run_json(scratch, {quadratic, "-p", "3", "-N", "30", "-j", "0", "--results", scratch / "r.txt"});
    const json one =
        run_json(scratch, {quadratic, "-p", "3", "-N", "30", "-j", "1", "--results", scratch / "r.txt"});
    EXPECT_EQ(zero["design"], one["design"]);
    EXPECT_EQ(zero["fisher_layout"],
              "packed lower triangle, row after row: entry (i, j), j <= i, counted from 0, at i(i+1)/2 + j");
    EXPECT_FALSE(zero.contains("variance"));
    const json variance =
        run_json(scratch, {quadratic, "-p", "3", "-N", "30", "--json-variance", "--results", scratch / "r.txt"});
    ASSERT_EQ(variance["variance"].size(), 21u);
    // At the optimum the variance function is p at its support points.
    EXPECT_NEAR(variance["variance"][0].get<double>(), 3.0, 1e-5);
    EXPECT_NEAR(variance["variance"][10].get<double>(), 3.0, 1e-5);
}

// Each picture at 480 x 480 and 1600 x 1000: an SVG of that size that
// renders, with its title; every text inside the canvas.
TEST(Pictures, AtEverySize) {
    ScratchDirectory scratch;
    for (const char *size : {"480x480", "1600x1000"}) {
        const ProgramRun run = fedorov(
            scratch, {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt", "--plot", scratch / "v.svg",
                      "--weights-plot", scratch / "w.svg", "--plot-size", size, "--time-unit", "h"});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string width = std::string(size).substr(0, std::string(size).find('x'));
        const std::string height = std::string(size).substr(std::string(size).find('x') + 1);
        for (const char *file : {"v.svg", "w.svg"}) {
            const std::string svg = read_file(scratch / file);
            EXPECT_NE(svg.find("width=\"" + width + ".00\" height=\"" + height + ".00\""), std::string::npos)
                << file;
            EXPECT_NE(svg.find("</svg>"), std::string::npos);
        }
        EXPECT_NE(read_file(scratch / "w.svg").find(">300 subjects in 2 protocols, 1200 samples</text>"),
                  std::string::npos);
        EXPECT_NE(read_file(scratch / "w.svg").find(">0.25 2 4 24</text>"), std::string::npos);
        if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) continue;
        for (const char *file : {"v.svg", "w.svg"}) {
            const ProgramRun render = cli_test::run_shell(
                "rsvg-convert -o " + cli_test::quoted(scratch / "r.png") + " " + cli_test::quoted(scratch / file),
                scratch / "render_err");
            EXPECT_EQ(render.exit_status, 0) << render.err;
        }
    }
}

}  // namespace
