#include "plot/plot_layout.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "plot/cairo_back_end.h"
#include "plot/plot_file.h"
#include "plot/plot_format.h"
#include "plot/svg_canvas.h"

namespace fedorov_cli {

Fonts::Fonts(double width, double height) {
    // 11 units on the 800 x 500 picture, never below 10 nor above 20.
    small = std::clamp(std::sqrt(width * height) / 57.5, 10.0, 20.0);
    axis = 1.15 * small;
    title = 1.3 * small;
}

double text_width(const std::string &text, double size) {
    // Characters, not bytes: UTF-8 continuation bytes take no room.
    size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return 0.6 * size * static_cast<double>(characters);
}

std::string fitted(const std::string &text, double size, double width) {
    if (text_width(text, size) <= width) return text;
    std::string cut = text;
    while (!cut.empty() && text_width(cut + "...", size) > width) {
        cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
    }
    return cut.empty() ? "" : cut + "...";
}

std::string first_fitting(const std::vector<std::string> &texts, double size, double width) {
    for (const std::string &text : texts)
        if (text_width(text, size) <= width) return text;
    return fitted(texts.back(), size, width);
}

double nice_step(double range, int count) {
    const double raw = range / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    return (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * power;
}

namespace {

TextStyle label_style(double size, Anchor anchor, Baseline baseline) {
    TextStyle style{size, ink};
    style.anchor = anchor;
    style.baseline = baseline;
    return style;
}

std::string tick_label(double v, double step, const char *format) {
    return formatted(format, std::fabs(v) < 1e-9 * step ? 0.0 : v);
}

}  // namespace

void draw_x_grid(Canvas &canvas, const Axis &x, const Axis &y, double size, const char *format) {
    const Stroke grid{grid_grey, 0.6};
    // Fewer intervals until the widest label, with a gap, fits its step.
    for (int count = 8;; count--) {
        const double step = nice_step(x.high - x.low, count);
        double widest = 0.0;
        for (double v = std::ceil(x.low / step) * step; v <= x.high; v += step)
            widest = std::max(widest, text_width(tick_label(v, step, format), size));
        const double spacing = std::fabs(x.map(step) - x.map(0.0));
        if (widest + size <= spacing || count <= 2) {
            for (double v = std::ceil(x.low / step) * step; v <= x.high; v += step) {
                canvas.line({x.map(v), y.from}, {x.map(v), y.to}, grid);
                canvas.text(tick_label(v, step, format), {x.map(v), y.from + 0.5 * size},
                            label_style(size, Anchor::middle, Baseline::top));
            }
            return;
        }
    }
}

void draw_y_grid(Canvas &canvas, const Axis &x, const Axis &y, double size, const char *format) {
    const Stroke grid{grid_grey, 0.6};
    const double height = std::fabs(y.from - y.to);
    // Labels at least two text heights apart.
    const int count = std::clamp(static_cast<int>(height / (2.2 * size)), 2, 6);
    const double step = nice_step(y.high - y.low, count);
    for (double v = std::ceil(y.low / step) * step; v <= y.high + 1e-9 * step; v += step) {
        canvas.line({x.from, y.map(v)}, {x.to, y.map(v)}, grid);
        canvas.text(tick_label(v, step, format), {x.from - 0.5 * size, y.map(v)},
                    label_style(size, Anchor::end, Baseline::middle));
    }
}

std::string write_picture(const std::string &path, double width, double height,
                          const std::function<void(Canvas &)> &draw) {
    const std::string refusal = plot_format_refusal(path);
    if (!refusal.empty()) return "cannot write the plot " + path + ": " + refusal;
    const PlotFormat format = plot_format(path);
    if (format != PlotFormat::svg) return draw_with_cairo(path, format, width, height, draw);
    SvgCanvas canvas(width, height);
    draw(canvas);
    const std::string document = canvas.document();
    PlotFile file(path);
    file.write(document.data(), document.size());
    return file.finish();
}

std::string subjects_words(double subjects) {
    if (std::fabs(subjects - std::round(subjects)) < 5e-4) return formatted("%.0f", subjects);
    return formatted("%.3f", subjects);
}

}  // namespace fedorov_cli
