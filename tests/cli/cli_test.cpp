// The fedorov program end to end: the examples, the JSON output against the
// results file, and every bad argument and bad file with its exit status.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

using cli_test::ProgramRun;
using cli_test::read_file;
using cli_test::ScratchDirectory;
using nlohmann::json;

namespace {

const std::string quadratic = std::string(FEDOROV_EXAMPLES_DIR) + "/quadratic/candidates.txt";
const std::string pk = std::string(FEDOROV_EXAMPLES_DIR) + "/pk/candidates.txt";

std::string test_data(const std::string &name) {
    const char *root = std::getenv("FEDOROV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/cli/" + name;
}

ProgramRun fedorov(const ScratchDirectory &scratch, const std::vector<std::string> &args) {
    return cli_test::run_program(FEDOROV_CLI_PATH, args, scratch / "stderr");
}

// log(x) as the report prints a criterion value.
std::string formatted_log(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10e", std::log(x));
    return text;
}

json run_json(const ScratchDirectory &scratch, std::vector<std::string> args) {
    args.push_back("--json");
    const ProgramRun run = fedorov(scratch, args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Nothing on stderr when it is not a terminal: no progress line, and the
    // greedy start never lets the library report a singular matrix.
    EXPECT_EQ(run.err, "");
    return json::parse(run.out);
}

struct QuadraticStart {
    const char *name;
    std::vector<std::string> args;
};

class QuadraticExample : public testing::TestWithParam<QuadraticStart> {};

TEST_P(QuadraticExample, FindsMinusOneZeroAndOneWithAThirdEach) {
    ScratchDirectory scratch;
    std::vector<std::string> args = {quadratic,   "--params",       "3", "--samples", "30",
                                     "--results", scratch / "r.txt"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const json result = run_json(scratch, args);
    ASSERT_GE(result["status"].get<int>(), 0);
    std::set<double> support;
    for (const json &protocol : result["design"]) {
        ASSERT_EQ(protocol["times"].size(), 1u);
        support.insert(protocol["times"][0].get<double>());
        EXPECT_NEAR(protocol["frequency"].get<double>(), 1.0 / 3.0, 1e-3);
    }
    EXPECT_EQ(support, (std::set<double>{-1.0, 0.0, 1.0}));
    EXPECT_GE(result["efficiency_lower_bound"].get<double>(), 0.999);
    // M = 30 f f' summed over thirds at -1, 0, 1: the inverse of [30 20; 20 20]
    // on (b0, b2) and 1/20 on b1, by hand.
    const std::vector<double> se = result["precision"]["se"];
    EXPECT_NEAR(se[0], std::sqrt(0.1), 1e-4);
    EXPECT_NEAR(se[1], std::sqrt(0.05), 1e-4);
    EXPECT_NEAR(se[2], std::sqrt(0.15), 1e-4);
    for (const json &protocol : result["exact_design"]["design"]) EXPECT_EQ(protocol["subjects"], 10);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, QuadraticExample,
    testing::Values(QuadraticStart{"greedy", {}},
                    // x = -0.6, -0.3, 0.4: the exchange has to move every point.
                    QuadraticStart{"interior_points", {"--init", "5,8,15", "--freq", "0.2,0.3,0.5"}}),
    [](const testing::TestParamInfo<QuadraticStart> &info) { return std::string(info.param.name); });

void PrintTo(const QuadraticStart &start, std::ostream *os) { *os << start.name; }

TEST(PkExample, FinalDesignMeetsTheEquivalenceCondition) {
    ScratchDirectory scratch;
    const json result =
        run_json(scratch, {pk, "--params", "8", "--samples", "1000", "--results", scratch / "r.txt"});
    ASSERT_GE(result["status"].get<int>(), 0);
    EXPECT_EQ(result["ncand"], 375);
    // Frequencies summing to 1 make the mean variance function p, so the
    // largest is at least p; the bound is p / max d.
    EXPECT_GE(result["max_variance_ratio"].get<double>(), 1.0 - 1e-6);
    EXPECT_GE(result["efficiency_lower_bound"].get<double>(), 0.99);
}

// The last record of a results file: its DET and EFF fields and its protocol
// lines (candidate number, frequency as "%lf").
struct LastRecord {
    int iterations = 0;
    std::string det, eff;
    std::vector<std::pair<int, std::string>> protocols;
};

LastRecord read_last_record(const std::string &text) {
    LastRecord record;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "ITERATION") {
            record.iterations++;
            record.protocols.clear();
        } else if (first == "INITIALISATION" || first == "REFINEMENT") {
            record.protocols.clear();
        } else if (first == "NOMBRE") {
            std::string word;
            while (words >> word) {
                if (word == "DET") words >> record.det;
                if (word == "EFF") words >> record.eff;
            }
        } else if (!first.empty() && first != "RESULTS") {
            std::string frequency, again;
            int candidate;
            words >> frequency >> again >> candidate;
            record.protocols.emplace_back(candidate, frequency);
        }
    }
    return record;
}

std::string printed(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(JsonOutput, AgreesWithItselfAndWithTheResultsFile) {
    ScratchDirectory scratch;
    const std::string results = scratch / "r.txt";
    // A list option before the positional argument takes one list only.
    // The exchange alone: its records are the history.
    const json result = run_json(scratch, {"--init", "5,8,15", quadratic, "--params", "3", "--samples", "30",
                                           "--results", results, "--no-refine"});
    const int p = result["p"], samples = result["samples"];
    ASSERT_GE(result["status"].get<int>(), 0);
    EXPECT_EQ(result["status"], 0);
    EXPECT_FALSE(result["initial_design"]["chosen"].get<bool>());
    EXPECT_EQ(result["initial_design"]["candidates"], json({5, 8, 15}));

    double shares = 0.0;
    for (const json &protocol : result["design"]) {
        const double frequency = protocol["frequency"], ntps = static_cast<double>(protocol["times"].size());
        EXPECT_DOUBLE_EQ(protocol["subjects"].get<double>(), frequency * samples / ntps);
        shares += protocol["share"].get<double>();
    }
    EXPECT_NEAR(shares, 1.0, 1e-12);
    const double det = result["determinant"];
    EXPECT_DOUBLE_EQ(result["det_root"].get<double>(), std::exp(std::log(det) / p));
    EXPECT_DOUBLE_EQ(result["efficiency_lower_bound"].get<double>(), p / result["max_variance"].get<double>());
    EXPECT_EQ(result["fisher"].size(), static_cast<size_t>(p * (p + 1) / 2));

    const LastRecord record = read_last_record(read_file(results));
    EXPECT_EQ(record.iterations, result["iterations"].get<int>());
    // The history: the start, then one record per iteration, the last the
    // results file's.
    const json &history = result["history"];
    ASSERT_EQ(history.size(), static_cast<size_t>(record.iterations + 1));
    EXPECT_EQ(history[0]["iteration"], -1);
    EXPECT_EQ(history.back()["determinant"].get<double>(), det);
    EXPECT_EQ(history.back()["protocols"], result["design"].size());
    EXPECT_EQ(record.det, printed("%e", det));
    EXPECT_EQ(record.eff, printed("%e", result["det_root"].get<double>()));
    // The design comes largest first; the file in the library's order.
    ASSERT_EQ(record.protocols.size(), result["design"].size());
    std::map<int, std::string> in_record, in_json;
    for (size_t i = 0; i < record.protocols.size(); i++) {
        in_record[record.protocols[i].first] = record.protocols[i].second;
        in_json[result["design"][i]["candidate"].get<int>()] =
            printed("%lf", result["design"][i]["frequency"].get<double>());
        if (i > 0) {
            EXPECT_GE(result["design"][i - 1]["subjects"].get<double>(),
                      result["design"][i]["subjects"].get<double>());
        }
    }
    EXPECT_EQ(in_record, in_json);

    // Refined (the default): the results file's last record, titled
    // REFINEMENT, is the design reported, after the exchange's records.
    const json refined = run_json(
        scratch, {"--init", "5,8,15", quadratic, "--params", "3", "--samples", "30", "--results", results});
    const LastRecord last = read_last_record(read_file(results));
    EXPECT_NE(read_file(results).find("REFINEMENT"), std::string::npos);
    EXPECT_EQ(last.iterations, refined["iterations"].get<int>());
    EXPECT_EQ(refined["history"].size(), static_cast<size_t>(last.iterations + 1));
    EXPECT_EQ(last.det, printed("%e", refined["determinant"].get<double>()));
    ASSERT_EQ(last.protocols.size(), refined["design"].size());
    std::set<int> in_file, reported;
    for (size_t i = 0; i < last.protocols.size(); i++) {
        in_file.insert(last.protocols[i].first);
        reported.insert(refined["design"][i]["candidate"].get<int>());
    }
    EXPECT_EQ(in_file, reported);
    EXPECT_EQ(refined["refinement"]["exchange_status"], 0);
    EXPECT_EQ(refined["status_name"], "FEDOROV_OK");
}

// The library's texts are ISO 8859-1 and file names any bytes; JSON is
// UTF-8. A byte outside UTF-8 becomes the ISO 8859-1 character it stands
// for (0xb5: U+00B5, the micro sign, C2 B5 in UTF-8), well-formed UTF-8
// stays as it is, and a control character is escaped.
TEST(JsonOutput, TextsOfAnyBytesBecomeUtf8) {
    ScratchDirectory scratch;
    const json result = run_json(scratch, {quadratic, "-p", "3", "-N", "30", "--results", scratch / "r\xb5.txt",
                                           "--time-unit", "\xb5s\x01", "--param-names", "\xe9,\xce\xb8,\xff"});
    EXPECT_EQ(result["time_unit"], "\xc2\xb5s\x01");
    EXPECT_EQ(result["results_file"], scratch / "r\xc2\xb5.txt");
    EXPECT_EQ(result["precision"]["parameters"], json({"\xc3\xa9", "\xce\xb8", "\xc3\xbf"}));
    const ProgramRun run = fedorov(scratch, {quadratic, "-p", "3", "-N", "30", "--results", scratch / "r.txt",
                                             "--time-unit", "\x01", "--json"});
    EXPECT_NE(run.out.find("\"time_unit\": \"\\u0001\""), std::string::npos) << run.out;
}

// Every section is there or says why it is not: an exact design of 2
// subjects cannot identify 3 parameters.
TEST(TextOutput, SaysWhyTheExactDesignHasNoPrecision) {
    ScratchDirectory scratch;
    const std::vector<std::string> args = {quadratic,        "-p", "3", "-N", "30", "--subjects", "2", "--results",
                                           scratch / "r.txt"};
    const ProgramRun text = fedorov(scratch, args);
    ASSERT_EQ(text.exit_status, 0) << text.err;
    EXPECT_NE(text.out.find("none for the exact design of 2 subjects, which does not identify every parameter"),
              std::string::npos)
        << text.out;
    const json result = run_json(scratch, args);
    EXPECT_TRUE(result["exact_design"]["precision"].is_null());
    EXPECT_TRUE(result["precision"].contains("se"));
}

TEST(CandidateCount, NcandTakesTheFirstCandidatesAndIgnoresWhatFollows) {
    ScratchDirectory scratch;
    // x = -1 .. -0.1 only: the design must stay among them.
    const json first_ten =
        run_json(scratch, {quadratic, "-p", "3", "-N", "30", "-k", "10", "--results", scratch / "r.txt"});
    EXPECT_EQ(first_ten["ncand"], 10);
    for (const json &protocol : first_ten["design"]) EXPECT_LE(protocol["candidate"].get<int>(), 10);
    // The partial third candidate lies beyond the two asked for.
    const json two = run_json(
        scratch, {test_data("truncated.txt"), "-p", "2", "-N", "30", "-k", "2", "--results", scratch / "r.txt"});
    EXPECT_EQ(two["ncand"], 2);
    EXPECT_GE(two["status"].get<int>(), 0);
}

TEST(TextOutput, PrintsTheStartTheTableAndTheCertificate) {
    ScratchDirectory scratch;
    const ProgramRun run = fedorov(scratch, {quadratic, "-p", "3", "-N", "30", "--results", scratch / "r.txt"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    for (const char *expected :
         {"Initial design: greedy choice: candidates ", "candidate    frequency",
          "Final design: 3 protocols, 30 subjects, 30 samples", "frequency: the protocol's share of the N samples",
          "Determinant of the Fisher matrix:", "det^(1/p), the results file's EFF:",
          "Largest variance function / p:", "D-efficiency, at least p / max d:    1.0000",
          "Exact design: 30 subjects by efficient rounding", "Predicted precision"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    // One table row per protocol: the sampling time closes the row.
    for (const char *row : {" -1\n", " 0\n", " 1\n"}) EXPECT_NE(run.out.find(row), std::string::npos) << row;
}

ProgramRun shell(const ScratchDirectory &scratch, const std::string &command) {
    return cli_test::run_shell(command, scratch / "stderr");
}

// Without --results the file goes to the current directory, named after the
// candidate file (stdin.results.txt for standard input), never beside the
// input, which may sit in a source tree.
TEST(ResultsFile, DefaultsToTheCurrentDirectory) {
    ScratchDirectory scratch;
    std::filesystem::create_directories(scratch / "data");
    std::filesystem::create_directories(scratch / "work");
    const std::string candidates = scratch / "data/quadratic.txt";
    std::filesystem::copy_file(quadratic, candidates);
    const std::string program = cli_test::quoted(FEDOROV_CLI_PATH);
    const std::string in_work = "cd " + cli_test::quoted(scratch / "work") + " && " + program;
    const ProgramRun named = shell(scratch, in_work + " ../data/quadratic.txt -p 3 -N 30");
    ASSERT_EQ(named.exit_status, 0) << named.err;
    EXPECT_NE(named.out.find("Results file:   quadratic.txt.results.txt\n"), std::string::npos) << named.out;
    const std::string results = read_file(scratch / "work/quadratic.txt.results.txt");
    EXPECT_EQ(results.rfind("RESULTS FROM FILE quadratic.txt.results.txt\n", 0), 0u) << results;
    const ProgramRun piped = shell(scratch, in_work + " - -p 3 -N 30 < ../data/quadratic.txt");
    ASSERT_EQ(piped.exit_status, 0) << piped.err;
    const std::string from_stdin = read_file(scratch / "work/stdin.results.txt");
    EXPECT_EQ(from_stdin.rfind("RESULTS FROM FILE stdin.results.txt\n", 0), 0u) << from_stdin;
    EXPECT_EQ(from_stdin.substr(from_stdin.find('\n')), results.substr(results.find('\n')));
    // The candidate file alone in its directory, untouched.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "data"), {}), 1);
    EXPECT_EQ(read_file(candidates), read_file(quadratic));
}

// A criterion other than D through the program: quadratic regression on the
// example's 21 points, N = 30 samples of one time each, so M = 30 M_1. A with
// W = I puts 1/4, 1/2, 1/4 on -1, 0, 1, where tr M_1^-1 = 8 (hand
// calculation: 1/(a(1 - 2a)) at a = 1/4), so tr M^-1 = 8/30; Ds for x^2 has
// the Chebyshev design of degree 2, the same weights, and C = 30/4.
TEST(ProgramCriteria, NamesTheCriterionItsValueAndItsBound) {
    ScratchDirectory scratch;
    const json a =
        run_json(scratch, {quadratic, "-p", "3", "-N", "30", "--criterion", "a", "--results", scratch / "r.txt"});
    ASSERT_TRUE(a.contains("criterion")) << a.dump();
    EXPECT_EQ(a["criterion"]["name"], "A");
    EXPECT_NEAR(a["criterion"]["value"].get<double>(), -8.0 / 30.0, 1e-12);
    EXPECT_NEAR(a["criterion"]["bound"].get<double>(), 8.0 / 30.0, 1e-12);
    EXPECT_NEAR(a["criterion"]["efficiency_lower_bound"].get<double>(), 1.0, 1e-6);
    ASSERT_EQ(a["design"].size(), 3u);
    for (const json &protocol : a["design"])
        EXPECT_NEAR(protocol["frequency"].get<double>(), protocol["times"][0] == 0.0 ? 0.5 : 0.25, 1e-8);

    const ProgramRun ds = fedorov(scratch, {quadratic, "-p", "3", "-N", "30", "--criterion", "ds", "--param-names",
                                            "b0,b1,b2", "--interest", "b2", "--results", scratch / "r.txt"});
    ASSERT_EQ(ds.exit_status, 0) << ds.err;
    EXPECT_NE(ds.out.find("Criterion:      Ds for b2 (1 of 3 parameters; the others a nuisance)\n"),
              std::string::npos)
        << ds.out;
    EXPECT_NE(ds.out.find(std::string("Ds-criterion value (log det of the interest information): ") +
                          formatted_log(30.0 / 4.0)),
              std::string::npos)
        << ds.out;
    EXPECT_NE(ds.out.find("Ds-efficiency, at least bound / max d: 1.00000000\n"), std::string::npos) << ds.out;
    // D's report has no criterion of its own.
    const json d = run_json(scratch, {quadratic, "-p", "3", "-N", "30", "--results", scratch / "r.txt"});
    EXPECT_FALSE(d.contains("criterion"));
}

struct BadInvocation {
    const char *name;
    std::vector<std::string> args;  // "{quad}" is the quadratic example, "{dir}" the scratch directory
    int exit_status;
    std::string message;
};

void PrintTo(const BadInvocation &bad, std::ostream *os) { *os << bad.name; }

class BadInvocations : public testing::TestWithParam<BadInvocation> {};

TEST_P(BadInvocations, ExitWithTheirStatusAndMessage) {
    ScratchDirectory scratch;
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        if (a == "{quad}") a = quadratic;
        if (a.rfind("{dir}", 0) == 0) a = scratch.path().string() + a.substr(5);
        if (a.rfind("{data}", 0) == 0) a = test_data(a.substr(6));
        args.push_back(a);
    }
    // Never the default results file, which would land beside the examples.
    bool has_results = false;
    for (const std::string &a : args) has_results = has_results || a == "--results";
    if (!has_results) args.insert(args.end(), {"--results", scratch / "r.txt"});
    // A copy of the quadratic example that a test may name as it likes.
    std::filesystem::copy_file(quadratic, scratch / "c.svg");
    const ProgramRun run = fedorov(scratch, args);
    std::string message = GetParam().message;
    if (message.find("{dir}") != std::string::npos)
        message.replace(message.find("{dir}"), 5, scratch.path().string());
    EXPECT_EQ(run.exit_status, GetParam().exit_status) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    if (GetParam().exit_status == 2) {
        EXPECT_NE(run.err.find("Usage: fedorov"), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out.find("Final design"), std::string::npos);
}

const BadInvocation bad_invocations[] = {
    // Bad arguments: 2, with the usage.
    {"no_arguments", {}, 2, "CANDIDATES is required"},
    {"no_params", {"{quad}", "-N", "30"}, 2, "--params is required"},
    {"no_samples",
     {"{quad}", "-p", "3"},
     2,
     "give the study's size: --samples N, --subjects n or, with a cost, --budget B"},
    {"zero_params", {"{quad}", "-p", "0", "-N", "30"}, 2, "--params"},
    {"negative_samples", {"{quad}", "-p", "3", "-N", "-5"}, 2, "--samples"},
    {"unknown_option", {"{quad}", "-p", "3", "-N", "30", "--bogus"}, 2, "--bogus"},
    {"freq_without_init", {"{quad}", "-p", "3", "-N", "30", "--freq", "1"}, 2, "--freq requires --init"},
    {"init_not_a_number", {"{quad}", "-p", "3", "-N", "30", "--init", "1,x"}, 2, "--init"},
    {"init_out_of_range", {"{quad}", "-p", "3", "-N", "30", "--init", "1,22"}, 2, "candidate 22 is outside 1..21"},
    {"init_zero", {"{quad}", "-p", "3", "-N", "30", "--init", "0,5"}, 2, "candidate 0 is outside 1..21"},
    {"init_beyond_ncand", {"{quad}", "-p", "3", "-N", "30", "-k", "10", "--init", "11"}, 2, "outside 1..10"},
    {"init_twice", {"{quad}", "-p", "3", "-N", "30", "--init", "4,4"}, 2, "lists candidate 4 twice"},
    {"init_too_long", {"{quad}", "-p", "3", "-N", "30", "--init", "1,2,3,4,5,6,7"}, 2, "at most p(p+1)/2 = 6"},
    {"freq_count", {"{quad}", "-p", "3", "-N", "30", "--init", "1,2", "--freq", "1"}, 2, "1 frequency for 2"},
    {"freq_sum", {"{quad}", "-p", "3", "-N", "30", "--init", "1,2", "--freq", "0.5,0.6"}, 2, "sum to 1.1"},
    {"freq_negative", {"{quad}", "-p", "3", "-N", "30", "--init", "1,2", "--freq", "1.5,-0.5"}, 2, "non-negative"},
    // A value that is not a number is named as such, not as a negative one.
    {"freq_nan", {"{quad}", "-p", "3", "-N", "30", "--init", "1,2", "--freq", "nan,0.5"}, 2, "must be finite"},
    // An empty item of a list is refused, not skipped.
    {"init_empty_item",
     {"{quad}", "-p", "3", "-N", "30", "--init", "1,,2"},
     2,
     "--init \"1,,2\": item 2 is empty"},
    {"init_trailing_comma", {"{quad}", "-p", "3", "-N", "30", "--init", "1,2,"}, 2, "item 3 is empty"},
    {"param_names_empty_item",
     {"{quad}", "-p", "3", "-N", "30", "--param-names", "a,,c"},
     2,
     "--param-names \"a,,c\": item 2 is empty"},
    // The criteria: what each needs, and what belongs to another.
    {"criterion_unknown", {"{quad}", "-p", "3", "-N", "30", "--criterion", "e"}, 2, "--criterion: e not in"},
    {"ds_without_interest",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ds"},
     2,
     "--criterion ds needs --interest"},
    {"interest_without_ds",
     {"{quad}", "-p", "3", "-N", "30", "--interest", "1"},
     2,
     "--interest is for --criterion ds (the criterion is d)"},
    {"interest_unknown_name",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ds", "--param-names", "a,b,c", "--interest", "b,x"},
     2,
     "--interest: \"x\" is neither a parameter name nor a number from 1 to 3"},
    {"interest_out_of_range",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ds", "--interest", "4"},
     2,
     "--interest: \"4\" is neither a parameter name (give --param-names) nor a number from 1 to 3"},
    {"interest_repeated",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ds", "--param-names", "a,b,c", "--interest", "c,3"},
     2,
     "--interest lists parameter 3 twice"},
    {"interest_empty_item",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ds", "--interest", "1,"},
     2,
     "item 2 is empty"},
    {"a_weights_count",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "a", "--a-weights", "1,2"},
     2,
     "--a-weights lists 2 weights for p = 3"},
    {"a_weights_negative",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "a", "--a-weights", "1,-2,1"},
     2,
     "--a-weights: \"-2\" is not a finite number, 0 or more"},
    {"a_weights_zero",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "a", "--a-weights", "0,0,0"},
     2,
     "the weight matrix W of A) is 0"},
    {"ed_without_scenarios",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed"},
     2,
     "--criterion ed needs --scenarios"},
    {"scenarios_without_ed",
     {"{quad}", "-p", "3", "-N", "30", "--scenarios", "{quad}"},
     2,
     "--scenarios is for --criterion ed"},
    {"scenario_weights_count",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed", "--scenarios", "{quad}", "--scenario-weights",
      "0.5,0.5"},
     2,
     "--scenario-weights lists 2 weights for 1 scenario files"},
    {"scenario_weights_negative",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed", "--scenarios", "{quad}", "{quad}",
      "--scenario-weights", "1.5,-0.5"},
     2,
     "--scenario-weights: \"-0.5\" is not a positive finite number"},
    {"scenario_weights_sum",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed", "--scenarios", "{quad}", "{quad}",
      "--scenario-weights", "0.5,0.4"},
     2,
     "--scenario-weights sum to 0.9; they must sum to 1"},
    {"scenario_fewer_candidates",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed", "--scenarios", "{data}quadratic_first_20.txt"},
     2,
     "quadratic_first_20.txt holds 20 candidates"},
    {"scenario_reordered",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed", "--scenarios", "{quad}",
      "{data}quadratic_4_and_5_swapped.txt"},
     2,
     "quadratic_4_and_5_swapped.txt, candidate 4: its sampling times differ"},
    {"scenario_missing",
     {"{quad}", "-p", "3", "-N", "30", "--criterion", "ed", "--scenarios", "{dir}/none.txt"},
     3,
     "does not exist"},
    // An empty file name is refused, not taken for the default.
    {"results_empty", {"{quad}", "-p", "3", "-N", "30", "--results", ""}, 2, "--results needs a file name"},
    {"plot_empty", {"{quad}", "-p", "3", "-N", "30", "--plot", ""}, 2, "--plot needs a file name"},
    // The tolerance: every value that is not a finite number, 0 or more, the same way.
    {"tolerance_nan",
     {"{quad}", "-p", "3", "-N", "30", "--refine", "--tolerance", "nan"},
     2,
     "--tolerance must be a finite number, 0 or more; got nan"},
    {"tolerance_inf",
     {"{quad}", "-p", "3", "-N", "30", "--refine", "--tolerance", "inf"},
     2,
     "--tolerance must be a finite number, 0 or more; got inf"},
    {"tolerance_negative",
     {"{quad}", "-p", "3", "-N", "30", "--refine", "--tolerance", "-1"},
     2,
     "--tolerance must be a finite number, 0 or more; got -1"},
    // Bad files: 3, with the reader's message naming the file, candidate and line.
    {"ncand_too_large",
     {"{quad}", "-p", "3", "-N", "30", "-k", "22"},
     3,
     "candidate 22, line 85: expected the label (an integer), found end of file"},
    {"results_is_candidates",
     {"{quad}", "-p", "3", "-N", "30", "--results", "{quad}"},
     2,
     "is the candidate file"},
    // The files written may be neither the candidate file nor each other.
    {"plot_is_candidates",
     {"{dir}/c.svg", "-p", "3", "-N", "30", "--plot", "{dir}/c.svg"},
     2,
     "the plot {dir}/c.svg is the candidate file"},
    {"plot_is_results",
     {"{quad}", "-p", "3", "-N", "30", "--results", "{dir}/same.svg", "--plot", "{dir}/same.svg"},
     2,
     "the plot {dir}/same.svg is the results file"},
    {"plot_is_results_by_another_path",
     {"{quad}", "-p", "3", "-N", "30", "--results", "{dir}/same.svg", "--plot", "{dir}/./same.svg"},
     2,
     "is the results file"},
    {"plot_extension",
     {"{quad}", "-p", "3", "-N", "30", "--plot", "{dir}/v.jpg"},
     2,
     "must end in .svg, .png or .pdf"},
    {"param_values_count",
     {"{quad}", "-p", "3", "-N", "30", "--param-values", "1,2"},
     2,
     "--param-values lists 2 values for p = 3"},
    {"param_values_not_finite", {"{quad}", "-p", "3", "-N", "30", "--param-values", "1,inf,2"}, 2, "finite"},
    {"param_names_count",
     {"{quad}", "-p", "3", "-N", "30", "--param-names", "a"},
     2,
     "--param-names lists 1 name for p = 3"},
    {"zero_subjects", {"{quad}", "-p", "3", "-N", "30", "--subjects", "0"}, 2, "--subjects"},
    {"missing_file", {"{dir}/none.txt", "-p", "3", "-N", "30"}, 3, "none.txt] does not exist"},
    {"directory", {"{dir}", "-p", "3", "-N", "30"}, 3, "found a read error (Is a directory)"},
    {"empty_file",
     {"{data}empty.txt", "-p", "2", "-N", "30"},
     3,
     "empty.txt], candidate 1, line 1: expected the label (an integer), found end of file"},
    {"trailing_partial",
     {"{data}truncated.txt", "-p", "2", "-N", "30"},
     3,
     "truncated.txt], candidate 3, line 7: expected the 2 x 2 matrix after 2 sampling times, found 9 bytes left, "
     "too few for it; is the file cut short, or is p (2) larger than the order of its matrices?"},
    {"bad_number",
     {"{data}bad_number.txt", "-p", "2", "-N", "30"},
     3,
     "bad_number.txt], candidate 2, line 6: expected a matrix entry (row 2, column 2), found \"abc\""},
    // No Fisher information matrix is negative definite (-I, -2I).
    {"negative_definite",
     {"{data}negative_definite.txt", "-p", "2", "-N", "10", "--init", "1"},
     3,
     "negative_definite.txt], candidate 1: the matrix is not positive semi-definite"},
    {"bad_label",
     {"{data}bad_label.txt", "-p", "2", "-N", "30"},
     3,
     "candidate 1, line 1: expected the label (an integer), found \"1.5\""},
    {"zero_ntps",
     {"{data}zero_ntps.txt", "-p", "2", "-N", "30"},
     3,
     "expected the number of sampling times (at least 1), found \"0\""},
    // The quadratic file read with p = 4: the second label falls on a matrix entry.
    {"wrong_params",
     {"{quad}", "-p", "4", "-N", "30"},
     3,
     "candidate 2, line 7: expected the label (an integer), found \"0.81000000000000005\"; a number out of step "
     "with the candidates: is p (4) the order of the file's matrices?"},
    {"too_small_params",
     {"{quad}", "-p", "2", "-N", "30"},
     3,
     "candidate 2, line 3: expected the number of sampling times (at least 1), found \"-1\"; a number out of step "
     "with the candidates: is p (2) the order of the file's matrices?"},
    {"results_not_writable",
     {"{quad}", "-p", "3", "-N", "30", "--results", "{dir}/no/such/dir/r.txt"},
     3,
     "cannot write the results file"},
    // A full disk at the results file's first line is a file that cannot
    // be written, as an unwritable one is.
    {"results_on_a_full_disk",
     {"{quad}", "-p", "3", "-N", "30", "--results", "/dev/full"},
     3,
     "Cannot write results file [/dev/full]: No space left on device"},
    {"plot_not_writable",
     {"{quad}", "-p", "3", "-N", "30", "--plot", "{dir}/no/such/dir/v.svg"},
     3,
     "cannot write the plot"},
    // No non-singular start: 4.
    {"no_information",
     {"{data}no_information.txt", "-p", "2", "-N", "30"},
     4,
     "no candidate carries information on parameter 2"},
    // The library's failure: 1. x = 0 alone leaves two rows of zeros.
    {"singular_start", {"{quad}", "-p", "3", "-N", "30", "--init", "11"}, 1, "failed with status -10"},
};

