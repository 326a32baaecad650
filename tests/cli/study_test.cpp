// fedorov --study: the bundled studies run and certify their designs; the
// PK example's study gives the candidate file's design bit for bit; PopED's
// seven reference models through study files (--write-candidates) within
// the tolerances of tests/model; and every bad study file refused with its
// line and field, nothing written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "candidate_file.h"
#include "run_program.h"

using cli_test::ProgramRun;
using cli_test::read_file;
using nlohmann::json;

namespace {

const std::string examples = FEDOROV_EXAMPLES_DIR;

// A directory of this process's own (several checkouts may run the tests on
// one machine at once), removed with it.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fedorov-study-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
        EXPECT_FALSE(path_.empty());
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

ProgramRun fedorov(const Scratch &scratch, const std::vector<std::string> &args) {
    return cli_test::run_program(FEDOROV_CLI_PATH, args, scratch / "stderr");
}

std::string write(const Scratch &scratch, const std::string &name, const std::string &text) {
    const std::string path = scratch / name;
    std::ofstream(path) << text;
    return path;
}

#if FEDOROV_TEST_STUDIES

TEST(Study, BundledStudiesCertifyTheirDesigns) {
    const struct {
        const char *study;
        int p;
        bool refined;
    } studies[] = {{"pk", 8, false},
                   {"infusion", 8, true},
                   {"pkpd", 10, true},
                   {"dose-arms", 9, true},
                   {"three-compartments", 10, true}};
    for (const auto &s : studies) {
        SCOPED_TRACE(s.study);
        Scratch scratch;
        const ProgramRun run = fedorov(scratch, {"--study", examples + "/" + s.study + "/study.toml", "--json",
                                                 "--results", scratch / "r.txt", "--threads", "3"});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const json r = json::parse(run.out);
        EXPECT_EQ(r["p"], s.p);
        if (s.refined) {
            EXPECT_GE(r["efficiency_lower_bound"].get<double>(), 0.999999);
        }
        // The model's parameter names, each protocol's samples in words.
        EXPECT_EQ(r["precision"]["parameters"].size(), static_cast<size_t>(s.p));
        for (const auto &protocol : r["design"]) EXPECT_TRUE(protocol.contains("label"));
        EXPECT_TRUE(std::filesystem::exists(scratch / "r.txt"));
    }
}

// The criteria through a study: ED over scenarios drawn from the study's
// random effects (the same seed the same scenarios and design, another seed
// others), Ds by the model's parameter names, each certified by its bound;
// and what a study's criterion may not be given.
TEST(Study, CriteriaFromAStudy) {
    Scratch scratch;
    const std::string pk = examples + "/pk/study.toml";
    auto run_json = [&](std::vector<std::string> args, const char *threads = "2") {
        args.insert(args.end(), {"--study", pk, "--json", "--results", scratch / "r.txt", "--threads", threads});
        const ProgramRun run = fedorov(scratch, args);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return json::parse(run.out.empty() ? "{}" : run.out);
    };
    const json ed = run_json({"--criterion", "ed", "--prior", "6", "--seed", "11"});
    const json again = run_json({"--criterion", "ed", "--prior", "6", "--seed", "11"}, "1");
    const json other = run_json({"--criterion", "ed", "--prior", "6", "--seed", "12"});
    ASSERT_TRUE(ed.contains("criterion")) << ed.dump();
    EXPECT_EQ(ed["criterion"]["prior"]["draws"], 6);
    EXPECT_EQ(ed["criterion"]["value"], again["criterion"]["value"]);
    EXPECT_EQ(ed["design"], again["design"]);
    EXPECT_NE(ed["criterion"]["value"], other["criterion"]["value"]);
    EXPECT_GE(ed["criterion"]["efficiency_lower_bound"].get<double>(), 0.999999);
    const json ds = run_json({"--criterion", "ds", "--interest", "ka,CL,V"});
    EXPECT_EQ(ds["criterion"]["interest"], json::array({"ka", "CL", "V"}));
    EXPECT_EQ(ds["criterion"]["bound"], 3.0);
    EXPECT_GE(ds["criterion"]["efficiency_lower_bound"].get<double>(), 0.999999);

    const struct {
        std::vector<std::string> args;
        const char *message;
    } refused[] = {
        {{"--criterion", "ed"}, "--criterion ed with --study needs --prior N"},
        {{"--criterion", "ed", "--scenarios", pk}, "--scenarios goes with a candidate file"},
        {{"--criterion", "ds", "--interest", "ka", "--prior", "3"},
         "--prior goes with --study and --criterion ed"},
        {{"--criterion", "ds", "--interest", "ka,Q"}, "--interest: \"Q\" is neither a parameter name"},
        {{"--criterion", "a", "--a-weights", "1,1"}, "--a-weights lists 2 weights for p = 8"},
    };
    for (const auto &r : refused) {
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--study", pk, "--results", scratch / "refused.txt"});
        const ProgramRun run = fedorov(scratch, args);
        EXPECT_EQ(run.exit_status, 2) << r.message;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch / "refused.txt")) << r.message;
    }
}

