// The build without cairo: SVG pictures only; plot_format_refusal turns PNG and
// PDF away before any work is done.
#include "plot/cairo_back_end.h"

namespace fedorov_cli {

bool cairo_available() { return false; }

std::string draw_with_cairo(const std::string &path, PlotFormat, double, double,
                            const std::function<void(Canvas &)> &) {
    return "cannot write the plot " + path + ": " + plot_format_refusal(path);
}

}  // namespace fedorov_cli
