// What every picture lays out alike at any size: the font sizes for the
// canvas, the width a text takes, axes at nice steps, the colours.
#ifndef FEDOROV_CLI_PLOT_PLOT_LAYOUT_H
#define FEDOROV_CLI_PLOT_PLOT_LAYOUT_H

#include <functional>
#include <string>
#include <vector>

#include "plot/canvas.h"

namespace fedorov_cli {

const Colour white{1, 1, 1}, grid_grey{0.88, 0.88, 0.88}, ink{0.2, 0.2, 0.2}, band_blue{0.62, 0.74, 0.90};
const Colour curve_blue{0.16, 0.38, 0.67}, line_orange{0.85, 0.37, 0.01}, design_red{0.80, 0.10, 0.15};

// Font sizes for a width x height canvas: large enough to read on a small
// picture, in proportion on a large one.
struct Fonts {
    double small, axis, title;
    explicit Fonts(double width, double height);
};

// The width of text at size: DejaVu Sans (the fonts the pictures name
// first) averages 0.55 of the size per character; 0.6 keeps a margin, so
// that texts laid out by it never meet.
double text_width(const std::string &text, double size);

// The text shortened with "..." to fit width at size (whole when it fits).
std::string fitted(const std::string &text, double size, double width);

// The first of texts (longest first) that fits width at size; the last one
// shortened otherwise.
std::string first_fitting(const std::vector<std::string> &texts, double size, double width);

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals
// over range (Heckbert's nice numbers, Graphics Gems 1990).
double nice_step(double range, int count);

struct Axis {
    double low, high;  // data range shown
    double from, to;   // device coordinates
    double map(double v) const { return from + (v - low) / (high - low) * (to - from); }
};

// The grid lines and their labels along an axis at nice steps, as many as
// fit their labels: x labels below the frame, y labels left of it.
void draw_x_grid(Canvas &canvas, const Axis &x, const Axis &y, double size, const char *format = "%.7g");
void draw_y_grid(Canvas &canvas, const Axis &x, const Axis &y, double size, const char *format = "%g");

// Draws a width x height picture to path in the format of its extension
// (SVG by the program itself, PNG and PDF by cairo). Returns an empty
// string, or what went wrong (a file cut short by it is removed).
std::string write_picture(const std::string &path, double width, double height,
                          const std::function<void(Canvas &)> &draw);

// A number of subjects: whole when it is (to a thousandth), else to three
// decimals.
std::string subjects_words(double subjects);

}  // namespace fedorov_cli

#endif
