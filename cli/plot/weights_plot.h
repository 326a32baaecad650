// The design's weights: one bar per protocol, labelled by its samples, of
// its share of the subjects, with its subjects at the bar's end.
#ifndef FEDOROV_CLI_PLOT_WEIGHTS_PLOT_H
#define FEDOROV_CLI_PLOT_WEIGHTS_PLOT_H

#include <string>
#include <vector>

namespace fedorov_cli {

struct WeightBar {
    std::string label;  // the protocol's samples ("0.25 4 24 48")
    double share;       // of the subjects, 0 to 1
    double subjects;    // the exact design's
};

struct WeightsData {
    std::vector<WeightBar> bars;  // largest first
    std::string title;            // "Design: 300 subjects, 1200 samples"
    std::string time_unit;
    double width = 800, height = 500;
};

// Draws the picture to path (.svg, .png, .pdf). Returns an empty string, or
// what went wrong (a file cut short by it is removed).
std::string draw_weights_plot(const std::string &path, const WeightsData &data);

}  // namespace fedorov_cli

#endif
