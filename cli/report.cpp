#include "report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "json_writer.h"
#include "number_text.h"

namespace fedorov_cli {

std::string counted(long long count, const char *singular, const char *plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (Unicode, table
// 3-7), or 0.
size_t utf8_sequence(const std::string &text, size_t i) {
    auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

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

// A final protocol's samples: its label when the report has labels, else
// its sampling times.
std::string protocol_text(const RunReport &r, size_t i) {
    return r.protocol_labels.empty() ? join_times(r.run.protocols[i].times) : r.protocol_labels[i];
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
    std::string note = "  SE: the design above, " + subjects_text(r.size.subjects) + " subjects";
    if (exact)
        note += "; SE exact: the exact design, " + counted(r.exact.subjects, "subject", "subjects");
    else
        note += "; none for the exact design of " + counted(r.exact.subjects, "subject", "subjects") +
                ", which does not identify every parameter";
    std::fprintf(out, "%s\n", note.c_str());
}

// A list of numbers as "1, 0.5, 2".
std::string joined(const std::vector<double> &values) {
    std::string text;
    for (size_t i = 0; i < values.size(); i++) text += (i ? ", " : "") + formatted("%g", values[i]);
    return text;
}

}  // namespace

const char *criterion_value_meaning(const std::string &name) {
    if (name == "ED") return "expected log det M";
    if (name == "Ds") return "log det of the interest information";
    return "-trace(W M^-1)";
}

std::string describe_criterion(const RunReport &r) {
    if (r.criterion_name == "ED") {
        bool equal = true;
        for (double w : r.scenario_weights) equal = equal && w == r.scenario_weights.front();
        const long long count = static_cast<long long>(r.scenario_weights.size());
        if (r.prior_draws > 0)
            return "ED, expected log det over " + counted(count, "scenario", "scenarios") +
                   " of the typical values drawn from the study's random effects (seed " +
                   std::to_string(r.prior_seed) + ")";
        return "ED, expected log det over " + counted(count, "scenario", "scenarios") +
               (equal ? " of equal weight" : " of weights " + joined(r.scenario_weights));
    }
    if (r.criterion_name == "Ds") {
        std::string names;
        for (size_t i = 0; i < r.interest.size(); i++) names += (i ? ", " : "") + r.interest[i];
        return "Ds for " + names + " (" + std::to_string(r.interest.size()) + " of " +
               std::to_string(r.problem.p) + " parameters; the others a nuisance)";
    }
    return "A, -trace(W M^-1) with W = diag(" + joined(r.a_weights) + ")";
}

std::string utf8_text(const std::string &bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8_sequence(bytes, i);
        if (length > 0) {
            text.append(bytes, i, length);
            i += length;
        } else {
            const auto byte = static_cast<unsigned char>(bytes[i++]);
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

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

std::string study_size_text(const RunReport &r) {
    const StudySize &size = r.size;
    std::string text;
    switch (size.kind) {
    case StudySize::by_samples:
        text = "N = " + counted(r.problem.samples, "sample", "samples");
        break;
    case StudySize::by_subjects:
        text = counted(size.exact_subjects, "subject", "subjects");
        break;
    case StudySize::by_budget:
        text = "a budget of " + formatted("%.10g", size.scale_budget);
        break;
    }
    if (size.costed) text += "; cost " + size.cost_words;
    return text;
}

void print_text_header(std::FILE *out, const RunReport &r) {
    const Problem &pb = r.problem;
    for (const std::string &line : r.header) std::fprintf(out, "%s\n", line.c_str());
    if (r.header.empty())
        std::fprintf(out, "Candidates:     %s (%s, p = %d)\n",
                     pb.candidates == "-" ? "standard input" : pb.candidates.c_str(),
                     counted(pb.ncand, "candidate", "candidates").c_str(), pb.p);
    else
        std::fprintf(out, "Candidates:     %s, p = %d\n", counted(pb.ncand, "candidate", "candidates").c_str(),
                     pb.p);
    std::fprintf(out, "Study size:     %s\n", study_size_text(r).c_str());
    std::fprintf(out, "Initial design: %s\n", describe_start(r.start).c_str());
    std::fprintf(out, "Results file:   %s\n", pb.results.c_str());
    if (!r.criterion_name.empty()) std::fprintf(out, "Criterion:      %s\n", describe_criterion(r).c_str());
    std::fflush(out);
}

namespace {

// What the refinement did, in words.
std::string refinement_text(const RunReport &r) {
    const Refinement &f = r.run.refinement;
    if (!f.ran) return "not run (--no-refine): the exchange algorithm's design, as it stopped";
    const std::string bound = r.criterion.given ? "bound" : "p";
    std::string text;
    if (f.exchange_status < 0)
        text = "the exchange algorithm stopped after " + counted(r.run.iterations, "iteration", "iterations") +
               " (status " + std::to_string(f.exchange_status) + ": " +
               (f.exchange_status == FEDOROV_TOO_MANY ? std::string("it reached its limit of p(p+1)/2 protocols")
                                                      : std::string(fedorov_status_string(f.exchange_status))) +
               "); the refinement went on from its design";
    else
        text = "the exchange algorithm's design refined";
    if (r.run.status == FEDOROV_LIMIT_REACHED)
        text +=
            ", and stopped at its limit before max d <= " + bound + " (1 + " + formatted("%g", r.tolerance) + ")";
    else
        text += " to max d <= " + bound + " (1 + " + formatted("%g", r.tolerance) + ")";
    text += ": " + counted(f.steps, "exchange step", "exchange steps") + ", " +
            counted(f.reductions, "support reduction", "support reductions") +
            (f.polished ? ", the frequencies polished" : "");
    return text;
}

// What the columns of the design mean, at the study's size.
const char *design_legend(const StudySize &size) {
    if (size.kind == StudySize::by_subjects && size.costed)
        return "  subjects: the protocol's share of the study's subjects; share of subjects: the same as a\n"
               "  fraction; frequency: its share of the cost (the candidates' matrices are scaled by the cost)\n";
    if (size.kind == StudySize::by_subjects)
        return "  subjects: the protocol's share of the study's subjects; share of subjects: the same as a\n"
               "  fraction; frequency: its share of the samples\n";
    if (size.costed)
        return "  frequency: the protocol's share of the budget; share of subjects: its share of the\n"
               "  subjects; subjects: frequency x budget / (what one subject of it costs)\n";
    return "  frequency: the protocol's share of the N samples; share of subjects: its share of the\n"
           "  subjects; subjects: frequency x N / (its number of samples)\n";
}

std::string cost_of(const StudySize &size, double cost) {
    return size.costed ? ", cost " + formatted("%.10g", cost) : std::string();
}

void print_evaluation(std::FILE *out, const RunReport &r) {
    const Evaluation &e = r.evaluation;
    const StudySize &size = r.size;
    std::fprintf(out, "\nEvaluation of %s: %s, %s subjects, %s%s\n", e.file.c_str(),
                 counted(static_cast<long long>(e.protocols.size()), "protocol", "protocols").c_str(),
                 subjects_text(e.subjects).c_str(), counted(e.samples, "sample", "samples").c_str(),
                 cost_of(size, e.cost).c_str());
    std::fprintf(out, "   subjects  candidate  %s\n", times_heading(r.time_unit).c_str());
    for (const EvaluatedProtocol &p : e.protocols)
        std::fprintf(out, "  %9s  %9d  %s\n", subjects_text(p.subjects).c_str(), p.candidate, p.label.c_str());
    std::fprintf(out, "  Determinant of its Fisher matrix:  %.10e\n", e.det);
    const char *per = size.costed ? "unit cost" : "sample";
    if (e.efficiency > 0.0)
        std::fprintf(out,
                     "  %s-efficiency against the optimum: %.6f per %s (the optimum gives the same information "
                     "with %.1f %% of the %s)\n",
                     e.criterion.c_str(), e.efficiency, per, 100.0 * e.efficiency,
                     size.costed ? "cost" : "samples");
    else
        std::fprintf(out,
                     "  %s-efficiency against the optimum: 0 (the design does not identify every parameter)\n",
                     e.criterion.c_str());
    if (!e.precision.available) {
        std::fprintf(out,
                     "  No precision: its Fisher matrix is not positive definite; add protocols or subjects that "
                     "inform every parameter\n");
        return;
    }
    const bool relative = !r.param_values.empty();
    size_t name_width = 9;
    for (const std::string &name : r.param_names) name_width = std::max(name_width, name.size());
    std::string heading = "  parameter" + std::string(name_width - 9, ' ');
    if (relative) heading += right("value", 14);
    heading += right("SE", 14);
    if (relative) heading += right("RSE %", 10);
    heading += right("SE optimum", 14);
    if (relative) heading += right("RSE % optimum", 15);
    std::fprintf(out, "%s\n", heading.c_str());
    for (size_t i = 0; i < r.param_names.size(); i++) {
        std::string row = "  " + r.param_names[i] + std::string(name_width - r.param_names[i].size(), ' ');
        if (relative) row += right(formatted("%.6g", r.param_values[i]), 14);
        row += right(formatted("%.6g", e.precision.se[i]), 14);
        if (relative) row += right(rse_text(e.precision.rse[i]), 10);
        row += right(e.optimum_precision.available ? formatted("%.6g", e.optimum_precision.se[i]) : "-", 14);
        if (relative) row += right(e.optimum_precision.available ? rse_text(e.optimum_precision.rse[i]) : "-", 15);
        std::fprintf(out, "%s\n", row.c_str());
    }
    std::fprintf(out,
                 "  SE: the design evaluated, %s subjects; SE optimum: the optimal design for the same %s, %s "
                 "subjects\n",
                 subjects_text(e.subjects).c_str(),
                 size.costed ? ("cost " + formatted("%.10g", e.cost)).c_str()
                             : counted(e.samples, "sample", "samples").c_str(),
                 subjects_text(e.optimum_subjects).c_str());
    if (!e.targets.empty()) {
        std::string names;
        bool same = true;
        for (const Target &t : e.targets) same = same && t.percent == e.targets.front().percent;
        for (const Target &t : e.targets)
            names += (names.empty() ? "" : ", ") + r.param_names[static_cast<size_t>(t.parameter)] +
                     (same ? "" : " " + formatted("%g", t.percent) + " %");
        std::fprintf(out,
                     "  Subjects for RSE at most %s: %lld with this design's shares of subjects, %lld with "
                     "the optimum's (RSE falls as 1 / sqrt(subjects))\n",
                     (same ? formatted("%g", e.targets.front().percent) + " % on " + names : names).c_str(),
                     e.needed, e.needed_optimum);
    }
}

}  // namespace

void print_text_result(std::FILE *out, const RunReport &r) {
    std::fprintf(out, "Status:         %d (%s), %s\n", r.run.status, fedorov_status_string(r.run.status),
                 counted(r.run.iterations, "iteration", "iterations").c_str());
    std::fprintf(out, "Refinement:     %s\n", refinement_text(r).c_str());
    std::fputc('\n', out);

    const StudySize &size = r.size;
    std::fprintf(out, "Final design: %s, %s subjects, %s samples%s\n",
                 counted(static_cast<long long>(r.run.protocols.size()), "protocol", "protocols").c_str(),
                 subjects_text(size.subjects).c_str(), subjects_text(size.samples).c_str(),
                 cost_of(size, size.cost).c_str());
    std::fprintf(out, "  candidate    frequency  share of subjects      subjects  %s%s\n",
                 size.costed ? "cost/subject  " : "", times_heading(r.time_unit).c_str());
    for (size_t i = 0; i < r.run.protocols.size(); i++) {
        const FinalProtocol &fp = r.run.protocols[i];
        const std::string cost = size.costed ? formatted("%12.6g  ", r.protocol_costs[i]) : "";
        std::fprintf(out, "  %9d  %11.6f  %17.6f  %12.3f  %s%s\n", fp.candidate, fp.frequency, fp.share,
                     fp.subjects, cost.c_str(), protocol_text(r, i).c_str());
    }
    std::fputs(design_legend(size), out);

    const Certificate &c = r.certificate;
    std::fprintf(out, "\nDeterminant of the Fisher matrix:    %.10e\n", c.determinant);
    // The results file records the candidates' scale, which is the study's
    // unless the study is a number of subjects.
    std::fprintf(out,
                 size.factor == 1.0 ? "det^(1/p), the results file's EFF:   %.10e\n"
                                    : "det^(1/p):                          %.10e\n",
                 c.det_root);
    if (r.criterion.given) {
        const CriterionCertificate &k = r.criterion;
        std::fprintf(out, "%s-criterion value (%s): %.10e\n", k.name.c_str(), criterion_value_meaning(k.name),
                     k.value);
        std::fprintf(out,
                     "Largest variance function / bound:   %.8f (candidate %d; bound %.10g; 1 at the optimum)\n",
                     k.variance_ratio, k.argmax, k.bound);
        std::fprintf(out, "%s-efficiency, at least bound / max d: %.8f\n", k.name.c_str(), k.efficiency_bound);
    } else {
        std::fprintf(out, "Largest variance function / p:       %.8f (candidate %d; 1 at the optimum)\n",
                     c.variance_ratio, c.argmax);
        std::fprintf(out, "D-efficiency, at least p / max d:    %.8f\n", c.efficiency_bound);
    }

    const ExactDesign &e = r.exact;
    std::fprintf(out, "\nExact design: %s by efficient rounding, %s%s\n",
                 counted(e.subjects, "subject", "subjects").c_str(),
                 counted(e.samples, "sample", "samples").c_str(), cost_of(size, e.cost).c_str());
    std::fprintf(out, "  candidate  subjects  %s\n", times_heading(r.time_unit).c_str());
    for (size_t i = 0; i < e.counts.size(); i++)
        std::fprintf(out, "  %9d  %8d  %s\n", r.run.protocols[i].candidate, e.counts[i],
                     protocol_text(r, i).c_str());
    std::fprintf(out, "  Determinant of its Fisher matrix:  %.10e\n", e.det);
    std::fprintf(out, "  D-efficiency against the design above (information per %s): %.8f\n",
                 size.costed ? "unit cost" : "sample", e.efficiency);

    if (r.precision.available)
        print_precision(out, r);
    else
        std::fprintf(out,
                     "\nPredicted precision: none; the Fisher matrix is not positive definite to working\n"
                     "precision, so the design does not identify every parameter\n");
    if (r.evaluation.given) print_evaluation(out, r);
}

namespace {

void precision_json(JsonWriter &json, const RunReport &r, const Precision &precision) {
    // null: the matrix is not positive definite, so no parameter's precision
    // is defined.
    if (!precision.available) return json.null();
    json.begin_object();
    json.key("parameters");
    json.array(r.param_names);
    if (!r.param_values.empty()) {
        json.key("values");
        json.array(r.param_values);
    }
    json.key("se");
    json.array(precision.se);
    // An RSE of a zero value is infinite: null in JSON.
    if (!precision.rse.empty()) {
        json.key("rse_percent");
        json.array(precision.rse);
    }
    json.key("covariance");
    json.array(precision.covariance);
    json.end_object();
}

}  // namespace

std::string json_report(const RunReport &r) {
    JsonWriter json;
    json.begin_object();
    json.key("candidates_file");
    json.value(r.problem.candidates);
    json.key("results_file");
    json.value(r.problem.results);
    json.key("ncand");
    json.value(r.problem.ncand);
    json.key("p");
    json.value(r.problem.p);
    json.key("samples");
    json.value(r.problem.samples);
    if (!r.time_unit.empty()) {
        json.key("time_unit");
        json.value(r.time_unit);
    }
    json.key("initial_design");
    json.begin_object();
    json.key("chosen");
    json.value(r.start.chosen);
    json.key("candidates");
    json.array(r.start.candidates);
    json.key("frequencies");
    json.array(r.start.frequencies);
    json.end_object();
    json.key("study_size");
    json.begin_object();
    json.key("kind");
    json.value(r.size.kind == StudySize::by_samples    ? "samples"
               : r.size.kind == StudySize::by_subjects ? "subjects"
                                                       : "budget");
    if (r.size.kind == StudySize::by_subjects) {
        json.key("subjects");
        json.value(r.size.exact_subjects);
    }
    if (r.size.costed) {
        json.key("budget");
        json.value(r.size.scale_budget);
        json.key("cost");
        json.value(r.size.cost_words);
    }
    json.end_object();
    json.key("status");
    json.value(r.run.status);
    json.key("status_name");
    json.value(fedorov_status_name(r.run.status) != nullptr ? fedorov_status_name(r.run.status) : "");
    if (r.run.status < 0) {
        json.key("error");
        json.value(fedorov_status_string(r.run.status));
    }
    json.key("history");
    json.begin_array();
    for (const HistoryRecord &h : r.run.history) {
        json.begin_object();
        json.key("iteration");
        json.value(h.iteration);
        json.key("protocols");
        json.value(h.nprot);
        json.key("determinant");
        json.value(h.det);
        json.end_object();
    }
    json.end_array();
    if (r.run.protocols.empty()) {
        json.end_object();
        return json.text();
    }
    json.key("iterations");
    json.value(r.run.iterations);
    if (r.run.refinement.ran) {
        json.key("refinement");
        json.begin_object();
        json.key("steps");
        json.value(r.run.refinement.steps);
        json.key("reductions");
        json.value(r.run.refinement.reductions);
        json.key("polished");
        json.value(r.run.refinement.polished);
        json.key("max_variance");
        json.value(r.run.refinement.max_variance);
        json.key("exchange_status");
        json.value(r.run.refinement.exchange_status);
        json.key("tolerance");
        json.value(r.tolerance);
        json.end_object();
    }
    json.key("design");
    json.begin_array();
    for (const FinalProtocol &fp : r.run.protocols) {
        json.begin_object();
        json.key("candidate");
        json.value(fp.candidate);
        json.key("frequency");
        json.value(fp.frequency);
        json.key("share");
        json.value(fp.share);
        json.key("subjects");
        json.value(fp.subjects);
        if (r.size.costed) {
            json.key("cost_per_subject");
            json.value(r.protocol_costs[static_cast<size_t>(&fp - r.run.protocols.data())]);
        }
        json.key("times");
        json.array(fp.times);
        if (!r.protocol_labels.empty()) {
            json.key("label");
            json.value(r.protocol_labels[static_cast<size_t>(&fp - r.run.protocols.data())]);
        }
        json.end_object();
    }
    json.end_array();
    json.key("subjects_total");
    json.value(r.size.subjects);
    json.key("samples_total");
    json.value(r.size.samples);
    if (r.size.costed) {
        json.key("cost_total");
        json.value(r.size.cost);
    }
    // Every symmetric matrix of the object is packed this way.
    json.key("fisher_layout");
    json.value("packed lower triangle, row after row: entry (i, j), j <= i, counted from 0, at i(i+1)/2 + j");
    json.key("fisher");
    json.array(r.run.fisher);
    const Certificate &c = r.certificate;
    json.key("determinant");
    json.value(c.determinant);
    json.key("det_root");
    json.value(c.det_root);
    json.key("max_variance");
    json.value(c.max_variance);
    json.key("max_variance_candidate");
    json.value(c.argmax);
    json.key("max_variance_ratio");
    json.value(c.variance_ratio);
    json.key("efficiency_lower_bound");
    json.value(c.efficiency_bound);
    if (r.json_variance) {
        json.key("variance");
        json.array(r.criterion.given ? r.criterion.variance : c.variance);
    }
    if (r.criterion.given) {
        const CriterionCertificate &k = r.criterion;
        json.key("criterion");
        json.begin_object();
        json.key("name");
        json.value(k.name);
        if (!r.interest.empty()) {
            json.key("interest");
            json.array(r.interest);
        }
        if (!r.scenarios.empty()) {
            json.key("scenarios");
            json.array(r.scenarios);
        }
        if (r.prior_draws > 0) {
            json.key("prior");
            json.begin_object();
            json.key("draws");
            json.value(r.prior_draws);
            json.key("seed");
            json.value(static_cast<long long>(r.prior_seed));
            json.end_object();
        }
        if (!r.scenario_weights.empty()) {
            json.key("scenario_weights");
            json.array(r.scenario_weights);
        }
        if (!r.a_weights.empty()) {
            json.key("weights");
            json.array(r.a_weights);
        }
        json.key("value");
        json.value(k.value);
        json.key("bound");
        json.value(k.bound);
        json.key("max_variance");
        json.value(k.max_variance);
        json.key("max_variance_candidate");
        json.value(k.argmax);
        json.key("max_variance_ratio");
        json.value(k.variance_ratio);
        json.key("efficiency_lower_bound");
        json.value(k.efficiency_bound);
        json.end_object();
    }
    json.key("precision");
    precision_json(json, r, r.precision);

    const ExactDesign &e = r.exact;
    json.key("exact_design");
    json.begin_object();
    json.key("subjects");
    json.value(e.subjects);
    json.key("samples");
    json.value(e.samples);
    if (r.size.costed) {
        json.key("cost");
        json.value(e.cost);
    }
    json.key("design");
    json.begin_array();
    for (size_t i = 0; i < e.counts.size(); i++) {
        json.begin_object();
        json.key("candidate");
        json.value(r.run.protocols[i].candidate);
        json.key("subjects");
        json.value(e.counts[i]);
        json.key("times");
        json.array(r.run.protocols[i].times);
        json.end_object();
    }
    json.end_array();
    json.key("determinant");
    json.value(e.det);
    json.key("efficiency");
    json.value(e.efficiency);
    json.key("fisher");
    json.array(e.fisher);
    json.key("precision");
    precision_json(json, r, e.precision);
    json.end_object();
    if (r.evaluation.given) {
        const Evaluation &v = r.evaluation;
        json.key("evaluation");
        json.begin_object();
        json.key("file");
        json.value(v.file);
        json.key("design");
        json.begin_array();
        for (const EvaluatedProtocol &ep : v.protocols) {
            json.begin_object();
            json.key("candidate");
            json.value(ep.candidate);
            json.key("subjects");
            json.value(ep.subjects);
            json.key("label");
            json.value(ep.label);
            json.end_object();
        }
        json.end_array();
        json.key("subjects");
        json.value(v.subjects);
        json.key("samples");
        json.value(v.samples);
        json.key("cost");
        json.value(v.cost);
        json.key("determinant");
        json.value(v.det);
        json.key("criterion");
        json.value(v.criterion);
        json.key("efficiency");
        json.value(v.efficiency);
        json.key("fisher");
        json.array(v.fisher);
        json.key("precision");
        precision_json(json, r, v.precision);
        json.key("optimum_subjects");
        json.value(v.optimum_subjects);
        json.key("optimum_precision");
        precision_json(json, r, v.optimum_precision);
        if (!v.targets.empty()) {
            json.key("targets");
            json.begin_array();
            for (const Target &t : v.targets) {
                json.begin_object();
                json.key("parameter");
                json.value(r.param_names[static_cast<size_t>(t.parameter)]);
                json.key("rse_percent");
                json.value(t.percent);
                json.end_object();
            }
            json.end_array();
            json.key("subjects_needed");
            json.value(v.needed);
            json.key("subjects_needed_optimum");
            json.value(v.needed_optimum);
        }
        json.end_object();
    }
    json.end_object();
    return json.text();
}

}  // namespace fedorov_cli