INSTANTIATE_TEST_SUITE_P(Table, BadInvocations, testing::ValuesIn(bad_invocations),
                         [](const testing::TestParamInfo<BadInvocation> &info) {
                             return std::string(info.param.name);
                         });

TEST(FailedOptimisation, JsonCarriesTheStatus) {
    ScratchDirectory scratch;
    const ProgramRun run = fedorov(
        scratch, {quadratic, "-p", "3", "-N", "30", "--init", "11", "--json", "--results", scratch / "r.txt"});
    EXPECT_EQ(run.exit_status, 1);
    const json result = json::parse(run.out);
    EXPECT_EQ(result["status"], -10);
    EXPECT_TRUE(result.contains("error"));
    EXPECT_FALSE(result.contains("design"));
}

TEST(HelpAndVersion, DescribeEveryOptionAndTheVersion) {
    ScratchDirectory scratch;
    const ProgramRun help = fedorov(scratch, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    for (const char *option : {"CANDIDATES",  "--params",     "--samples",  "--ncand",        "--init",
                               "--freq",      "--results",    "--json",     "--version",      "Exit status",
                               "greedily",    ".results.txt", "--subjects", "--param-values", "--param-names",
                               "--time-unit", "--plot",       "--threads",  "--refine",       "--tolerance"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProgramRun version = fedorov(scratch, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("fedorov ") + FEDOROV_VERSION + "\n");
}

// The PK example with its parameter values: the precision and the exact
// design, each against what the JSON's own matrices imply.
TEST(PkExample, ExactDesignAndPredictedPrecision) {
    ScratchDirectory scratch;
    const json result = run_json(scratch, {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt",
                                           "--param-values", "1.5,2,20,0.25,0.09,0.04,0.1,0.1", "--param-names",
                                           "ka,CL,V,omega2_ka,omega2_CL,omega2_V,sigma_add,sigma_prop"});
    ASSERT_GE(result["status"].get<int>(), 0);
    // Both protocols take 4 samples: 1200 / 4 subjects in all.
    EXPECT_NEAR(result["subjects_total"].get<double>(), 300.0, 1e-9);
    const json &exact = result["exact_design"];
    EXPECT_EQ(exact["subjects"], 300);
    EXPECT_EQ(exact["samples"], 1200);
    int subjects = 0;
    for (const json &protocol : exact["design"]) subjects += protocol["subjects"].get<int>();
    EXPECT_EQ(subjects, 300);
    EXPECT_NEAR(exact["efficiency"].get<double>(), 1.0, 1e-4);

    const json &precision = result["precision"];
    EXPECT_EQ(precision["parameters"][0], "ka");
    const std::vector<double> values = precision["values"], se = precision["se"], rse = precision["rse_percent"];
    const std::vector<double> cov = precision["covariance"], fisher = result["fisher"];
    ASSERT_EQ(se.size(), 8u);
    // covariance times the Fisher matrix is the identity.
    auto at = [](const std::vector<double> &packed, int i, int j) {
        return i >= j ? packed[i * (i + 1) / 2 + j] : packed[j * (j + 1) / 2 + i];
    };
    for (int i = 0; i < 8; i++) {
        EXPECT_DOUBLE_EQ(se[i], std::sqrt(at(cov, i, i)));
        EXPECT_DOUBLE_EQ(rse[i], 100.0 * se[i] / values[i]);
        for (int j = 0; j < 8; j++) {
            double product = 0.0;
            for (int k = 0; k < 8; k++) product += at(cov, i, k) * at(fisher, k, j);
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-8) << i << ", " << j;
        }
    }
    EXPECT_TRUE(exact["precision"].contains("se"));

    const json more =
        run_json(scratch, {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt", "--subjects", "301"});
    EXPECT_EQ(more["exact_design"]["subjects"], 301);
    EXPECT_FALSE(more["precision"].contains("rse_percent"));
}

TEST(TextOutput, WordsForOneAndTheTimeUnit) {
    ScratchDirectory scratch;
    const ProgramRun run =
        fedorov(scratch, {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt", "--time-unit", "h",
                          "--param-values", "1.5,2,20,0.25,0.09,0.04,0.1,0.1"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    for (const char *expected : {"(375 candidates, p = 8)\nStudy size:     N = 1200 samples\n",
                                 "greedy choice: candidate 239 with frequency 1\n",
                                 "Final design: 2 protocols, 300 subjects, 1200 samples",
                                 "subjects  sampling times (h)\n", "RSE %", "theta1"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    const ProgramRun at_start =
        fedorov(scratch, {quadratic, "-p", "3", "-N", "30", "--init", "1,11,21", "--results", scratch / "r.txt"});
    EXPECT_NE(at_start.out.find("Status:         0 (success), 0 iterations"), std::string::npos) << at_start.out;
}

// The program built without cairo: the test build's second program when the
// first has cairo, else the first.
#ifdef FEDOROV_CLI_WITHOUT_CAIRO_PATH
const std::string without_cairo = FEDOROV_CLI_WITHOUT_CAIRO_PATH;
#else
const std::string without_cairo = FEDOROV_CLI_PATH;
#endif
const bool cairo_build = FEDOROV_CLI_HAS_CAIRO != 0;

std::string lower_extension(const std::string &file) {
    std::string extension = file.substr(file.rfind('.') + 1);
    for (char &ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return extension;
}

struct PlotCase {
    const char *name;
    std::string candidates;
    std::vector<std::string> args;
    std::string file;
    std::vector<std::string> texts;  // in the SVG's text elements
};

void PrintTo(const PlotCase &c, std::ostream *os) { *os << c.name; }

class Plot : public testing::TestWithParam<PlotCase> {};

// The file is what its extension says: the signature and the structure's
// ends of each format; an SVG renders (rsvg-convert parses it strictly) at
// the picture's size and carries the title and the design's labels.
TEST_P(Plot, WritesAValidFileOfItsFormat) {
    ScratchDirectory scratch;
    const PlotCase &c = GetParam();
    const std::string extension = lower_extension(c.file);
    if (extension != "svg" && !cairo_build) GTEST_SKIP() << "PNG and PDF need the build with cairo";
    std::vector<std::string> args = {c.candidates, "--results", scratch / "r.txt", "--plot", scratch / c.file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = fedorov(scratch, args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string data = read_file(scratch / c.file);
    ASSERT_GT(data.size(), 100u);
    if (extension == "png") {
        EXPECT_EQ(data.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        EXPECT_EQ(data.compare(12, 4, "IHDR"), 0);
        // Width and height, big-endian: twice 800 x 500.
        EXPECT_EQ(data.compare(16, 8, std::string("\0\0\x06\x40\0\0\x03\xe8", 8)), 0);
        EXPECT_EQ(data.compare(data.size() - 8, 4, "IEND"), 0);
    } else if (extension == "pdf") {
        EXPECT_EQ(data.compare(0, 5, "%PDF-"), 0);
        EXPECT_NE(data.find("%%EOF", data.size() - 16), std::string::npos);
    } else {
        EXPECT_EQ(data.compare(0, 5, "<?xml"), 0);
        EXPECT_NE(data.find("<svg"), std::string::npos);
        EXPECT_NE(data.find("</svg>", data.size() - 16), std::string::npos);
        for (const std::string &text : c.texts)
            EXPECT_NE(data.find(">" + text + "</text>"), std::string::npos) << text;
        if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert not found";
        const ProgramRun render = shell(scratch, "rsvg-convert -o " + cli_test::quoted(scratch / "r.png") + " " +
                                                     cli_test::quoted(scratch / c.file));
        ASSERT_EQ(render.exit_status, 0) << render.err;
        const std::string png = read_file(scratch / "r.png");
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.compare(16, 8, std::string("\0\0\x03\x20\0\0\x01\xf4", 8)), 0);  // 800 x 500
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Plot,
    testing::Values(
        // Over the sampling time, one label per protocol.
        PlotCase{
            "quadratic_svg",
            quadratic,
            {"-p", "3", "-N", "30"},
            "v.svg",
            {"D-efficiency \u2265 1.00000   (max d / p = 1.00000)", "-1", "0", "1", "sampling time", "p = 3"}},
        // Sorted by the variance function, the protocols by their times in a
        // column.
        PlotCase{"pk_svg",
                 pk,
                 {"-p", "8", "-N", "1200"},
                 "pk.svg",
                 {"0.25 2 4 24", "0.25 4 24 48", "candidate protocols, by decreasing variance function", "p = 8"}},
        // The time unit, from the command line, escaped.
        PlotCase{"quadratic_svg_time_unit",
                 quadratic,
                 {"-p", "3", "-N", "30", "--time-unit", "h & \"min\""},
                 "v.svg",
                 {"sampling time (h &amp; &quot;min&quot;)"}},
        PlotCase{"quadratic_pdf", quadratic, {"-p", "3", "-N", "30"}, "v.pdf", {}},
        PlotCase{"quadratic_png_upper_case", quadratic, {"-p", "3", "-N", "30"}, "v.PNG", {}},
        PlotCase{"pk_png", pk, {"-p", "8", "-N", "1200", "--time-unit", "h"}, "pk.png", {}}),
    [](const testing::TestParamInfo<PlotCase> &info) { return std::string(info.param.name); });

// More candidates than device columns: the curve is thinned to each
// column's extremes, and the file stays small.
TEST(PlotOfManyCandidates, ThinsTheCurveToTheColumns) {
    ScratchDirectory scratch;
    std::string text;
    const int points = 20001;
    for (int k = 0; k < points; k++) {
        const double x = -1.0 + 2.0 * k / (points - 1), f[3] = {1.0, x, x * x};
        text += std::to_string(k + 1) + " 1 " + printed("%.17g", x) + "\n";
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) text += printed("%.17g ", f[i] * f[j]);
        text += "\n";
    }
    cli_test::write_file(scratch / "many.txt", text);
    const ProgramRun run = fedorov(scratch, {scratch / "many.txt", "-p", "3", "-N", "30", "--results",
                                             scratch / "r.txt", "--plot", scratch / "v.svg"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string svg = read_file(scratch / "v.svg");
    EXPECT_EQ(svg.compare(0, 5, "<?xml"), 0);
    EXPECT_NE(svg.find("</svg>", svg.size() - 16), std::string::npos);
    // At most four points for each of the 698 columns, about 20 bytes each.
    EXPECT_LT(svg.size(), 200000u);
}

// The build without cairo writes the same SVG, and turns PNG and PDF away
// before any work: no results file, nothing on stdout.
TEST(PlotWithoutCairo, WritesTheSameSvgAndRefusesPngAndPdf) {
    ScratchDirectory scratch;
    const ProgramRun svg = cli_test::run_program(
        without_cairo, {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt", "--plot", scratch / "a.svg"},
        scratch / "stderr");
    ASSERT_EQ(svg.exit_status, 0) << svg.err;
    const ProgramRun reference = fedorov(
        scratch, {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt", "--plot", scratch / "b.svg"});
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    EXPECT_EQ(read_file(scratch / "a.svg"), read_file(scratch / "b.svg"));
    for (const char *file : {"v.png", "v.PDF"}) {
        const ProgramRun run = cli_test::run_program(
            without_cairo,
            {quadratic, "-p", "3", "-N", "30", "--results", scratch / "none.txt", "--plot", scratch / file},
            scratch / "stderr");
        EXPECT_EQ(run.exit_status, 2) << file;
        EXPECT_NE(run.err.find("pictures need the fedorov program built with cairo"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(scratch / "none.txt"));
        EXPECT_FALSE(std::filesystem::exists(scratch / file));
    }
}

// A picture that cannot be written whole (here beyond a file size limit of
// 512 bytes: the results go to /dev/null, which has none) fails the program
// with the system's reason, and no cut file is left.
TEST(PlotWriteFailure, FailsWithTheReasonAndLeavesNoCutFile) {
    ScratchDirectory scratch;
    for (const char *file : {"v.svg", "v.png", "v.pdf"}) {
        if (lower_extension(file) != "svg" && !cairo_build) continue;
        const ProgramRun run =
            shell(scratch, "ulimit -f 1 && " + cli_test::quoted(FEDOROV_CLI_PATH) + " " + cli_test::quoted(pk) +
                               " -p 8 -N 1200 --results /dev/null --plot " + cli_test::quoted(scratch / file));
        EXPECT_EQ(run.exit_status, 3) << file << ": " << run.err;
        EXPECT_NE(run.err.find("cannot write the plot " + (scratch / file) + ": File too large"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch / file)) << file;
    }
}

// A disk that fills up while a picture is written (a 16 KB tmpfs: the pk
// example's pictures are 35 to 78 KB) fails the program with the system's
// reason and leaves no cut file; a PDF was left cut with status 0, its last
// writes unchecked.
TEST(PlotWriteFailure, AFullDiskFailsEveryFormat) {
    ScratchDirectory scratch;
    const std::string disk = scratch / "disk";
    std::filesystem::create_directories(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
        const char *ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "a tiny tmpfs is needed under CI=true: run as root";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    for (const char *file : {"v.svg", "v.png", "v.pdf"}) {
        if (lower_extension(file) != "svg" && !cairo_build) continue;
        const std::string plot = disk + "/" + file;
        const ProgramRun run =
            fedorov(scratch, {pk, "-p", "8", "-N", "1200", "--results", "/dev/null", "--plot", plot});
        EXPECT_EQ(run.exit_status, 3) << file << ": " << run.err;
        EXPECT_NE(run.err.find("cannot write the plot " + plot + ": No space left on device"), std::string::npos)
            << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(disk)) << file;
    }
}

// A pipe can be read only once: the design from one equals the file's.
TEST(ProgramInput, ReadOnceFromAPipeOrStandardInput) {
    ScratchDirectory scratch;
    const std::string program = cli_test::quoted(FEDOROV_CLI_PATH), file = cli_test::quoted(pk);
    const std::string args = " -p 8 -N 1200 --json --results " + cli_test::quoted(scratch / "r.txt");
    const ProgramRun from_file = shell(scratch, program + " " + file + args);
    const ProgramRun from_pipe = shell(scratch, "cat " + file + " | " + program + " -" + args);
    const ProgramRun from_stdin = shell(scratch, program + " -" + args + " < " + file);
    ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
    ASSERT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
    ASSERT_EQ(from_stdin.exit_status, 0) << from_stdin.err;
    const json a = json::parse(from_file.out), b = json::parse(from_pipe.out), c = json::parse(from_stdin.out);
    EXPECT_EQ(a["design"], b["design"]);
    EXPECT_EQ(a["design"], c["design"]);
    EXPECT_EQ(b["candidates_file"], "-");
}

// The system calls on the candidate file: one open, and its bytes read once
// in all (whatever the reader's threads).
TEST(ProgramInput, OpenedAndReadOnce) {
    ScratchDirectory scratch;
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
    const std::string candidates = scratch / "pk.txt";
    std::filesystem::copy_file(pk, candidates);
    // One log per thread (-ff), so that no call is split across lines, with
    // times (-ttt) to put the threads' calls in one order.
    const std::string log = scratch / "strace";
    // LeakSanitizer cannot run under a tracer.
    const ProgramRun run = shell(scratch,
                                 "ASAN_OPTIONS=detect_leaks=0 strace -f -ff -ttt -qq -e "
                                 "trace=openat,read,pread64,close -e signal=none -o " +
                                     cli_test::quoted(log) + " " + cli_test::quoted(FEDOROV_CLI_PATH) + " " +
                                     cli_test::quoted(candidates) + " -p 8 -N 1200 --threads 4 --results " +
                                     cli_test::quoted(scratch / "r.txt"));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    struct Call {
        double time;
        std::string text;
    };
    std::vector<Call> calls;
    for (const auto &entry : std::filesystem::directory_iterator(scratch.path())) {
        if (entry.path().filename().string().rfind("strace.", 0) != 0) continue;
        std::istringstream lines(read_file(entry.path()));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t space = line.find(' ');
            if (space != std::string::npos)
                calls.push_back({std::stod(line.substr(0, space)), line.substr(space + 1)});
        }
    }
    std::stable_sort(calls.begin(), calls.end(), [](const Call &x, const Call &y) { return x.time < y.time; });
    // The bytes read on the file's descriptor while it is open.
    std::string fd;
    int opens = 0;
    long long bytes = 0;
    auto result = [](const std::string &text) { return text.substr(text.rfind("= ") + 2); };
    for (const Call &call : calls) {
        const std::string &text = call.text;
        if (text.rfind("openat(", 0) == 0 && text.find("\"" + candidates + "\"") != std::string::npos) {
            opens++;
            fd = result(text);
        } else if (!fd.empty() && text.rfind("close(" + fd + ")", 0) == 0) {
            fd.clear();
        } else if (!fd.empty() &&
                   (text.rfind("read(" + fd + ",", 0) == 0 || text.rfind("pread64(" + fd + ",", 0) == 0)) {
            bytes += std::stoll(result(text));
        }
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(bytes, static_cast<long long>(std::filesystem::file_size(candidates)));
}

// The files a run writes are none of the files it reads or writes
// otherwise: the candidate file given as standard input, the file that
// standard output is redirected to.
TEST(OutputFiles, NeverStandardInputsOrOutputsFile) {
    ScratchDirectory scratch;
    const std::string program = cli_test::quoted(FEDOROV_CLI_PATH), candidates = scratch / "c.txt";
    std::filesystem::copy_file(quadratic, candidates);
    const std::string original = read_file(candidates);
    const ProgramRun stdin_results = shell(scratch, program + " - -p 3 -N 30 -r " + cli_test::quoted(candidates) +
                                                        " < " + cli_test::quoted(candidates));
    EXPECT_EQ(stdin_results.exit_status, 2) << stdin_results.err;
    EXPECT_NE(stdin_results.err.find("is the candidate file (standard input)"), std::string::npos)
        << stdin_results.err;
    EXPECT_EQ(read_file(candidates), original);
    const std::string out = cli_test::quoted(scratch / "out.svg");
    for (const std::string &option : {std::string("-r /dev/stdout"), "-r " + out, "--plot " + out}) {
        const ProgramRun to_stdout =
            shell(scratch, program + " " + cli_test::quoted(candidates) + " -p 3 -N 30 " + option + " > " + out);
        EXPECT_EQ(to_stdout.exit_status, 2) << option << ": " << to_stdout.err;
        EXPECT_NE(to_stdout.err.find("is the file standard output is written to"), std::string::npos)
            << to_stdout.err;
    }
}

// A run that fails before its first record leaves the results file as it
// was: not created, or with its earlier content.
TEST(OutputFiles, AFailedReadLeavesTheResultsFileAsItWas) {
    ScratchDirectory scratch;
    for (const std::string &candidates : {scratch / "none.txt", test_data("bad_number.txt")}) {
        const ProgramRun run =
            fedorov(scratch, {candidates, "-p", "2", "-N", "30", "--results", scratch / "new.txt"});
        EXPECT_EQ(run.exit_status, 3) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch / "new.txt")) << candidates;
        cli_test::write_file(scratch / "old.txt", "an earlier run's records\n");
        fedorov(scratch, {candidates, "-p", "2", "-N", "30", "--results", scratch / "old.txt"});
        EXPECT_EQ(read_file(scratch / "old.txt"), "an earlier run's records\n");
    }
}

// Every write is checked: a full disk or the file-size limit ends the run
// with a message and status 3, never with a signal or a report cut short.
TEST(OutputFiles, AFullDiskOrTheFileSizeLimitIsAFileError) {
    ScratchDirectory scratch;
    // Cubic regression on 201 points of [-1, 1]: about 4.5 KB of records.
    std::string text;
    for (int k = 0; k <= 200; k++) {
        const double x = -1.0 + k / 100.0, f[4] = {1.0, x, x * x, x * x * x};
        text += std::to_string(k + 1) + " 1 " + printed("%.17g", x) + "\n";
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) text += printed("%.17g ", f[i] * f[j]);
        text += "\n";
    }
    cli_test::write_file(scratch / "cubic.txt", text);
    const std::string program = cli_test::quoted(FEDOROV_CLI_PATH);
    const std::string run = program + " " + cli_test::quoted(scratch / "cubic.txt") + " -p 4 -N 100 -r " +
                            cli_test::quoted(scratch / "r.txt");
    // About 200 bytes of records, 1.5 KB of report.
    const std::string quadratic_run =
        program + " " + cli_test::quoted(quadratic) + " -p 3 -N 30 -r " + cli_test::quoted(scratch / "r.txt");
    struct Case {
        std::string command, message;
    } cases[] = {
        {"ulimit -f 2; exec " + run + " > /dev/null", "Cannot write results file"},
        {"ulimit -f 1; exec " + quadratic_run + " > " + cli_test::quoted(scratch / "out.txt"),
         "cannot write standard output: File too large"},
        {"exec " + run + " > /dev/full", "cannot write standard output: No space left on device"},
        {"exec " + run + " --json > /dev/full", "cannot write standard output: No space left on device"},
    };
    for (const Case &c : cases) {
        const ProgramRun result = shell(scratch, c.command);
        EXPECT_EQ(result.exit_status, 3) << c.command << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.command << "\n" << result.err;
    }
}

// The library's options pass through: the same design for every thread
// count, and the refinement's report with its certificate.
TEST(EngineOptions, ThreadsChangeNothingAndTheRefinementReports) {
    ScratchDirectory scratch;
    const std::vector<std::string> args = {pk, "-p", "8", "-N", "1200", "--results", scratch / "r.txt"};
    std::vector<std::string> one = args, four = args, refined = args;
    one.insert(one.end(), {"--threads", "1"});
    four.insert(four.end(), {"--threads", "4"});
    refined.insert(refined.end(), {"--refine", "--tolerance", "1e-8"});
    json a = run_json(scratch, one), b = run_json(scratch, four);
    EXPECT_EQ(a.dump(), b.dump());
    const json r = run_json(scratch, refined);
    ASSERT_TRUE(r.contains("refinement"));
    EXPECT_LE(r["max_variance_ratio"].get<double>(), 1.0 + 1e-8);
    EXPECT_NEAR(r["refinement"]["max_variance"].get<double>(), r["max_variance"].get<double>(), 1e-9);
}

}  // namespace
