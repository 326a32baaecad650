#include "design_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>

#include "certificate.h"
#include "design_summary.h"
#include "evaluation.h"
#include "exit_codes.h"
#include "initial_design.h"
#include "interruption.h"
#include "library_handles.h"
#include "number_text.h"
#include "optimisation.h"
#include "plot/plot_layout.h"
#include "plot/variance_plot.h"
#include "plot/weights_plot.h"

namespace fedorov_cli {

void finish_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(exit_bad_file,
                      std::string("cannot write standard output: ") + std::strerror(errno ? errno : EIO));
}

namespace {

// One cost per candidate, white space apart, in candidate order.
std::vector<double> read_costs(const std::string &path, int ncand) {
    std::ifstream in(path);
    if (!in)
        throw Failure(exit_bad_file, "--costs " + path + ": the file cannot be opened: " + std::strerror(errno));
    std::vector<double> costs;
    std::string word;
    while (in >> word) {
        char *end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str() + word.size() || !std::isfinite(v) || !(v > 0.0))
            throw Failure(exit_bad_file, "--costs " + path + ": cost " + std::to_string(costs.size() + 1) +
                                             " is \"" + word + "\"; every cost must be a positive finite number");
        costs.push_back(v);
    }
    if (static_cast<int>(costs.size()) != ncand)
        throw Failure(exit_bad_file, "--costs " + path + " holds " +
                                         counted(static_cast<long long>(costs.size()), "cost", "costs") + " for " +
                                         counted(ncand, "candidate", "candidates") +
                                         "; give one cost per candidate, in candidate order");
    return costs;
}

// The set of source scaled by the cost, or none without one.
CandidateSet costed_set(const fedorov_candidates *source, const fedorov_cost &cost, const char *what) {
    fedorov_candidates *raw = nullptr;
    const int status = fedorov_candidates_with_cost(source, &cost, &raw);
    if (status == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status),
                      std::string("the costs of ") + what + " could not be applied (see the message above)");
    return CandidateSet(raw);
}

std::string cost_number(double v) { return formatted("%g", v); }

// What to try after a failed run, by its status.
std::string advice(int status, bool refined) {
    switch (status) {
    case FEDOROV_TOO_MANY:
    case FEDOROV_NO_CONVERGENCE:
        return refined ? ""
                       : "; run without --no-refine: the refinement goes on past this stop to a certified design";
    case FEDOROV_NO_ADDITION:
        return "; the candidates do not identify every parameter: add sampling times or protocols that inform the "
               "parameters, or fix some";
    case FEDOROV_FILE_ERROR:
        return "; give a results file that can be written with --results FILE";
    default:
        return "";
    }
}

// The last record of a results file: candidate numbers and frequencies as
// it writes them, and its title ("INITIALISATION", "ITERATION  3").
struct ResultsRecord {
    std::string title;
    std::vector<std::pair<int, std::string>> protocols;
};

ResultsRecord last_results_record(const std::string &path) {
    ResultsRecord record, current;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first == "RESULTS") continue;
        if (first == "INITIALISATION" || first == "ITERATION" || first == "REFINEMENT") {
            if (!current.title.empty()) record = current;
            current = ResultsRecord{};
            current.title = line.substr(line.find(first));
            while (!current.title.empty() && std::isspace(static_cast<unsigned char>(current.title.back())))
                current.title.pop_back();
        } else if (first != "NOMBRE") {
            std::string frequency, again;
            int candidate = 0;
            if (words >> frequency >> again >> candidate) current.protocols.emplace_back(candidate, frequency);
        }
    }
    if (!current.title.empty()) record = current;
    return record;
}

// Ctrl-C: the design reached, as the results file's last record holds it,
// then the status.
void print_interrupted(const RunReport &report, const DesignSource &source) {
    const ResultsRecord last = last_results_record(report.problem.results);
    if (last.protocols.empty()) {
        std::fprintf(stderr, "fedorov: interrupted before the first record of the results file %s\n",
                     report.problem.results.c_str());
    } else {
        std::fprintf(stderr, "fedorov: interrupted; the design reached (%s of the results file %s):\n",
                     last.title == "INITIALISATION" ? "the start" : ("its " + last.title).c_str(),
                     report.problem.results.c_str());
        for (const auto &[candidate, frequency] : last.protocols) {
            const PROTOC &r = fedorov_candidates_records(source.cands)[candidate - 1];
            std::string words;
            if (source.label) {
                words = source.label(candidate);
            } else {
                for (int t = 0; t < r.ntps; t++) words += (t ? " " : "") + formatted("%g", r.tps[t]);
            }
            std::fprintf(stderr, "  candidate %d, frequency %s, sampling times %s\n", candidate, frequency.c_str(),
                         words.c_str());
        }
    }
    std::fprintf(stderr, "fedorov: status %d (%s)\n", FEDOROV_INTERRUPTED,
                 fedorov_status_string(FEDOROV_INTERRUPTED));
}

