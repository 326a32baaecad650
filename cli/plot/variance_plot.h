// The picture of the equivalence theorem: the variance function of every
// candidate, the line at p that it touches at the design's protocols.
#ifndef FEDOROV_CLI_PLOT_H
#define FEDOROV_CLI_PLOT_H

#include <string>
#include <vector>

namespace fedorov_cli {

enum class PlotFormat { svg, png, pdf, unknown };

// From the file name's extension (case-insensitive).
PlotFormat plot_format(const std::string &path);

struct PlotData {
    std::vector<double> variance;  // d of every candidate, in candidate order
    std::vector<double> times;     // each candidate's sampling time when every candidate has one; else empty
    std::vector<int> design;       // the design's 1-based candidate numbers
    int p = 0;
    double efficiency_bound = 0.0;  // p / max d
    double variance_ratio = 0.0;    // max d / p
    std::string time_unit;
};

// Draws the picture to path in the format of its extension. Returns an empty
// string, or what went wrong.
std::string draw_variance_plot(const std::string &path, const PlotData &data);

}  // namespace fedorov_cli

#endif
