/*
 * Turns the command line into checked run options, or into an exit status when the program should
 * stop at once. Options are registered with CLI11, which writes parsed values straight into one
 * options object; lists and the picture size land in local strings first and are converted by hand
 * afterwards. Once parsing succeeds, rules that span several options are tested in sequence,
 * defaults that depend on other options are filled in, and the first broken rule ends the work
 * with a message and the usage text. The small text helpers report trouble through their return
 * value: an empty string from the list and interest helpers, or true from the number readers,
 * means success. Parameters of interest can be resolved here for a candidate file, but for a study
 * that step has to wait until its names are known.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <utility>

#include "exit_codes.h"
#include "fedorov.h"
#include "plot/cairo_back_end.h"
#include "plot/plot_format.h"
#include "study/study.h"

#ifndef FEDOROV_VERSION
// Used when the build defines no version; --version then prints "fedorov unknown".
#define FEDOROV_VERSION "unknown"
#endif

namespace fedorov_cli {

namespace {

// Handed to the CLI11 application as its description, which --help prints.
const char *description =
    "Searches for a D-optimal population design among the candidate elementary protocols of\n"
    "CANDIDATES (- for standard input) by Fedorov's exchange algorithm, with the library's\n"
    "engine (the algorithm and arithmetic of FedorovInit_R, as R calls it): the file is read\n"
    "once into memory, and every iteration is logged to the results file.";

// Limits, defaults and exit statuses quoted in this text are typed by hand, not built from the
// constants that the code uses. Changing an option, a default or a status means changing the
// wording here as well.
const char *footer =
    "CANDIDATES holds, for each candidate: a label, the number of sampling times ntps, the\n"
    "ntps times and the full p x p Fisher matrix of one subject, as numbers separated by\n"
    "white space. Each matrix is scaled by N / ntps when it is read. K defaults to the\n"
    "number of whole candidates; a trailing partial candidate is an error.\n"
    "\n"
    "Initial design: without --init the library chooses it greedily. Starting from no\n"
    "candidate, the candidate with the largest variance function with respect to those chosen so\n"
    "far plus a small ridge (1e-6 times the mean diagonal of the candidates' matrices) is\n"
    "added, ties going to the lowest number, until the chosen candidates with equal\n"
    "frequencies have a positive determinant and every variance inflation factor\n"
    "F_ii (F^-1)_ii is below 1e10; at most p(p+1)/2 candidates. The choice is printed.\n"
    "\n"
    "Output: the final design as a table: candidate number, frequency (the protocol's share\n"
    "of the N samples), share of the subjects, number of subjects frequency * N / ntps,\n"
    "sampling times; the total number of subjects. Then the determinant of the design's\n"
    "Fisher matrix and det^(1/p) (the EFF of the results file's last record), and the\n"
    "equivalence-theorem check: the largest variance function over all candidates divided\n"
    "by p (1 at the optimum) and the D-efficiency lower bound p / max d that it implies.\n"
    "Then the exact design of --subjects whole subjects by efficient rounding (Pukelsheim\n"
    "and Rieder 1992) with its D-efficiency against the design above, and the predicted\n"
    "precision: the standard errors sqrt(diag M^-1) of the parameters from the Fisher\n"
    "matrix M of each design, and with --param-values the relative standard errors in %.\n"
    "With --json the same as one JSON object. --plot draws the variance function of every\n"
    "candidate (over the sampling time when every candidate has one, else sorted), the\n"
    "line at p and the design's protocols. While it runs, a progress line on stderr (a\n"
    "terminal only); Ctrl-C stops the run.\n"
    "The bundled PK example (examples/pk) has the residual error sd = sigma_add +\n"
    "sigma_prop * f: see fedorov-pkgen --error-model for the other form.\n"
    "\n"
    "Criteria: --criterion chooses what the design maximises: d, log det M (the default);\n"
    "ed, the expected log det over the parameter scenarios of --scenarios (one candidate\n"
    "file each, the candidates of CANDIDATES in the same order with the same times; weights\n"
    "--scenario-weights, equal by default); ds, log det of the information on the parameters\n"
    "of --interest (names of --param-names or numbers from 1), the others a nuisance; a,\n"
    "-trace(W M^-1) with W = diag(--a-weights), 1 each by default. The exchange algorithm\n"
    "runs on CANDIDATES as for d, then the refinement optimises the criterion (--refine is\n"
    "implied) to max d <= bound (1 + tolerance), and the output gives the criterion's value,\n"
    "its bound (p for d and ed, the number of parameters of interest for ds, trace(W M^-1)\n"
    "for a) and the efficiency bound bound / max d. With --study, ed draws --prior N\n"
    "scenarios of the typical values from the study's random effects (eta ~ N(0, Omega),\n"
    "each parameter by its random effect's form; --seed, 1 by default), --interest takes\n"
    "the model's parameter names and --a-weights its p weights.\n"
    "\n"
    "Study files: with --study FILE (TOML) the candidates come from a model that the file\n"
    "describes (structure, values, variability, residual error, dose arms, sampling, N),\n"
    "computed by the model library; the design is refined to its certificate by default and\n"
    "printed with the model's parameter names and values. --write-candidates FILE writes\n"
    "them as a candidate file instead. The format: cli/README.md; examples: examples/*/study.toml.\n"
    "\n"
    "Exit status: 0 success; 1 a step of the library failed (its status is printed) or\n"
    "memory ran out; 2 bad arguments, or output files that clash (the results file or the\n"
    "plot is the candidate file, the other, or standard output's file); 3 unreadable or\n"
    "malformed candidate file or study file (or a study the model library refuses), or\n"
    "results file, plot or standard output that cannot be written; 4 no non-singular\n"
    "initial design exists among the candidates; 130\n"
    "interrupted.";