// --prior's scenarios are the model library's draw, which the R package's
// fedorov_scenarios() calls too: the PK study's ED design over 6 scenarios
// of seed 11 is the one both doors agree on (tests/data/model/
// prior_draws.json; the R package's tests give the same value and design).
TEST(Study, PriorScenariosAsTheRPackageDrawsThem) {
    Scratch scratch;
    std::ifstream in(std::string(FEDOROV_TEST_DATA_DIR) + "/model/prior_draws.json");
    ASSERT_TRUE(in);
    const json fixture = json::parse(in)["program"];
    for (const char *threads : {"1", "3"}) {
        const ProgramRun run =
            fedorov(scratch, {"--study", examples + "/pk/study.toml", "--criterion", "ed", "--prior", "6",
                              "--seed", "11", "--json", "--results", scratch / "r.txt", "--threads", threads});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const json r = json::parse(run.out);
        EXPECT_EQ(r["criterion"]["value"].get<double>(), fixture["value"].get<double>());
        ASSERT_EQ(r["design"].size(), fixture["candidates"].size());
        for (size_t i = 0; i < r["design"].size(); i++) {
            EXPECT_EQ(r["design"][i]["candidate"], fixture["candidates"][i]);
            EXPECT_EQ(r["design"][i]["frequency"].get<double>(), fixture["frequencies"][i].get<double>());
        }
    }
}

// The study computes the file's candidates again, bit for bit: the same run.
TEST(Study, PkStudyGivesTheCandidateFilesDesign) {
    Scratch scratch;
    const ProgramRun study = fedorov(scratch, {"--study", examples + "/pk/study.toml", "--json", "--results",
                                               scratch / "study.txt", "--threads", "2"});
    // The study asks for the exchange alone (refine = false), as the file's
    // example runs.
    const ProgramRun file = fedorov(scratch, {examples + "/pk/candidates.txt", "-p", "8", "-N", "1200", "--json",
                                              "--results", scratch / "file.txt", "--threads", "5", "--no-refine"});
    ASSERT_EQ(study.exit_status, 0) << study.err;
    ASSERT_EQ(file.exit_status, 0) << file.err;
    json a = json::parse(study.out), b = json::parse(file.out);
    for (const char *key : {"history", "fisher", "determinant", "max_variance"}) EXPECT_EQ(a[key], b[key]) << key;
    for (const char *key : {"design", "determinant", "efficiency", "fisher", "subjects"})
        EXPECT_EQ(a["exact_design"][key], b["exact_design"][key]) << key;
    ASSERT_EQ(a["design"].size(), b["design"].size());
    for (size_t i = 0; i < a["design"].size(); i++)
        for (const char *key : {"candidate", "frequency", "share", "subjects", "times"})
            EXPECT_EQ(a["design"][i][key], b["design"][i][key]) << key;
    EXPECT_EQ(a["precision"]["parameters"][7], "sigma_prop");
    // --write-candidates writes the bundled file again, byte for byte.
    const ProgramRun written =
        fedorov(scratch, {"--study", examples + "/pk/study.toml", "--write-candidates", scratch / "c.txt"});
    ASSERT_EQ(written.exit_status, 0) << written.err;
    EXPECT_EQ(read_file(scratch / "c.txt"), read_file(examples + "/pk/candidates.txt"));
}

