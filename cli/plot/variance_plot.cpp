#include "plot/variance_plot.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "number_text.h"
#include "plot/canvas.h"
#include "plot/plot_layout.h"

namespace fedorov_cli {

namespace {

const Stroke curve_stroke{curve_blue, 1.4}, p_line_stroke{line_orange, 1.4, true}, design_stroke{design_red, 2.0};

// Where everything goes on a canvas of the data's size: the frame inside
// margins that fit the fonts, the title, subtitle and legend rows above it.
struct Frame {
    Fonts fonts;
    double left, right, top, bottom;  // the frame's edges
    double title_y, subtitle_y, legend_y;
    explicit Frame(const PlotData &d) : fonts(d.width, d.height) {
        const double s = fonts.small;
        title_y = 0.9 * fonts.title;
        subtitle_y = title_y + 1.5 * fonts.title;
        legend_y = subtitle_y + 1.7 * s;
        top = legend_y + 1.6 * s;
        left = 2.2 * fonts.axis + 5.0 * s;  // the axis title and labels of up to 7 characters
        right = d.width - 2.0 * s;
        bottom = d.height - 3.2 * fonts.axis;
    }
};

// Where every candidate goes: its x (the sampling time, or the rank by
// decreasing variance function), the order along the axis, and the axes.
struct Layout {
    bool over_time;
    std::vector<size_t> order;  // candidates by increasing x
    std::vector<double> x;      // of each candidate
    Axis ax, ay;

    Point at(const PlotData &data, size_t k) const { return {ax.map(x[k]), ay.map(data.variance[k])}; }
    Point frame_corner() const { return {ax.from, ay.to}; }
    double frame_width() const { return ax.to - ax.from; }
    double frame_height() const { return ay.from - ay.to; }
};

// The line's level: p for D, the criterion's bound otherwise.
double line_level(const PlotData &data) {
    return data.criterion.empty() ? static_cast<double>(data.p) : data.bound;
}

Layout lay_out(const PlotData &data, const Frame &frame) {
    const size_t ncand = data.variance.size();
    Layout layout;
    layout.over_time = !data.times.empty();
    std::vector<size_t> &order = layout.order;
    std::vector<double> &x = layout.x;
    order.resize(ncand);
    std::iota(order.begin(), order.end(), size_t{0});
    x.resize(ncand);
    if (layout.over_time) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return data.times[a] < data.times[b]; });
        for (size_t k = 0; k < ncand; k++) x[k] = data.times[k];
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return data.variance[a] > data.variance[b]; });
        for (size_t rank = 0; rank < ncand; rank++) x[order[rank]] = static_cast<double>(rank + 1);
    }
    double x_low = x[order.front()], x_high = x[order.back()];
    if (x_high <= x_low) x_high = x_low + 1;
    const double pad = 0.02 * (x_high - x_low);
    // d from a little below its smallest value: the picture is about how
    // close the candidates come to the line, not about zero.
    const double level = line_level(data);
    const auto [d_min, d_max] = std::minmax_element(data.variance.begin(), data.variance.end());
    const double d_high = std::max(*d_max, level);
    const double d_low = std::min(*d_min, level);
    const double d_span = d_high > d_low ? d_high - d_low : std::max(1.0, d_high);
    const double low_step = nice_step(d_span, 6);
    layout.ax = {x_low - pad, x_high + pad, frame.left, frame.right};
    // Room above the curve for the design's labels.
    layout.ay = {std::max(0.0, std::floor((d_low - 0.04 * d_span) / low_step) * low_step), d_high + 0.12 * d_span,
                 frame.bottom, frame.top};
    return layout;
}

TextStyle text_style(double size, Anchor anchor = Anchor::start, Baseline baseline = Baseline::middle) {
    TextStyle style{size, ink};
    style.anchor = anchor;
    style.baseline = baseline;
    return style;
}

void draw_axis_titles(Canvas &canvas, const Layout &layout, const PlotData &data, const Frame &frame) {
    const Axis &ax = layout.ax, &ay = layout.ay;
    TextStyle style = text_style(frame.fonts.axis, Anchor::middle);
    std::string x_title;
    if (layout.over_time)
        x_title = data.time_unit.empty() ? "sampling time" : "sampling time (" + data.time_unit + ")";
    else
        x_title = first_fitting(
            {"candidate protocols, by decreasing variance function", "candidates, by decreasing d", "candidates"},
            style.size, ax.to - ax.from);
    canvas.text(x_title, {(ax.from + ax.to) / 2, data.height - 1.1 * frame.fonts.axis}, style);
    style.vertical = true;
    canvas.text(fitted("variance function d", style.size, ay.from - ay.to),
                {1.1 * frame.fonts.axis, (ay.from + ay.to) / 2}, style);
}

