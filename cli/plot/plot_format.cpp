#include "plot/plot_format.h"

#include <cctype>

#include "plot/cairo_back_end.h"

namespace fedorov_cli {

PlotFormat plot_format(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return PlotFormat::unknown;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "svg") return PlotFormat::svg;
    if (ext == "png") return PlotFormat::png;
    if (ext == "pdf") return PlotFormat::pdf;
    return PlotFormat::unknown;
}

std::string plot_format_refusal(const std::string &path) {
    const PlotFormat format = plot_format(path);
    if (format == PlotFormat::unknown) return "the file name must end in .svg, .png or .pdf";
    if (format == PlotFormat::svg || cairo_available()) return "";
    return std::string(format == PlotFormat::png ? "PNG" : "PDF") +
           " pictures need the fedorov program built with cairo (install libcairo2-dev and pkg-config, "
           "then build again); this build writes .svg";
}

}  // namespace fedorov_cli