// The items of a list option, comma-separated, over every occurrence in
// order. Returns what is wrong, or an empty string: an empty item (an empty
// list, two commas in a row, a comma at an end) is refused.
std::string list_items(const std::vector<std::string> &occurrences, const char *option,
                       std::vector<std::string> &items) {
    // Callers reuse one vector for list after list, so the previous contents must go first. With
    // no occurrences the loop is skipped and the result is an empty list with no error, which is
    // how an option that was not given gets through.
    items.clear();
    for (const std::string &text : occurrences) {
        size_t start = 0;
        // Each pass cuts one item. "1,,2" gives "1" and moves start to 2, where the next comma is
        // found at once, so the second item is empty and is refused. For "1,2," start ends at 4,
        // the length of the text; substr accepts that position and returns an empty string, so a
        // trailing comma is caught by the same test.
        for (;;) {
            const size_t comma = text.find(',', start);
            const std::string item =
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // The item number counts over all occurrences so far, while the quoted text is the
            // current occurrence alone. After "3,4", an occurrence "5,,6" is reported as having an
            // empty item 4. Items already cut stay in the vector, so a caller must not use it
            // after an error.
            if (item.empty())
                return std::string(option) + " \"" + text + "\": item " + std::to_string(items.size() + 1) +
                       " is empty";
            items.push_back(item);
            // This must come before start moves on: npos + 1 wraps round to 0, and the loop would
            // read the same text again without end.
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return "";
}

// The whole text as an int.
bool whole_number(const std::string &text, int &number) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE from an
    // earlier call would make a good number look out of range.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Four failures are told apart from a good number: no digits at all, characters left over
    // ("3.0" stops at the point), a value too big for long, and one that fits long but not int
    // where long is wider. On failure number keeps its old value.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    number = static_cast<int>(value);
    return true;
}

// The whole text as a double (nan and inf included: the callers say what
// they accept).
bool real_number(const std::string &text, double &number) {
    // errno is not consulted: a text too large for a double, such as "1e999", comes back as
    // infinity, so a caller that wants finite values tests for that itself. As in whole_number,
    // the output is written on success alone.
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return false;
    number = value;
    return true;
}

}  // namespace

// Translates names or numbers into parameter numbers counted from 1, in the order given, and
// returns an error text or an empty string. With names CL, V and items "V", "1" the result is 2,
// 1. names should be empty or hold p entries, because a number found through a name is not
// compared with p. After an error, interest may hold the items resolved before the bad one.
std::string resolve_interest(const std::vector<std::string> &items, const std::vector<std::string> &names, int p,
                             std::vector<int> &interest) {
    interest.clear();
    for (const std::string &item : items) {
        int number = 0;
        // Names are tried before numbers, so a parameter that is itself named "2" is found by its
        // position in names, whatever the digit says. The position found counts from 0, hence the
        // + 1.
        const auto named = std::find(names.begin(), names.end(), item);
        if (named != names.end())
            number = static_cast<int>(named - names.begin()) + 1;
        else if (!whole_number(item, number) || number < 1 || number > p)
            return "--interest: \"" + item + "\" is neither a parameter name" +
                   (names.empty() ? " (give --param-names)" : "") + " nor a number from 1 to " + std::to_string(p);
        // The comparison is on the resolved number, not on the text, so naming a parameter once by
        // name and once by number is caught too: with V second in names, "V,2" is refused.
        if (std::find(interest.begin(), interest.end(), number) != interest.end())
            return "--interest lists parameter " + item + " twice";
        interest.push_back(number);
    }
    return "";
}

