#include "report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "number_text.h"

namespace fedorov_cli {

std::string counted(long long count, const char *singular, const char *plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

namespace {

std::string join_times(const std::vector<double> &times) {
    std::string text;
    for (double t : times) {
        if (!text.empty()) text += ' ';
        text += formatted("%g", t);
    }
    return text;
}

// A number of subjects: whole when it is (to the printed precision).
std::string subjects_text(double subjects) {
    if (std::fabs(subjects - std::round(subjects)) < 5e-4) return formatted("%.0f", subjects);
    return formatted("%.3f", subjects);
}

double total_subjects(const Optimisation &run) {
    double total = 0.0;
    for (const FinalProtocol &fp : run.protocols) total += fp.subjects;
    return total;
}

std::string times_heading(const std::string &unit) {
    return unit.empty() ? "sampling times" : "sampling times (" + unit + ")";
}

// text right-aligned in width columns.
std::string right(const std::string &text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string rse_text(double rse) { return std::isfinite(rse) ? formatted("%.2f", rse) : "-"; }

void print_precision(std::FILE *out, const RunReport &r) {
    const bool relative = !r.param_values.empty();
    const bool exact = r.exact.precision.available;
    std::fprintf(out, "\nPredicted precision: standard errors SE = sqrt(diag M^-1) from the Fisher matrix M%s\n",
                 relative ? ";\nrelative standard errors RSE = 100 SE / |value|, in %" : "");
    size_t name_width = 9;
    for (const std::string &name : r.param_names) name_width = std::max(name_width, name.size());
    std::string heading = "  parameter" + std::string(name_width - 9, ' ');
    if (relative) heading += right("value", 14);
    heading += right("SE", 14);
    if (relative) heading += right("RSE %", 10);
    if (exact) heading += right("SE exact", 14);
    if (exact && relative) heading += right("RSE % exact", 13);
    std::fprintf(out, "%s\n", heading.c_str());
    for (size_t i = 0; i < r.param_names.size(); i++) {
        std::string row = "  " + r.param_names[i] + std::string(name_width - r.param_names[i].size(), ' ');
        if (relative) row += right(formatted("%.6g", r.param_values[i]), 14);
        row += right(formatted("%.6g", r.precision.se[i]), 14);
        if (relative) row += right(rse_text(r.precision.rse[i]), 10);
        if (exact) row += right(formatted("%.6g", r.exact.precision.se[i]), 14);
        if (exact && relative) row += right(rse_text(r.exact.precision.rse[i]), 13);
        std::fprintf(out, "%s\n", row.c_str());
    }
    std::string note = "  SE: the design above, " + subjects_text(total_subjects(r.run)) + " subjects";
    if (exact) note += "; SE exact: the exact design, " + counted(r.exact.subjects, "subject", "subjects");
    std::fprintf(out, "%s\n", note.c_str());
}

}  // namespace

std::string describe_start(const InitialDesign &start) {
    std::string text = start.chosen ? "greedy choice: " : "given: ";
    text += start.candidates.size() == 1 ? "candidate" : "candidates";
    for (size_t i = 0; i < start.candidates.size(); i++)
        text += (i ? ", " : " ") + std::to_string(start.candidates[i]);
    bool equal = true;
    for (double f : start.frequencies) equal = equal && f == start.frequencies.front();
    if (start.candidates.size() == 1) {
        text += " with frequency 1";
    } else if (equal) {
        text += " with frequency 1/" + std::to_string(start.candidates.size()) + " each";
    } else {
        text += " with frequencies";
        for (size_t i = 0; i < start.frequencies.size(); i++)
            text += (i ? ", " : " ") + formatted("%g", start.frequencies[i]);
    }
    return text;
}

void print_text_header(std::FILE *out, const RunReport &r) {
    const Problem &pb = r.problem;
    std::fprintf(out, "Candidates:     %s (%s, p = %d, N = %s)\n",
                 pb.candidates == "-" ? "standard input" : pb.candidates.c_str(),
                 counted(pb.ncand, "candidate", "candidates").c_str(), pb.p,
                 counted(pb.samples, "sample", "samples").c_str());
    std::fprintf(out, "Initial design: %s\n", describe_start(r.start).c_str());
    std::fprintf(out, "Results file:   %s\n", pb.results.c_str());
    std::fflush(out);
}

void print_text_result(std::FILE *out, const RunReport &r) {
    std::fprintf(out, "Status:         %d (%s), %s\n", r.run.status, fedorov_status_string(r.run.status),
                 counted(r.run.iterations, "iteration", "iterations").c_str());
    if (r.run.refinement.ran)
        std::fprintf(out, "Refinement:     %s, %s, frequency polish %s, max d %.10g\n",
                     counted(r.run.refinement.steps, "step", "steps").c_str(),
                     counted(r.run.refinement.reductions, "support reduction", "support reductions").c_str(),
                     r.run.refinement.polished ? "run" : "not run", r.run.refinement.max_variance);
    std::fputc('\n', out);

    std::fprintf(out, "Final design: %s, %s subjects, %s\n",
                 counted(static_cast<long long>(r.run.protocols.size()), "protocol", "protocols").c_str(),
                 subjects_text(total_subjects(r.run)).c_str(),
                 counted(r.problem.samples, "sample", "samples").c_str());
    std::fprintf(out, "  candidate    frequency  share of subjects      subjects  %s\n",
                 times_heading(r.time_unit).c_str());
    for (const FinalProtocol &fp : r.run.protocols)
        std::fprintf(out, "  %9d  %11.6f  %17.6f  %12.3f  %s\n", fp.candidate, fp.frequency, fp.share, fp.subjects,
                     join_times(fp.times).c_str());
    std::fprintf(out,
                 "  frequency: the protocol's share of the N samples; share of subjects: its share of the\n"
                 "  subjects; subjects: frequency x N / (its number of samples)\n");

    const Certificate &c = r.certificate;
    std::fprintf(out, "\nDeterminant of the Fisher matrix:    %.10e\n", c.determinant);
    std::fprintf(out, "det^(1/p), the results file's EFF:   %.10e\n", c.det_root);
    std::fprintf(out, "Largest variance function / p:       %.8f (candidate %d; 1 at the optimum)\n",
                 c.variance_ratio, c.argmax);
    std::fprintf(out, "D-efficiency, at least p / max d:    %.8f\n", c.efficiency_bound);

    const ExactDesign &e = r.exact;
    std::fprintf(out, "\nExact design: %s by efficient rounding, %s\n",
                 counted(e.subjects, "subject", "subjects").c_str(),
                 counted(e.samples, "sample", "samples").c_str());
    std::fprintf(out, "  candidate  subjects  %s\n", times_heading(r.time_unit).c_str());
    for (size_t i = 0; i < e.counts.size(); i++)
        std::fprintf(out, "  %9d  %8d  %s\n", r.run.protocols[i].candidate, e.counts[i],
                     join_times(r.run.protocols[i].times).c_str());
    std::fprintf(out, "  Determinant of its Fisher matrix:  %.10e\n", e.det);
    std::fprintf(out, "  D-efficiency against the design above (information per sample): %.8f\n", e.efficiency);

    if (r.precision.available) print_precision(out, r);
}

nlohmann::ordered_json json_report(const RunReport &r) {
    nlohmann::ordered_json j;
    j["candidates_file"] = r.problem.candidates;
    j["results_file"] = r.problem.results;
    j["ncand"] = r.problem.ncand;
    j["p"] = r.problem.p;
    j["samples"] = r.problem.samples;
    if (!r.time_unit.empty()) j["time_unit"] = r.time_unit;
    j["initial_design"] = {
        {"chosen", r.start.chosen}, {"candidates", r.start.candidates}, {"frequencies", r.start.frequencies}};
    j["status"] = r.run.status;
    if (r.run.status < 0) j["error"] = fedorov_status_string(r.run.status);
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    for (const HistoryRecord &h : r.run.history)
        history.push_back({{"iteration", h.iteration}, {"protocols", h.nprot}, {"determinant", h.det}});
    j["history"] = history;
    if (r.run.protocols.empty()) return j;
    j["iterations"] = r.run.iterations;
    if (r.run.refinement.ran)
        j["refinement"] = {{"steps", r.run.refinement.steps},
                           {"reductions", r.run.refinement.reductions},
                           {"polished", r.run.refinement.polished},
                           {"max_variance", r.run.refinement.max_variance}};
    nlohmann::ordered_json design = nlohmann::ordered_json::array();
    for (const FinalProtocol &fp : r.run.protocols)
        design.push_back({{"candidate", fp.candidate},
                          {"frequency", fp.frequency},
                          {"share", fp.share},
                          {"subjects", fp.subjects},
                          {"times", fp.times}});
    j["design"] = design;
    j["subjects_total"] = total_subjects(r.run);
    j["fisher"] = r.run.fisher;
    const Certificate &c = r.certificate;
    j["determinant"] = c.determinant;
    j["det_root"] = c.det_root;
    j["max_variance"] = c.max_variance;
    j["max_variance_candidate"] = c.argmax;
    j["max_variance_ratio"] = c.variance_ratio;
    j["efficiency_lower_bound"] = c.efficiency_bound;

    auto precision_json = [&r](const Precision &pr) {
        nlohmann::ordered_json pj;
        pj["parameters"] = r.param_names;
        if (!r.param_values.empty()) pj["values"] = r.param_values;
        pj["se"] = pr.se;
        // An RSE of a zero value is infinite: null in JSON.
        if (!pr.rse.empty()) pj["rse_percent"] = pr.rse;
        pj["covariance"] = pr.covariance;
        return pj;
    };
    if (r.precision.available) j["precision"] = precision_json(r.precision);

    const ExactDesign &e = r.exact;
    nlohmann::ordered_json exact;
    exact["subjects"] = e.subjects;
    exact["samples"] = e.samples;
    nlohmann::ordered_json protocols = nlohmann::ordered_json::array();
    for (size_t i = 0; i < e.counts.size(); i++)
        protocols.push_back({{"candidate", r.run.protocols[i].candidate},
                             {"subjects", e.counts[i]},
                             {"times", r.run.protocols[i].times}});
    exact["design"] = protocols;
    exact["determinant"] = e.det;
    exact["efficiency"] = e.efficiency;
    exact["fisher"] = e.fisher;
    if (e.precision.available) exact["precision"] = precision_json(e.precision);
    j["exact_design"] = exact;
    return j;
}

}  // namespace fedorov_cli