// The study's size: the factor from the scale's subjects to the study's, and
// the design's totals at that size.
void size_the_design(RunReport &report, const fedorov_candidates *cands, int study_subjects) {
    StudySize &size = report.size;
    double implied = 0.0;
    for (const FinalProtocol &fp : report.run.protocols) implied += fp.subjects;
    size.factor = study_subjects > 0 && implied > 0.0 ? study_subjects / implied : 1.0;
    // The scale's own subjects, to rounding: the results file's scale.
    if (std::fabs(size.factor - 1.0) < 1e-12) size.factor = 1.0;
    size.exact_subjects = study_subjects;
    size.subjects = 0.0;
    size.samples = 0.0;
    size.cost = 0.0;
    report.protocol_costs.clear();
    for (FinalProtocol &fp : report.run.protocols) {
        fp.subjects *= size.factor;
        const double cost = fedorov_candidates_cost(cands, fp.candidate);
        report.protocol_costs.push_back(cost);
        size.subjects += fp.subjects;
        size.samples += fp.subjects * static_cast<double>(fp.times.size());
        size.cost += fp.subjects * cost;
    }
    for (double &entry : report.run.fisher) entry *= size.factor;
    // The determinant of the study's information: every direction scaled.
    const int p = fedorov_candidates_npar(cands);
    report.certificate.determinant *= std::pow(size.factor, p);
    report.certificate.det_root *= size.factor;
}

std::string protocol_words(const DesignSource &source, const FinalProtocol &fp) {
    if (source.label) return source.label(fp.candidate);
    std::string text;
    for (double t : fp.times) text += (text.empty() ? "" : " ") + formatted("%g", t);
    return text;
}

// The pictures show the exact design: whole subjects.
std::string size_title(const RunReport &r) {
    std::string title = counted(r.exact.subjects, "subject", "subjects") + " in " +
                        counted(static_cast<long long>(r.exact.counts.size()), "protocol", "protocols") + ", " +
                        counted(r.exact.samples, "sample", "samples");
    if (r.size.costed) title += ", cost " + formatted("%.6g", r.exact.cost);
    return title;
}

void draw_pictures(const Options &o, const DesignSource &source, const RunReport &r,
                   const fedorov_candidates *cands) {
    if (!o.plot.empty()) {
        PlotData data;
        data.variance = r.criterion.given ? r.criterion.variance : r.certificate.variance;
        if (fedorov_candidates_largest_ntps(cands) == 1 && !source.label) {
            const PROTOC *records = fedorov_candidates_records(cands);
            for (int k = 0; k < fedorov_candidates_count(cands); k++) data.times.push_back(records[k].tps[0]);
        }
        for (size_t i = 0; i < r.run.protocols.size(); i++) {
            data.design.push_back(r.run.protocols[i].candidate);
            data.design_labels.push_back(r.protocol_labels[i]);
        }
        data.p = r.problem.p;
        data.efficiency_bound = r.certificate.efficiency_bound;
        data.variance_ratio = r.certificate.variance_ratio;
        if (r.criterion.given) {
            data.criterion = r.criterion.name;
            data.bound = r.criterion.bound;
            data.efficiency_bound = r.criterion.efficiency_bound;
            data.variance_ratio = r.criterion.variance_ratio;
        }
        data.time_unit = r.time_unit;
        data.width = o.plot_width;
        data.height = o.plot_height;
        const std::string problem = draw_variance_plot(o.plot, data);
        if (!problem.empty()) throw Failure(exit_bad_file, problem);
    }
    if (!o.weights_plot.empty()) {
        WeightsData data;
        const double total = r.size.subjects;
        for (size_t i = 0; i < r.run.protocols.size(); i++)
            data.bars.push_back({r.protocol_labels[i], r.run.protocols[i].subjects / total,
                                 static_cast<double>(r.exact.counts[i])});
        data.title = size_title(r);
        data.time_unit = r.time_unit;
        data.width = o.plot_width;
        data.height = o.plot_height;
        const std::string problem = draw_weights_plot(o.weights_plot, data);
        if (!problem.empty()) throw Failure(exit_bad_file, problem);
    }
    if (!o.schedule_plot.empty() && source.schedule) {
        ScheduleCurves data;
        source.schedule(r, data);
        data.title = size_title(r);
        data.time_unit = r.time_unit;
        data.width = o.plot_width;
        data.height = o.plot_height;
        const std::string problem = draw_schedule_plot(o.schedule_plot, data);
        if (!problem.empty()) throw Failure(exit_bad_file, problem);
    }
}

}  // namespace