// Synopsis written after each argument error. It ends with a newline, so callers append it to
// their own message line and add nothing. The text is kept by hand and has to follow the options
// registered in parse_command_line.
const char *usage_line() {
    return "Usage: fedorov CANDIDATES --params P (--samples N | --subjects n | --budget B) [--ncand K]\n"
           "               [--init LIST [--freq LIST]] [--results FILE] [--json [--json-variance]]\n"
           "               [--param-values LIST] [--param-names LIST] [--time-unit UNIT]\n"
           "               [--cost-subject C] [--cost-sample C] [--costs FILE] [--evaluate FILE]\n"
           "               [--target-rse LIST] [--plot FILE] [--weights-plot FILE] [--plot-size WxH]\n"
           "               [--threads N] [--no-refine | [--tolerance TOL] [--max-steps S] [--time-limit T]]\n"
           "               [--criterion d|ed|ds|a] [--interest LIST] [--a-weights LIST]\n"
           "               [--scenarios FILE... [--scenario-weights LIST]]\n"
           "       fedorov --study FILE [--write-candidates FILE] [--results FILE] [--json]\n"
           "               [--subjects n] [--budget B] [--cost-subject C] [--cost-sample C]\n"
           "               [--evaluate FILE] [--target-rse LIST] [--plot FILE] [--schedule-plot FILE]\n"
           "               [--weights-plot FILE] [--plot-size WxH] [--threads N] [--no-refine]\n"
           "               [--tolerance TOL] [--criterion d|ed|ds|a [--interest LIST]\n"
           "               [--a-weights LIST] [--prior N [--seed S]]]\n"
           "Run 'fedorov --help' for more information.\n";
}

// Builds the name from the last component of the input path and keeps its extension: "data/pk.txt"
// gives "pk.txt.results.txt". The same rule serves a study file, whose path is passed in place of
// the candidates.
std::string default_results_path(const std::string &candidates) {
    // In the current directory, never beside the input: the candidates may
    // sit in a source tree or a directory the user cannot write.
    if (candidates == "-") return "stdin.results.txt";
    // A path that ends in a slash has an empty last component; "candidates" then stands in, so
    // that the result is not a bare ".results.txt".
    const std::string name = std::filesystem::path(candidates).filename().string();
    return (name.empty() ? std::string("candidates") : name) + ".results.txt";
}