// The variance function of every candidate, joined along the axis. A line of
// the width of the frame shows no more than one value per device unit: beyond
// that, each column keeps its first, smallest, largest and last candidate, in
// their order along the axis.
void draw_curve(Canvas &canvas, const Layout &layout, const PlotData &data) {
    const size_t ncand = data.variance.size();
    const std::vector<size_t> &order = layout.order;
    const bool thin = ncand > 4 * static_cast<size_t>(layout.frame_width());
    auto column = [&](size_t j) { return std::floor(layout.ax.map(layout.x[order[j]]) - layout.ax.from); };
    std::vector<Point> points;
    for (size_t i = 0; i < ncand;) {
        size_t end = i + 1;
        if (thin)
            while (end < ncand && column(end) == column(i)) end++;
        size_t low = i, high = i;
        for (size_t j = i + 1; j < end; j++) {
            if (data.variance[order[j]] < data.variance[order[low]]) low = j;
            if (data.variance[order[j]] > data.variance[order[high]]) high = j;
        }
        for (size_t j : {i, std::min(low, high), std::max(low, high), end - 1})
            points.push_back(layout.at(data, order[j]));
        i = end;
    }
    canvas.polyline(points, curve_stroke);
    if (ncand <= 600)
        for (size_t k = 0; k < ncand; k++) canvas.disc(layout.at(data, k), 1.8, curve_blue);
}

// The line at p: max d = p exactly at the D-optimum (the bound for another
// criterion).
void draw_line_at_p(Canvas &canvas, const Layout &layout, const PlotData &data) {
    const double y = layout.ay.map(line_level(data));
    canvas.line({layout.ax.from, y}, {layout.ax.to, y}, p_line_stroke);
}

void draw_design(Canvas &canvas, const Layout &layout, const PlotData &data) {
    for (int candidate : data.design)
        canvas.circle(layout.at(data, static_cast<size_t>(candidate - 1)), 5.0, design_stroke);
}

// A design protocol's words: its samples when known, else its number.
std::string design_word(const PlotData &data, size_t i) {
    return i < data.design_labels.size() ? data.design_labels[i] : "#" + std::to_string(data.design[i]);
}

// The design's protocols named: over the time axis beside each point, those
// closer than their labels sharing one; in the sorted view the points crowd
// at the left, so one list names them, line after line, inside the frame.
void draw_design_labels(Canvas &canvas, const Layout &layout, const PlotData &data, const Frame &frame) {
    const double size = frame.fonts.small;
    if (data.design.empty()) return;
    const std::vector<double> &x = layout.x;
    if (layout.over_time) {
        std::vector<size_t> along(data.design.size());
        std::iota(along.begin(), along.end(), size_t{0});
        auto xo = [&](size_t i) { return layout.ax.map(x[static_cast<size_t>(data.design[i] - 1)]); };
        std::sort(along.begin(), along.end(), [&](size_t a, size_t b) { return xo(a) < xo(b); });
        double free_from = -1e300;  // where the previous label ended
        for (size_t i = 0; i < along.size();) {
            std::string text = design_word(data, along[i]);
            size_t j = i + 1;
            while (j < along.size() && xo(along[j]) - xo(along[i]) < text_width(text, size) + size) {
                text += ", " + design_word(data, along[j]);
                j++;
            }
            const Point point = layout.at(data, static_cast<size_t>(data.design[along[i]] - 1));
            const double w = text_width(text, size);
            double start = std::max(point.x + 8, free_from + size);
            if (start + w > layout.ax.to) start = std::max(layout.ax.from + 2, layout.ax.to - w - 2);
            canvas.text(text, {start, point.y - 1.3 * size}, text_style(size));
            free_from = start + w;
            i = j;
        }
        return;
    }
    // The sorted view: the labels in a column at the frame's right, where
    // the curve runs lowest: under the line when the curve there leaves room,
    // else above it.
    const double room = layout.frame_width() * 0.55;
    const double x_right = layout.ax.to - 0.5 * size;
    const double step = 1.3 * size;
    const double line_y = layout.ay.map(line_level(data));
    double curve_top = layout.ay.from;  // the highest point of the curve under the column
    const double column_left = x_right - room;
    for (size_t k = 0; k < data.variance.size(); k++) {
        const Point at = layout.at(data, k);
        if (at.x >= column_left) curve_top = std::min(curve_top, at.y);
    }
    const double below = curve_top - (line_y + size) - 0.5 * size, above = line_y - layout.ay.to - 0.5 * size;
    const bool under = below >= above;
    const double space = std::max(under ? below : above, step);
    const size_t rows = std::max<size_t>(1, static_cast<size_t>(space / step));
    const double first_y = under ? line_y + size : layout.ay.to + 0.8 * size;
    for (size_t i = 0; i < data.design.size() && i < rows; i++) {
        std::string text = design_word(data, i);
        if (i + 1 == rows && data.design.size() > rows)
            text = "... and " + std::to_string(data.design.size() - i) + " more";
        canvas.text(fitted(text, size, room), {x_right, first_y + step * static_cast<double>(i)},
                    text_style(size, Anchor::end));
    }
}

