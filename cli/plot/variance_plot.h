// The picture of the equivalence theorem: the variance function of every
// candidate, the line at p that it touches at the design's protocols.
#ifndef FEDOROV_CLI_PLOT_VARIANCE_PLOT_H
#define FEDOROV_CLI_PLOT_VARIANCE_PLOT_H

#include <string>
#include <vector>

namespace fedorov_cli {

struct PlotData {
    std::vector<double> variance;  // d of every candidate, in candidate order
    std::vector<double> times;     // each candidate's sampling time when every candidate has one; else empty
    std::vector<int> design;       // the design's 1-based candidate numbers
    std::vector<std::string> design_labels;  // their samples in words (times, arm), in design order
    int p = 0;
    double efficiency_bound = 0.0;  // p / max d (bound / max d)
    double variance_ratio = 0.0;    // max d / p (max d / bound)
    // A criterion other than D: its name ("Ds") and bound, where the line is
    // drawn instead of at p; empty: D.
    std::string criterion;
    double bound = 0.0;
    std::string time_unit;
    double width = 800, height = 500;  // the picture's size
};

// Draws the picture to path in the format of its extension (SVG by the
// program itself, PNG and PDF by cairo). Returns an empty string, or what
// went wrong (a file cut short by it is removed).
std::string draw_variance_plot(const std::string &path, const PlotData &data);

}  // namespace fedorov_cli

#endif