// Returns the options with exit_success, or no options with the status to leave with. An absent
// value is not necessarily a failure: --help and --version end this way too. The checks after the
// parse depend on their order, since later ones rely on what earlier ones have refused, such as
// empty file names, and on fields filled in before them.
ParsedCommandLine parse_command_line(int argc, char **argv) {
    // CLI11 keeps references to the fields of this object and writes to them during the parse, so
    // it has to live as long as the application object. A field whose option is absent keeps the
    // initial value that Options gives it; whether an option was given is asked through count()
    // instead.
    Options o;
    CLI::App app{description, "fedorov"};
    app.set_version_flag("--version", std::string("fedorov ") + FEDOROV_VERSION);
    app.footer(footer);
    app.get_formatter()->column_width(24);
    // CANDIDATES, --params and --samples are required without --study (and
    // refused with it): checked after the parse.
    auto *candidates = app.add_option("CANDIDATES", o.candidates, "candidate file")->type_name("FILE");
    auto *params =
        app.add_option("-p,--params", o.params, "number of parameters p, the order of every Fisher matrix")
            ->check(CLI::Range(1, 10000))
            ->type_name("P");
    auto *samples = app.add_option("-N,--samples", o.samples,
                                   "total number of samples N of the design (or give --subjects or --budget)")
                        ->check(CLI::Range(1, INT_MAX))
                        ->type_name("N");
    auto *ncand = app.add_option("-k,--ncand", o.ncand,
                                 "use the first K candidates (default: every whole candidate of the file)")
                      ->check(CLI::Range(1, INT_MAX))
                      ->type_name("K");
    // Support for study files changes just the help text at this point. The option is registered
    // in both cases, so using it is not reported as an unknown argument.
    auto *study =
        app.add_option("--study", o.study,
                       study_files_supported()
                           ? "a study file (TOML): the model, the doses, the sampling and N, whose candidates\n"
                             "the model library builds (instead of CANDIDATES, --params, --samples)"
                           : "a study file (TOML; this program was built without toml++, which reads them)")
            ->type_name("FILE");
    // needs() makes CLI11 itself refuse this option without --study, so no test for it follows the
    // parse.
    app.add_option("--write-candidates", o.write_candidates,
                   "with --study: write the study's candidates to FILE as a candidate file, and stop")
        ->needs(study)
        ->type_name("FILE");
    // The lists are split here rather than by the parser, which would drop
    // an empty item ("1,,2" read as 1,2).
    std::vector<std::string> init_text, freq_text, values_text, names_text;
    // An option bound to a vector would by default go on taking the arguments after its first
    // value, and "--init 1,2 file.txt" would swallow the candidate file. With extra arguments off,
    // each occurrence takes one text; repeated occurrences add up and list_items joins them in
    // order. The other comma-separated lists are set up the same way.
    auto *init = app.add_option("--init", init_text,
                                "initial design: comma-separated candidate numbers, counted from 1\n"
                                "(default: the greedy choice described below)")
                     ->allow_extra_args(false)
                     ->type_name("LIST");
    app.add_option("--freq", freq_text,
                   "frequencies of the --init candidates, comma-separated, summing to 1\n"
                   "(default: equal frequencies)")
        ->allow_extra_args(false)
        ->needs(init)
        ->type_name("LIST");
    // The returned pointer is kept to tell an empty name that was given from an option left out:
    // both leave the field empty, but the first is an error and the second takes the default path.
    auto *results = app.add_option("-r,--results", o.results,
                                   "results file, rewritten by every run (default: the name of CANDIDATES with\n"
                                   ".results.txt, in the current directory)")
                        ->type_name("FILE");
    app.add_flag("--json", o.json, "print the result as one JSON object on stdout");
    auto *subjects = app.add_option("-n,--subjects", o.subjects,
                                    "the study's subjects: every summary is for them, the exact design too\n"
                                    "(default: the total that N, or the budget, and the design imply)")
                         ->check(CLI::Range(1, INT_MAX))
                         ->type_name("n");
    auto *budget = app.add_option("--budget", o.budget,
                                  "with a cost: what the study may spend; the design is the most informative\n"
                                  "for it, and the subjects and samples follow")
                       ->type_name("B");
    auto *cost_subject =
        app.add_option("--cost-subject", o.cost_subject, "what each subject costs (default 0)")->type_name("C");
    auto *cost_sample = app.add_option("--cost-sample", o.cost_sample,
                                       "what each sample costs (default 1 with a cost per subject)")
                            ->type_name("C");
    auto *costs_file =
        app.add_option("--costs", o.costs_file,
                       "a file of one cost per candidate (what a subject of it costs), in candidate order")
            ->type_name("FILE");
    app.add_option("--evaluate", o.evaluate,
                   "evaluate a design of your own against the optimum: FILE holds one protocol a line,\n"
                   "its subjects then its samples as the output prints them (\"30  0.5 2 8 24\")")
        ->type_name("FILE");
    std::vector<std::string> target_text;
    app.add_option("--target-rse", target_text,
                   "the largest RSE in % wanted: NAME=PERCENT,... or PERCENT for every parameter;\n"
                   "the output gives the subjects that reach it")
        ->allow_extra_args(false)
        ->type_name("LIST");
    app.add_flag("--json-variance", o.json_variance, "with --json: every candidate's variance function too");
    auto *values = app.add_option("--param-values", values_text,
                                  "the p parameter values, comma-separated, for relative standard errors")
                       ->allow_extra_args(false)
                       ->type_name("LIST");
    auto *names =
        app.add_option("--param-names", names_text, "the p parameter names, comma-separated (default: theta1..)")
            ->allow_extra_args(false)
            ->type_name("LIST");
    auto *time_unit =
        app.add_option("--time-unit", o.time_unit, "unit of the sampling times, for the output (for example h)")
            ->type_name("UNIT");
    // Without cairo the help text alone differs here. A file name whose format cannot be drawn is
    // turned down after the parse, through plot_format_refusal.
    auto *plot =
        app.add_option("--plot", o.plot,
                       cairo_available() ? "draw the variance function to FILE (.svg, .png or .pdf)"
                                         : "draw the variance function to FILE (.svg; .png and .pdf need the\n"
                                           "program built with cairo)")
            ->type_name("FILE");
    auto *schedule_plot = app.add_option("--schedule-plot", o.schedule_plot,
                                         "with --study: draw the schedule to FILE: the typical prediction with\n"
                                         "its 90 % band, and each protocol's sampling times and subjects")
                              ->type_name("FILE");
    auto *weights_plot = app.add_option("--weights-plot", o.weights_plot,
                                        "draw the design's weights to FILE, each protocol by its times")
                             ->type_name("FILE");
    // Read as plain text, since the two numbers and the letter between them are taken apart after
    // the parse.
    std::string plot_size_text;
    auto *plot_size =
        app.add_option("--plot-size", plot_size_text, "every picture's width and height (default 800x500)")
            ->type_name("WxH");
    app.add_option("-j,--threads", o.threads,
                   "threads for reading and for the candidate scans (default, or 0: the machine's cores)")
        ->check(CLI::Range(0, 1024))
        ->type_name("N");
    // Two separate flags rather than one value, so that giving both can be refused and giving
    // neither can be recognised.
    bool refine_flag = false, no_refine = false;
    app.add_flag("--refine", refine_flag,
                 "refine the exchange algorithm's design until max d <= p (1 + tolerance): the default");
    app.add_flag("--no-refine", no_refine, "the exchange algorithm alone, without the refinement");
    auto *tolerance =
        app.add_option("--tolerance", o.tolerance, "the refinement's tolerance (default 1e-6)")->type_name("TOL");
    auto *max_steps =
        app.add_option("--max-steps", o.max_steps, "the refinement's exchange steps at most (default 1000)")
            ->check(CLI::Range(1, INT_MAX))
            ->type_name("S");
    auto *time_limit =
        app.add_option("--time-limit", o.time_limit, "the refinement's seconds at most (default: none)")
            ->type_name("T");
    // As a transform, IsMember replaces the text by the matching member of the set, so "DS" is
    // accepted and stored as "ds". Names outside the set fail in the parse.
    auto *criterion =
        app.add_option("--criterion", o.criterion, "the criterion: d (default), ed, ds or a; other than d refines")
            ->transform(CLI::IsMember({"d", "ed", "ds", "a"}, CLI::ignore_case))
            ->type_name("NAME");
    std::vector<std::string> interest_text, a_weights_text, scenario_weights_text;
    app.add_option("--interest", interest_text,
                   "ds: the parameters of interest, comma-separated names (--param-names) or numbers from 1")
        ->allow_extra_args(false)
        ->type_name("LIST");
    app.add_option("--a-weights", a_weights_text,
                   "a: the p weights of W = diag(LIST), comma-separated (default 1)")
        ->allow_extra_args(false)
        ->type_name("LIST");
    // Unlike the comma-separated lists, this option may take several arguments at once, as in
    // "--scenarios a.txt b.txt". File names after it are collected up to the next option, so
    // CANDIDATES belongs before it.
    auto *scenarios = app.add_option("--scenarios", o.scenarios,
                                     "ed: the scenarios' candidate files (the candidates of CANDIDATES)")
                          ->type_name("FILE...");
    auto *prior = app.add_option("--prior", o.prior,
                                 "ed with --study: draw N scenarios of the typical values from the study's\n"
                                 "random effects")
                      ->check(CLI::Range(1, 100000))
                      ->type_name("N");
    auto *seed = app.add_option("--seed", o.seed, "the seed of --prior's draws (default 1)")->type_name("S");
    app.add_option("--scenario-weights", scenario_weights_text,
                   "ed: the scenarios' weights, comma-separated, summing to 1 (default: equal)")
        ->allow_extra_args(false)
        ->needs(scenarios)
        ->type_name("LIST");

    // The order of the handlers matters: in CLI11 the help and version requests derive from
    // ParseError, so a ParseError handler placed first would report them as bad arguments.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        // exit() prints the help text and returns the status for it, which is success.
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForVersion &e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::ParseError &e) {
        // Printed here rather than through app.exit, so that CLI11's errors look like those of the
        // later checks and lead to the same exit status.
        std::fprintf(stderr, "fedorov: %s\n%s", e.what(), usage_line());
        return {std::nullopt, exit_bad_arguments};
    }
    // Prints the message and yields the return value in one expression, so that a check can leave
    // with a single return. One problem is therefore reported per run, the first in the order of
    // the tests.
    auto usage_error = [](const std::string &message) {
        std::fprintf(stderr, "fedorov: %s\n%s", message.c_str(), usage_line());
        return ParsedCommandLine{std::nullopt, exit_bad_arguments};
    };
    if (study->count() > 0) {
        // The study file gives the model's parameters, their names and values,
        // the time unit and N.
        for (const CLI::Option *given : {candidates, params, samples, ncand, init, values, names, time_unit})
            if (given->count() > 0)
                return usage_error((given == candidates ? std::string("CANDIDATES") : given->get_name()) +
                                   " goes with a candidate file, not with --study (the study file gives it)");
        // Later code takes a non-empty o.study to mean that --study was given. Refusing an empty
        // name here is what makes the two equivalent.
        if (o.study.empty()) return usage_error("--study needs a file name");
    } else {
        if (candidates->count() == 0) return usage_error("CANDIDATES is required (or --study FILE)");
        if (params->count() == 0) return usage_error("--params is required");
        // Any one of the three is enough at this point. Combinations that fix the size twice, or
        // that do not suit a cost, are dealt with below once the cost options have been looked at.
        if (samples->count() == 0 && subjects->count() == 0 && budget->count() == 0)
            return usage_error("give the study's size: --samples N, --subjects n or, with a cost, --budget B");
    }
    if (refine_flag && no_refine) return usage_error("--refine and --no-refine contradict each other");
    // o.refine is true both by default and with --refine, so this second field records whether the
    // user made the choice.
    o.refine_given = refine_flag || no_refine;
    o.refine = !no_refine;
    // A setting of the refinement given together with --no-refine would have no effect, so it is
    // refused instead of being ignored.
    for (const CLI::Option *refinement : {tolerance, max_steps, time_limit})
        if (no_refine && refinement->count() > 0)
            return usage_error(refinement->get_name() + " is the refinement's; it goes without --no-refine");
    // Set by the presence of an option, not by its value: "--cost-subject 0" counts as costed and
    // then has to pass the test for a positive cost.
    o.costed = cost_subject->count() > 0 || cost_sample->count() > 0 || costs_file->count() > 0;
    if (costs_file->count() > 0 && (cost_subject->count() > 0 || cost_sample->count() > 0))
        return usage_error(
            "--costs gives every candidate's cost; it goes without --cost-subject and --cost-sample");
    // An empty costs_file stands for "no such file" in the test of the two scalar costs further
    // down, so an empty name must not get that far.
    if (costs_file->count() > 0 && o.costs_file.empty()) return usage_error("--costs needs a file name");
    if (cost_subject->count() > 0 && cost_sample->count() == 0) o.cost_sample = 0.0;
    if (cost_sample->count() > 0 && cost_subject->count() == 0) o.cost_subject = 0.0;
    // The finiteness test is needed because "nan" and "inf" are read as floating-point numbers by
    // the parser. A cost that was not given is skipped.
    for (const auto &[given, value, name] : {std::tuple{cost_subject, o.cost_subject, "--cost-subject"},
                                             std::tuple{cost_sample, o.cost_sample, "--cost-sample"}})
        if (given->count() > 0 && (!std::isfinite(value) || value < 0.0))
            return usage_error(std::string(name) + " must be a finite number, 0 or more");
    // With --costs the file supplies the values, so the two scalars are left out of the test.
    // Given costs are known to be finite and not negative by now; "--cost-subject 0 --cost-sample
    // 0" sums to 0 and is refused.
    if (o.costed && o.costs_file.empty() && !(o.cost_subject + o.cost_sample > 0.0))
        return usage_error("a subject costs nothing: give --cost-subject or --cost-sample a positive value");
    // Zero is refused as well as negative values, unlike for the costs, where a zero can make
    // sense beside a positive one.
    if (budget->count() > 0 && (!std::isfinite(o.budget) || !(o.budget > 0.0)))
        return usage_error("--budget must be a positive finite number");
    // With --study a budget without a cost option is let through here; the requirement is enforced
    // for the candidate-file form.
    if (budget->count() > 0 && !o.costed && study->count() == 0)
        return usage_error("--budget needs a cost: --cost-subject, --cost-sample or --costs");
    if (budget->count() > 0 && subjects->count() > 0)
        return usage_error(
            "give the study's size once: --budget B or --subjects n (a budget implies the subjects)");
    // Since one size option was required above, reaching this refusal means that --samples is the
    // one given.
    if (o.costed && study->count() == 0 && budget->count() == 0 && subjects->count() == 0)
        return usage_error(
            "with a cost, give the study's size as --budget B or --subjects n (N samples is no "
            "budget when a subject costs more than its samples)");
    // 0 passes because it stands for no limit in the run settings.
    if (o.time_limit < 0.0 || !std::isfinite(o.time_limit))
        return usage_error("--time-limit must be a finite number of seconds, 0 or more");
    if (plot_size->count() > 0) {
        double w = 0, h = 0;
        char x = 0, rest = 0;
        // Exactly three conversions must succeed. The fourth, a lone character, is there to catch
        // trailing text: "800x500" gives 3, "800x500px" gives 4 and "800x" gives 2. The size
        // limits are written as a condition to be met and then negated, so a NaN, which fails
        // every comparison, is refused too.
        if (std::sscanf(plot_size_text.c_str(), "%lf%c%lf%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') ||
            !(w >= 320 && w <= 10000 && h >= 240 && h <= 10000))
            return usage_error("--plot-size \"" + plot_size_text +
                               "\": give WIDTHxHEIGHT, from 320x240 to 10000x10000 (for example 1600x1000)");
        o.plot_width = w;
        o.plot_height = h;
    }
    {
        // The items stay as text; splitting NAME=PERCENT is not done here, and an empty item is
        // the one thing refused.
        const std::string refusal = list_items(target_text, "--target-rse", o.target_items);
        if (!refusal.empty()) return usage_error(refusal);
    }
    // Both variables are shared by the lists that follow. list_items empties items on each call,
    // so nothing carries over from one option to the next.
    std::string problem;
    std::vector<std::string> items;
    if (!(problem = list_items(init_text, "--init", items)).empty()) return usage_error(problem);
    // Whether a number lies within the candidates is not tested here: without --ncand their count
    // comes from the file.
    for (const std::string &item : items) {
        int number;
        if (!whole_number(item, number)) return usage_error("--init: \"" + item + "\" is not a whole number");
        o.init.push_back(number);
    }
    // Texts become numbers and nothing more: neither their count against --init nor their sum is
    // looked at in this function, in contrast to the scenario weights below.
    if (!(problem = list_items(freq_text, "--freq", items)).empty()) return usage_error(problem);
    for (const std::string &item : items) {
        double value;
        if (!real_number(item, value)) return usage_error("--freq: \"" + item + "\" is not a number");
        o.freq.push_back(value);
    }
    // Non-finite values get past this conversion and are refused near the end, together with the
    // check of how many there are.
    if (!(problem = list_items(values_text, "--param-values", items)).empty()) return usage_error(problem);
    for (const std::string &item : items) {
        double value;
        if (!real_number(item, value)) return usage_error("--param-values: \"" + item + "\" is not a number");
        o.param_values.push_back(value);
    }
    if (!(problem = list_items(names_text, "--param-names", items)).empty()) return usage_error(problem);
    // Position in this list is the parameter's number, so the order matters. It has to be filled
    // before --interest is resolved, which looks names up in it.
    o.param_names = items;
    // The default is set from the option's absence, so the comparisons below can rely on one of
    // the four lower-case names.
    o.criterion = criterion->count() > 0 ? CLI::detail::to_lower(o.criterion) : "d";
    if (o.criterion != "d" && no_refine)
        return usage_error("--criterion " + o.criterion +
                           " is optimised by the refinement; it goes without --no-refine");
    if (o.criterion != "d") o.refine = true;
    // Gives a refusal when a list was supplied for a criterion other than the chosen one, and an
    // empty string otherwise. "--interest 1" without --criterion yields "--interest is for
    // --criterion ds (the criterion is d)". The raw texts are passed, so the mere presence of the
    // option counts, before its items are examined.
    auto only_for = [&](const std::vector<std::string> &given, const char *option, const char *kind) {
        return !given.empty() && o.criterion != kind ? std::string(option) + " is for --criterion " + kind +
                                                           " (the criterion is " + o.criterion + ")"
                                                     : std::string();
    };
    // All three refusals are built before the loop starts; if several lists are misplaced, the
    // first in this order is the one reported.
    for (const std::string &refusal :
         {only_for(interest_text, "--interest", "ds"), only_for(a_weights_text, "--a-weights", "a"),
          only_for(o.scenarios, "--scenarios", "ed")})
        if (!refusal.empty()) return usage_error(refusal);
    if (o.criterion == "ds" && interest_text.empty())
        return usage_error("--criterion ds needs --interest, the parameters of interest");
    const bool from_study = !o.study.empty();
    // The ed criterion has two sources of scenarios, and the tests from here to the --prior count
    // keep them apart: files beside a candidate file, draws from the random effects beside a
    // study.
    if (o.criterion == "ed" && !from_study && o.scenarios.empty())
        return usage_error("--criterion ed needs --scenarios, one candidate file per scenario");
    if (from_study && !o.scenarios.empty())
        return usage_error("--scenarios goes with a candidate file; with --study, --prior N draws the scenarios");
    if (prior->count() > 0 && (!from_study || o.criterion != "ed"))
        return usage_error("--prior goes with --study and --criterion ed");
    if (seed->count() > 0 && prior->count() == 0) return usage_error("--seed goes with --prior");
    // A value given for --prior was held to 1 or more during the parse, so a smaller one here is
    // the field's untouched initial value, meaning that the option is missing.
    if (from_study && o.criterion == "ed" && o.prior < 1)
        return usage_error("--criterion ed with --study needs --prior N, the scenarios to draw (1 or more)");
    if (!(problem = list_items(interest_text, "--interest", items)).empty()) return usage_error(problem);
    // A study's parameter names are known once it is read.
    o.interest_items = items;
    // p and the names come from the command line in this form, so the items can be resolved at
    // once. Without --interest the item list is empty and so is the result. A list of names longer
    // than p could give a number above p here, but the check of the name count further down then
    // ends the run.
    if (!from_study) {
        problem = resolve_interest(o.interest_items, o.param_names, o.params, o.interest);
        if (!problem.empty()) return usage_error(problem);
    }
    if (!(problem = list_items(a_weights_text, "--a-weights", items)).empty()) return usage_error(problem);
    for (const std::string &item : items) {
        double value;
        // Zero is allowed for a weight here, while the scenario weights below must be positive.
        if (!real_number(item, value) || !std::isfinite(value) || value < 0.0)
            return usage_error("--a-weights: \"" + item + "\" is not a finite number, 0 or more");
        o.a_weights.push_back(value);
    }
    // p is compared just for a candidate file; a study brings its own, which is not known at this
    // point.
    if (!from_study && !o.a_weights.empty() && o.a_weights.size() != static_cast<size_t>(o.params))
        return usage_error("--a-weights lists " + std::to_string(o.a_weights.size()) +
                           " weights for p = " + std::to_string(o.params));
    if (!(problem = list_items(scenario_weights_text, "--scenario-weights", items)).empty())
        return usage_error(problem);
    // The sum is gathered while the weights are converted. They are stored as given and are not
    // rescaled, even when the sum is off by an amount within the tolerance.
    double weight_sum = 0.0;
    for (const std::string &item : items) {
        double value;
        if (!real_number(item, value) || !std::isfinite(value) || !(value > 0.0))
            return usage_error("--scenario-weights: \"" + item + "\" is not a positive finite number");
        o.scenario_weights.push_back(value);
        weight_sum += value;
    }
    // Must precede the test of the sum, so that a forgotten weight is reported as a wrong count:
    // "0.5,0.3" for three files says 2 weights for 3 files, not a sum of 0.8.
    if (!o.scenario_weights.empty() && o.scenario_weights.size() != o.scenarios.size())
        return usage_error("--scenario-weights lists " + std::to_string(o.scenario_weights.size()) +
                           " weights for " + std::to_string(o.scenarios.size()) + " scenario files");
    // Finite weights can still add up to infinity, and the difference from 1 then exceeds the
    // tolerance, so that case is refused as well. Ten digits are shown so that a refused sum close
    // to 1, such as 0.9999999, is not printed as 1.
    if (!o.scenario_weights.empty() && !(std::fabs(weight_sum - 1.0) <= FEDOROV_FREQUENCY_TOLERANCE)) {
        char shown[40];
        std::snprintf(shown, sizeof shown, "%.10g", weight_sum);
        return usage_error(std::string("--scenario-weights sum to ") + shown + "; they must sum to 1");
    }
    // An empty file name is refused, not taken for the option left out.
    if (results->count() > 0 && o.results.empty()) return usage_error("--results needs a file name");
    if (plot->count() > 0 && o.plot.empty()) return usage_error("--plot needs a file name");
    // An empty string means "no picture" in the format check at the end, so an empty name that was
    // given is stopped here, as for the other pictures.
    if (schedule_plot->count() > 0 && o.schedule_plot.empty())
        return usage_error("--schedule-plot needs a file name");
    if (weights_plot->count() > 0 && o.weights_plot.empty())
        return usage_error("--weights-plot needs a file name");
    if (schedule_plot->count() > 0 && !from_study)
        return usage_error(
            "--schedule-plot draws a study's model: it goes with --study (a candidate file holds no "
            "model to predict with)");
    // Covers NaN and infinity along with negative values, and %g can print each of them in the
    // message. 0 is accepted.
    if (!std::isfinite(o.tolerance) || o.tolerance < 0.0) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", o.tolerance);
        return usage_error(std::string("--tolerance must be a finite number, 0 or more; got ") + shown);
    }
    // Has to follow the refusal of an empty --results, or an empty name would quietly become the
    // default. For "--study pk/study.toml" the file is "study.toml.results.txt".
    if (o.results.empty()) o.results = default_results_path(o.study.empty() ? o.candidates : o.study);
    // 0, as in R and the library, is the default: the machine's cores.
    if (o.threads == 0) o.threads = std::max(1u, std::thread::hardware_concurrency());
    // With --study, --params was refused, so this is not the study's p. The two count checks below
    // still hold, because --param-values and --param-names were refused too and their lists are
    // empty.
    const size_t p = static_cast<size_t>(o.params);
    if (!o.param_values.empty() && o.param_values.size() != p)
        return usage_error("--param-values lists " + std::to_string(o.param_values.size()) + " value" +
                           (o.param_values.size() == 1 ? "" : "s") + " for p = " + std::to_string(p));
    // Refuses the nan and inf that real_number lets through.
    for (double v : o.param_values)
        if (!std::isfinite(v)) return usage_error("--param-values must be finite numbers");
    if (!o.param_names.empty() && o.param_names.size() != p)
        return usage_error("--param-names lists " + std::to_string(o.param_names.size()) + " name" +
                           (o.param_names.size() == 1 ? "" : "s") + " for p = " + std::to_string(p));
    // Pointers to the paths avoid copying the strings and pair each one with its option name for
    // the message.
    for (const auto &[path, name] : {std::pair{&o.plot, "--plot"}, std::pair{&o.schedule_plot, "--schedule-plot"},
                                     std::pair{&o.weights_plot, "--weights-plot"}}) {
        // Here an empty path can only mean that the option was not given.
        if (path->empty()) continue;
        // Testing the format now turns down an unusable picture name before any optimisation has
        // started, not after a long run.
        const std::string refusal = plot_format_refusal(*path);
        if (!refusal.empty()) return usage_error(std::string(name) + " " + *path + ": " + refusal);
    }
    return {o, exit_success};
}

}  // namespace fedorov_cli