// A study file may leave its size to the command line: --subjects n (or
// --budget B) sizes it, and the design is the one the file's own size gives
// with the same --subjects, since the shares do not depend on the scale.
TEST(Study, TheSizeMayComeFromTheCommandLine) {
    Scratch scratch;
    std::string text = read_file(examples + "/pk/study.toml");
    const std::string size_line = "samples = 1200";
    const size_t at = text.find(size_line);
    ASSERT_NE(at, std::string::npos);
    const std::string unsized = write(scratch, "unsized.toml", text.erase(at, size_line.size()));
    const std::vector<std::string> sizing = {"--subjects",     "60",  "--cost-subject", "500",
                                             "--cost-sample",  "100", "--json",         "--results",
                                             scratch / "r.txt"};
    auto run = [&](const std::string &study, const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"--study", study};
        args.insert(args.end(), extra.begin(), extra.end());
        return fedorov(scratch, args);
    };
    const ProgramRun from_line = run(unsized, sizing);
    const ProgramRun from_file = run(examples + "/pk/study.toml", sizing);
    ASSERT_EQ(from_line.exit_status, 0) << from_line.err;
    ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
    const json a = json::parse(from_line.out), b = json::parse(from_file.out);
    for (const char *key : {"kind", "subjects", "cost"})
        EXPECT_EQ(a["study_size"][key], b["study_size"][key]) << key;
    EXPECT_EQ(a["exact_design"]["design"], b["exact_design"]["design"]);
    EXPECT_EQ(a["exact_design"]["subjects"], 60);
    // Sized nowhere: refused, naming both places a size may be given.
    const ProgramRun unsized_run = run(unsized, {"--results", scratch / "r.txt"});
    EXPECT_EQ(unsized_run.exit_status, 3);
    EXPECT_NE(unsized_run.err.find("[design] needs the study's size"), std::string::npos) << unsized_run.err;
    EXPECT_NE(unsized_run.err.find("--subjects n or --budget B on the command line"), std::string::npos)
        << unsized_run.err;
}

// The seven PopED models as study files, one protocol at a time.
struct PopedStudy {
    const char *file;
    const char *model;  // every table but [[sampling]] and [design]
};