// One row between the title and the frame, its items as long as fit.
void draw_legend(Canvas &canvas, const PlotData &data, const Frame &frame) {
    const double size = frame.fonts.small, y = frame.legend_y, gap = 1.2 * size, mark = 2.2 * size;
    const std::string line_text =
        data.criterion.empty() ? "p = " + std::to_string(data.p) : "bound " + formatted("%.4g", data.bound);
    const std::string design_text = first_fitting(
        {"design protocols (sampling times)", "design protocols", "design"}, size,
        data.width - 4 * mark - text_width(line_text, size) - text_width("candidates", size) - 6 * gap);
    const double total = 3 * (mark + 0.4 * size) + text_width(line_text, size) + text_width("candidates", size) +
                         text_width(design_text, size) + 2 * gap;
    double x = std::max(size, (data.width - total) / 2);
    canvas.line({x, y}, {x + mark, y}, p_line_stroke);
    x += mark + 0.4 * size;
    canvas.text(line_text, {x, y}, text_style(size));
    x += text_width(line_text, size) + gap;
    canvas.line({x, y}, {x + mark, y}, curve_stroke);
    x += mark + 0.4 * size;
    canvas.text("candidates", {x, y}, text_style(size));
    x += text_width("candidates", size) + gap;
    canvas.circle({x + mark / 2, y}, 5.0, design_stroke);
    x += mark + 0.4 * size;
    canvas.text(design_text, {x, y}, text_style(size));
}

// The title: the bound; the subtitle: what the curve is.
void draw_title(Canvas &canvas, const PlotData &data, const Frame &frame) {
    TextStyle title = text_style(frame.fonts.title, Anchor::middle);
    title.bold = true;
    const bool d = data.criterion.empty();
    const std::string name = d ? std::string("D") : data.criterion;
    const std::string bound = name + "-efficiency \u2265 " + formatted("%.5f", data.efficiency_bound);
    const std::string ratio = formatted("%.5f", data.variance_ratio);
    const double room = data.width - 2 * frame.fonts.small;
    canvas.text(first_fitting({bound + (d ? "   (max d / p = " : "   (max d / bound = ") + ratio + ")", bound},
                              title.size, room),
                {data.width / 2, frame.title_y}, title);
    const size_t ncand = data.variance.size();
    const std::string what = d ? "p" : "the bound";
    const std::string candidates = std::to_string(ncand) + " candidate" + (ncand == 1 ? "" : "s");
    canvas.text(
        first_fitting({"variance function of the " + candidates + " against the design; it touches " + what +
                           " at the optimum's protocols",
                       "variance function of the " + candidates + "; it touches " + what + " at the optimum",
                       "variance function of the " + candidates},
                      frame.fonts.small * 1.05, room),
        {data.width / 2, frame.subtitle_y}, text_style(frame.fonts.small * 1.05, Anchor::middle));
}

void draw(Canvas &canvas, const PlotData &data) {
    const Frame frame(data);
    const Layout layout = lay_out(data, frame);
    canvas.fill(white);
    draw_y_grid(canvas, layout.ax, layout.ay, frame.fonts.small);
    draw_x_grid(canvas, layout.ax, layout.ay, frame.fonts.small);
    canvas.rectangle(layout.frame_corner(), layout.frame_width(), layout.frame_height(), {ink, 1.0});
    draw_axis_titles(canvas, layout, data, frame);
    canvas.begin_clip(layout.frame_corner(), layout.frame_width(), layout.frame_height());
    draw_curve(canvas, layout, data);
    draw_line_at_p(canvas, layout, data);
    draw_design(canvas, layout, data);
    canvas.end_clip();
    draw_design_labels(canvas, layout, data, frame);
    draw_legend(canvas, data, frame);
    draw_title(canvas, data, frame);
}

}  // namespace

std::string draw_variance_plot(const std::string &path, const PlotData &data) {
    if (data.variance.empty()) return "no candidate to plot";
    return write_picture(path, data.width, data.height, [&](Canvas &canvas) { draw(canvas, data); });
}

}  // namespace fedorov_cli
