#include "report.h"

#include <string>

namespace fedorov_cli {

namespace {

std::string join_times(const std::vector<double> &times) {
    std::string text;
    char number[32];
    for (double t : times) {
        std::snprintf(number, sizeof number, "%g", t);
        if (!text.empty()) text += ' ';
        text += number;
    }
    return text;
}

}  // namespace

std::string describe_start(const InitialDesign &start) {
    std::string text = start.chosen ? "greedy choice" : "given";
    text += ": candidates";
    for (size_t i = 0; i < start.candidates.size(); i++) text += (i ? ", " : " ") + std::to_string(start.candidates[i]);
    bool equal = true;
    for (double f : start.frequencies) equal = equal && f == start.frequencies.front();
    if (start.candidates.size() == 1) {
        text += " with frequency 1";
    } else if (equal) {
        text += " with frequency 1/" + std::to_string(start.candidates.size()) + " each";
    } else {
        text += " with frequencies";
        char number[32];
        for (size_t i = 0; i < start.frequencies.size(); i++) {
            std::snprintf(number, sizeof number, "%g", start.frequencies[i]);
            text += (i ? ", " : " ") + std::string(number);
        }
    }
    return text;
}

void print_text_header(std::FILE *out, const RunReport &r) {
    const Problem &pb = r.problem;
    std::fprintf(out, "Candidates:     %s (%d candidates, p = %d, N = %d)\n", pb.candidates.c_str(), pb.ncand, pb.p,
                 pb.samples);
    std::fprintf(out, "Initial design: %s\n", describe_start(r.start).c_str());
    std::fprintf(out, "Results file:   %s\n", pb.results.c_str());
    std::fflush(out);
}

void print_text_result(std::FILE *out, const RunReport &r) {
    std::fprintf(out, "Status:         %d (%d iteration%s)\n\n", r.run.status, r.run.status,
                 r.run.status == 1 ? "" : "s");

    std::fprintf(out, "Final design: %zu protocol%s\n", r.run.protocols.size(),
                 r.run.protocols.size() == 1 ? "" : "s");
    std::fprintf(out, "  candidate    frequency  share of subjects      subjects  sampling times\n");
    for (const FinalProtocol &fp : r.run.protocols)
        std::fprintf(out, "  %9d  %11.6f  %17.6f  %12.3f  %s\n", fp.candidate, fp.frequency, fp.share, fp.subjects,
                     join_times(fp.times).c_str());

    const Certificate &c = r.certificate;
    std::fprintf(out, "\nDeterminant:                        %.10e\n", c.determinant);
    std::fprintf(out, "Efficiency det^(1/p):               %.10e\n", c.efficiency);
    std::fprintf(out, "Largest variance function / p:      %.8f (candidate %d; 1 at the optimum)\n", c.variance_ratio,
                 c.argmax);
    std::fprintf(out, "D-efficiency lower bound p / max d: %.8f\n", c.efficiency_bound);
}

nlohmann::ordered_json json_report(const RunReport &r) {
    nlohmann::ordered_json j;
    j["candidates_file"] = r.problem.candidates;
    j["results_file"] = r.problem.results;
    j["ncand"] = r.problem.ncand;
    j["p"] = r.problem.p;
    j["samples"] = r.problem.samples;
    j["initial_design"] = {{"chosen", r.start.chosen},
                           {"candidates", r.start.candidates},
                           {"frequencies", r.start.frequencies}};
    j["status"] = r.run.status;
    if (r.run.status < 0) {
        j["error"] = status_meaning(r.run.status);
        return j;
    }
    j["iterations"] = r.run.status;
    nlohmann::ordered_json design = nlohmann::ordered_json::array();
    for (const FinalProtocol &fp : r.run.protocols)
        design.push_back({{"candidate", fp.candidate},
                          {"frequency", fp.frequency},
                          {"share", fp.share},
                          {"subjects", fp.subjects},
                          {"times", fp.times}});
    j["design"] = design;
    j["fisher"] = r.run.fisher;
    const Certificate &c = r.certificate;
    j["determinant"] = c.determinant;
    j["efficiency"] = c.efficiency;
    j["max_variance"] = c.max_variance;
    j["max_variance_candidate"] = c.argmax;
    j["max_variance_ratio"] = c.variance_ratio;
    j["efficiency_lower_bound"] = c.efficiency_bound;
    return j;
}

}  // namespace fedorov_cli