const PopedStudy poped_studies[] = {
    {"m1_oral1c_sd.json", R"([model]
input = "first-order"
[parameters]
ka = 1.5
CL = 2
V = 20
[variability]
ka = 0.25
CL = 0.09
V = 0.04
[error]
form = "combined"
additive = 0.01
proportional = 0.01
[[arm]]
doses = [{ time = 0, amount = 100 }]
)"},
    {"m2_iv1c.json", R"([model]
input = "bolus"
[parameters]
CL = 5
V = 50
[variability]
CL = 0.1
V = 0.05
[error]
form = "proportional"
proportional = 0.04
[[arm]]
doses = [{ time = 0, amount = 500 }]
)"},
    {"m3_inf2c.json", R"([model]
compartments = 2
input = "infusion"
[parameters]
CL = 10
V = 30
Q2 = 15
V2 = 100
[variability]
CL = 0.09
V = 0.09
[error]
form = "combined"
additive = 0.25
proportional = 0.01
[[arm]]
doses = [{ time = 0, amount = 1000, duration = 1 }]
)"},
    {"m4_oral1c_md.json", R"([model]
input = "first-order"
bioavailability = true
[parameters]
ka = 1
CL = 3
V = 40
F = { value = 0.8, fixed = true }
[variability]
CL = 0.09
V = 0.04
[error]
form = "additive"
additive = 0.05
[[arm]]
doses = [{ time = 0, amount = 100 }, { time = 12, amount = 100 }, { time = 24, amount = 100 },
         { time = 36, amount = 100 }]
)"},
    {"m5_pkpd_emax.json", R"([model]
input = "bolus"
effect = "emax"
[parameters]
CL = 2
V = 10
E0 = 10
Emax = 50
EC50 = 5
[variability]
CL = 0.09
V = 0.04
EC50 = 0.16
[error.C]
form = "proportional"
proportional = 0.01
[error.E]
form = "additive"
additive = 4
[[arm]]
doses = [{ time = 0, amount = 100 }]
)"},
    {"m6_oral1c_lag.json", R"([model]
input = "first-order"
lag = true
[parameters]
ka = 2
CL = 2
V = 20
tlag = 0.5
[variability]
ka = 0.2
CL = 0.09
V = 0.04
tlag = 0.1
[error]
form = "combined"
additive = 0.01
proportional = 0.01
[[arm]]
doses = [{ time = 0, amount = 100 }]
)"},
    {"m7_oral1c_sd_covCLV.json", R"([model]
input = "first-order"
[parameters]
ka = 1.5
CL = 2
V = 20
[variability]
ka = 0.25
CL = 0.09
V = 0.04
[[covariance]]
parameters = ["CL", "V"]
value = 0.03
[error]
form = "combined"
additive = 0.01
proportional = 0.01
[[arm]]
doses = [{ time = 0, amount = 100 }]
)"},
};

std::string numbers_text(const std::vector<double> &v) {
    std::string text;
    for (double x : v) {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", x);
        text += (text.empty() ? "" : ", ") + std::string(number);
    }
    return "[" + text + "]";
}

TEST(Study, PopedModelsThroughStudyFiles) {
    for (const PopedStudy &s : poped_studies) {
        SCOPED_TRACE(s.file);
        std::ifstream in(std::string(FEDOROV_TEST_DATA_DIR) + "/model/poped/" + s.file);
        ASSERT_TRUE(in);
        const json doc = json::parse(in);
        const int p = static_cast<int>(doc["parameters"].size());
        const bool pkpd = std::string(s.model).find("effect") != std::string::npos;
        for (const auto &prot : doc["protocols"]) {
            const std::vector<double> times = prot["times"].get<std::vector<double>>();
            std::vector<double> grid = times;
            std::sort(grid.begin(), grid.end());
            grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
            for (const char *fim : {"reduced", "full"}) {
                SCOPED_TRACE(std::string(fim) + ", protocol " + prot["protocol"].dump());
                Scratch scratch;
                const std::string text = std::string(s.model) + "[[sampling]]\n" +
                                         (pkpd ? "responses = [\"C\", \"E\"]\n" : "") +
                                         "times = " + numbers_text(grid) + "\nrequired = " + numbers_text(grid) +
                                         "\nsamples = " + std::to_string(times.size()) +
                                         "\nreplicates = true\n[design]\nsamples = 1\nfim = \"" + fim + "\"\n";
                const std::string study = write(scratch, "study.toml", text);
                const ProgramRun run =
                    fedorov(scratch, {"--study", study, "--write-candidates", scratch / "c.txt"});
                ASSERT_EQ(run.exit_status, 0) << run.err << text;
                const std::vector<cli_test::Candidate> cands =
                    cli_test::parse_candidates(read_file(scratch / "c.txt"), p);
                const cli_test::Candidate *found = nullptr;
                std::vector<double> sorted = times;
                std::sort(sorted.begin(), sorted.end());
                for (const cli_test::Candidate &c : cands) {
                    std::vector<double> t(c.times.begin(), c.times.begin() + static_cast<long>(times.size()));
                    if (t == sorted) found = &c;
                }
                ASSERT_NE(found, nullptr);
                const bool full = std::string(fim) == "full";
                const auto &poped = prot[full ? "fim_type_0_full_FO" : "fim_type_1_reduced_FO"]["fim"];
                const auto &exact =
                    prot["exact_derivative_FIMs_not_PopED"][full ? "full_type_0" : "reduced_type_1"];
                double to_poped = 0.0, to_exact = 0.0;
                for (int i = 0; i < p; i++)
                    for (int j = 0; j < p; j++) {
                        const double scale =
                            std::sqrt(std::fabs(exact[i][i].get<double>() * exact[j][j].get<double>()));
                        const double ours = found->fisher[static_cast<size_t>(i) * p + j];
                        to_poped = std::max(to_poped, std::fabs(ours - poped[i][j].get<double>()) / scale);
                        to_exact = std::max(to_exact, std::fabs(ours - exact[i][j].get<double>()) / scale);
                    }
                EXPECT_LE(to_poped, full ? 5e-6 : 1e-9);
                EXPECT_LE(to_exact, 1e-10);
            }
        }
    }
}

