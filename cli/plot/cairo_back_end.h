// PNG and PDF pictures: drawn by cairo in the build that has it
// (cairo_canvas.cpp); the build without it (without_cairo.cpp) has none.
#ifndef FEDOROV_CLI_PLOT_CAIRO_BACK_END_H
#define FEDOROV_CLI_PLOT_CAIRO_BACK_END_H

#include <functional>
#include <string>

#include "plot/canvas.h"
#include "plot/plot_format.h"

namespace fedorov_cli {

// Whether this build draws with cairo.
bool cairo_available();

// draw on a width x height canvas, written to path as format (png: at twice
// the size, so that lines and text stay sharp; pdf). Returns an empty string,
// or what went wrong; a file cut short is removed.
std::string draw_with_cairo(const std::string &path, PlotFormat format, double width, double height,
                            const std::function<void(Canvas &)> &draw);

}  // namespace fedorov_cli

#endif
