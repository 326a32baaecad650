// The schedule: when to sample. Above, the model's typical prediction of
// each response over time with its 90 % prediction band (the 5th to 95th
// percentiles of simulated subjects); below, one row per protocol of the
// design, its sampling times on the same axis and its subjects.
#ifndef FEDOROV_CLI_PLOT_SCHEDULE_PLOT_H
#define FEDOROV_CLI_PLOT_SCHEDULE_PLOT_H

#include <string>
#include <vector>

namespace fedorov_cli {

// One arm's prediction of one response on a grid of times.
struct ScheduleCurve {
    std::string arm;  // the arm's name ("" with one arm)
    std::vector<double> times, typical, low, high;
};

// One protocol of the design: its samples (time and 0-based response) and
// its subjects.
struct ScheduleProtocol {
    std::string arm;    // "" with one arm
    int arm_index = 0;  // 0-based, the curve's colour
    double subjects = 0.0;
    std::vector<double> times;
    std::vector<int> responses;
};

struct ScheduleCurves {
    std::vector<std::string> responses;              // "C", "E": one panel each
    std::vector<std::vector<ScheduleCurve>> curves;  // per response, per arm
    std::vector<ScheduleProtocol> protocols;         // largest subjects first
    std::string time_unit;
    std::string title;  // "Design: 300 subjects, 1200 samples"
    int simulated = 0;  // subjects simulated for the band
    double width = 800, height = 500;
};

// Draws the picture to path (.svg, .png, .pdf). Returns an empty string, or
// what went wrong (a file cut short by it is removed).
std::string draw_schedule_plot(const std::string &path, const ScheduleCurves &data);

}  // namespace fedorov_cli

#endif