#endif  // FEDOROV_TEST_STUDIES

// Bad study files: exit 3 (2 for the command line), a message with the file,
// the line and the field, and no results file.
TEST(Study, BadStudyFilesAreRefusedWithTheirLine) {
    const std::string good = read_file(examples + "/pk/study.toml");
    auto with = [&](const std::string &from, const std::string &to) {
        const size_t at = good.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        std::string text = good;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> extra;
        int status;
        const char *message;
    } cases[] = {
        {"syntax", with("CL = 2 ", "CL = = 2 "), {}, 3, "study.toml:13:6: "},
        {"unknown_key",
         with("compartments = 1", "compartment = 1"),
         {},
         3,
         "study.toml:7:15: unknown key \"compartment\" in [model]"},
        {"unknown_parameter",
         with("V = 20 ", "Vd = 20 "),
         {},
         3,
         "study.toml:14:6: [parameters] Vd: the model has no parameter \"Vd\""},
        {"negative_clearance",
         with("CL = 2 ", "CL = -2 "),
         {},
         3,
         "study.toml:13:6: [parameters] CL: parameter CL = -2 must be positive"},
        {"wrong_type", with("V = 20 ", "V = \"twenty\" "), {}, 3, "[parameters] V must be a number"},
        {"bad_choice",
         with("input = \"first-order\"", "input = \"oral\""),
         {},
         3,
         "[model] input = \"oral\": use one of \"bolus\", \"infusion\", \"first-order\""},
        {"k_larger_than_grid",
         with("samples = [2, 4]", "samples = [2, 11]"),
         {},
         3,
         "sampling group 1 asks for up to 11 samples but its grid has 10 times"},
        {"dose_after_every_sample",
         with("time = 0, amount", "time = 60, amount"),
         {},
         3,
         "every dose of arm 1 (100 mg) acts after the last sampling time 48"},
        {"no_arm",
         with("[[arm]]\nname = \"100 mg\"\ndoses = [{ time = 0, amount = 100 }]", ""),
         {},
         3,
         "no [[arm]]"},
        {"with_params", good, {"-p", "8"}, 2, "--params goes with a candidate file, not with --study"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string study = write(scratch, "study.toml", c.text);
        std::vector<std::string> args = {"--study", study, "--results", scratch / "r.txt"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun run = fedorov(scratch, args);
#if FEDOROV_TEST_STUDIES
        EXPECT_EQ(run.exit_status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
#else
        // Built without toml++: every study is refused, with the reason.
        EXPECT_NE(run.exit_status, 0);
        if (c.status == 3) {
            EXPECT_NE(run.err.find("built without toml++"), std::string::npos) << run.err;
        }
#endif
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(scratch / "r.txt"));
    }
}

}  // namespace