int run_design(const Options &o, DesignSource &source, RunReport &report, ChosenCriterion &chosen) {
    const fedorov_candidates *samples_set = source.cands;
    const int p = fedorov_candidates_npar(samples_set);
    const int ncand = fedorov_candidates_count(samples_set);
    report.header = source.header;
    report.json_variance = o.json_variance;

    // The costs: the command line's, else the study's.
    const bool costed = o.costed || source.costed;
    StudySize &size = report.size;
    size.costed = costed;
    const int study_subjects = o.subjects > 0 ? o.subjects : (o.budget > 0.0 ? 0 : source.subjects);
    const double budget = o.budget > 0.0 ? o.budget : (o.subjects > 0 ? 0.0 : source.budget);
    CandidateSet costed_owner;
    std::vector<CandidateSet> costed_scenarios;
    std::vector<const fedorov_candidates *> scenarios = source.scenarios;
    const fedorov_candidates *cands = samples_set;
    if (costed) {
        fedorov_cost cost;
        fedorov_cost_init(&cost);
        std::vector<double> listed;
        if (!o.costs_file.empty()) {
            listed = read_costs(o.costs_file, ncand);
            cost.ncosts = ncand;
            cost.costs = listed.data();
            size.cost_words = "a cost per candidate (" + o.costs_file + ")";
        } else {
            cost.per_subject = o.costed ? o.cost_subject : source.cost_subject;
            cost.per_sample = o.costed ? o.cost_sample : source.cost_sample;
            size.cost_words =
                cost_number(cost.per_subject) + " per subject + " + cost_number(cost.per_sample) + " per sample";
        }
        if (budget <= 0.0 && study_subjects <= 0)
            throw Failure(
                exit_bad_arguments,
                "with a cost, give the study's size: --budget B or --subjects n (or budget or subjects in "
                "the study file's [design])");
        // With a number of subjects the budget only scales: the shares are
        // the same for any budget, and the report takes the subjects.
        cost.budget = budget > 0.0 ? budget : static_cast<double>(fedorov_candidates_samples(samples_set));
        costed_owner = costed_set(samples_set, cost, "the candidates");
        cands = costed_owner.get();
        for (const fedorov_candidates *s : source.scenarios)
            costed_scenarios.push_back(costed_set(s, cost, "a scenario"));
        scenarios.clear();
        for (const CandidateSet &s : costed_scenarios) scenarios.push_back(s.get());
    }
    size.scale_budget = fedorov_candidates_budget(cands);
    size.exact_subjects = study_subjects;
    size.kind = study_subjects > 0 ? StudySize::by_subjects
                : costed           ? StudySize::by_budget
                                   : StudySize::by_samples;
    choose_criterion(o, report.param_names, p, scenarios, chosen, report);

    report.start =
        o.init.empty() ? greedy_initial_design(cands, o.threads) : given_initial_design(o.init, o.freq, ncand, p);
    stop_if_interrupted("before the optimisation");
    if (!o.json) print_text_header(stdout, report);

    RunSettings settings;
    settings.criterion = chosen.for_library();
    settings.threads = o.threads;
    settings.refine = o.refine_given ? o.refine : source.refine;
    if (!chosen.is_d()) settings.refine = true;
    settings.tolerance = o.tolerance > 0.0 ? o.tolerance : source.tolerance;
    settings.max_steps = o.max_steps > 0 ? o.max_steps : source.max_steps;
    settings.time_limit = o.time_limit > 0.0 ? o.time_limit : source.time_limit;
    settings.progress = isatty(STDERR_FILENO) == 1;
    report.tolerance = settings.tolerance > 0.0 ? settings.tolerance : FEDOROV_REFINE_TOLERANCE;
    report.run = run_optimisation(cands, report.problem, report.start, settings);
    const int status = report.run.status;
    const Refinement &refinement = report.run.refinement;
    // The exchange's failure that the refinement went past is no error: the
    // report says it in one line. Any other message is shown.
    const bool went_past = refinement.ran && refinement.exchange_status < 0 && !report.run.protocols.empty();
    for (const std::string &message : report.run.messages)
        if (!went_past || message.rfind("Refinement", 0) == 0) std::fputs(message.c_str(), stderr);

    if (status == FEDOROV_INTERRUPTED) {
        print_interrupted(report, source);
        if (o.json) std::printf("%s\n", json_report(report).c_str());
        finish_output();
        return exit_interrupted;
    }
    if (report.run.protocols.empty()) {
        std::fprintf(stderr, "fedorov: the optimisation failed with status %d (%s): %s%s\n", status,
                     fedorov_status_name(status), fedorov_status_string(status),
                     advice(status, settings.refine).c_str());
        if (o.json) std::printf("%s\n", json_report(report).c_str());
        finish_output();
        return exit_code_of_status(status);
    }
    if (status < 0 && status != FEDOROV_LIMIT_REACHED)
        std::fprintf(stderr, "fedorov: the optimisation ended with status %d: %s; its design follows\n", status,
                     fedorov_status_string(status));
    if (status == FEDOROV_LIMIT_REACHED)
        std::fprintf(stderr,
                     "fedorov: the refinement reached its %s before its tolerance; its design and bound follow "
                     "(raise --max-steps or --time-limit for a certified design)\n",
                     settings.time_limit > 0.0 ? "step or time limit" : "step limit");

    // Certificate and criterion on the library's design, at its scale.
    std::vector<int> numbers;
    std::vector<double> frequencies;
    for (const FinalProtocol &fp : report.run.protocols) {
        numbers.push_back(fp.candidate);
        frequencies.push_back(fp.frequency);
    }
    stop_if_interrupted("after the optimisation");
    report.certificate = check_design(cands, numbers, frequencies, o.threads);
    if (!chosen.is_d())
        report.criterion = check_criterion(cands, chosen.criterion, numbers, frequencies, o.threads);

    // The one study size of every summary, then the schedule's order.
    size_the_design(report, cands, study_subjects);
    report.exact = round_to_subjects(cands, numbers, frequencies, size.exact_subjects, report.param_values);
    // The exact design's counts follow the library's order; the schedule
    // takes the protocols by subjects, the counts with them.
    std::vector<size_t> order(report.run.protocols.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const FinalProtocol &x = report.run.protocols[a], &y = report.run.protocols[b];
        return x.subjects > y.subjects || (x.subjects == y.subjects && x.candidate < y.candidate);
    });
    std::vector<FinalProtocol> sorted;
    std::vector<int> counts;
    std::vector<double> costs;
    for (size_t i : order) {
        sorted.push_back(report.run.protocols[i]);
        counts.push_back(report.exact.counts[i]);
        costs.push_back(report.protocol_costs[i]);
    }
    report.run.protocols = std::move(sorted);
    report.exact.counts = std::move(counts);
    report.protocol_costs = std::move(costs);
    report.protocol_labels.clear();
    for (const FinalProtocol &fp : report.run.protocols)
        report.protocol_labels.push_back(protocol_words(source, fp));
    report.precision = predicted_precision(p, report.run.fisher, report.param_values);

    if (!o.evaluate.empty()) {
        const std::vector<Target> targets = parse_targets(o.target_items, report.param_names);
        if (!targets.empty() && report.param_values.empty())
            throw Failure(exit_bad_arguments,
                          "--target-rse needs the parameters' values for relative standard "
                          "errors: give --param-values");
        std::function<std::string(int)> label = source.label;
        if (!label) {
            const PROTOC *records = fedorov_candidates_records(cands);
            label = [records](int c) {
                std::string text;
                for (int t = 0; t < records[c - 1].ntps; t++)
                    text += (t ? " " : "") + formatted("%g", records[c - 1].tps[t]);
                return text;
            };
        }
        report.evaluation =
            evaluate_design(cands, chosen.for_library(), read_design_file(o.evaluate, ncand, label), numbers,
                            frequencies, report.param_values, targets, o.threads);
        report.evaluation.file = o.evaluate;
    } else if (!o.target_items.empty()) {
        throw Failure(exit_bad_arguments,
                      "--target-rse goes with --evaluate FILE, the design whose subjects it counts");
    }
    draw_pictures(o, source, report, cands);
    stop_if_interrupted("before the report");
    if (o.json) {
        std::printf("%s\n", json_report(report).c_str());
    } else {
        print_text_result(stdout, report);
        if (!source.closing.empty()) std::printf("%s\n", source.closing.c_str());
    }
    finish_output();
    // A refinement that reached its limit still returns its design and bound.
    return status < 0 && status != FEDOROV_LIMIT_REACHED ? exit_code_of_status(status) : exit_success;
}

}  // namespace fedorov_cli
