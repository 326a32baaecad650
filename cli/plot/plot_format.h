// The formats of the picture, told by the file name's extension.
#ifndef FEDOROV_CLI_PLOT_PLOT_FORMAT_H
#define FEDOROV_CLI_PLOT_PLOT_FORMAT_H

#include <string>

namespace fedorov_cli {

enum class PlotFormat { svg, png, pdf, unknown };

// From the file name's extension (case-insensitive).
PlotFormat plot_format(const std::string &path);

// Why this build cannot write path's format, or an empty string when it can:
// SVG always, PNG and PDF in the build with cairo.
std::string plot_format_refusal(const std::string &path);

}  // namespace fedorov_cli

#endif
