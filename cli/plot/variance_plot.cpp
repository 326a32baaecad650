#include "plot/variance_plot.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "number_text.h"
#include "plot/cairo_back_end.h"
#include "plot/canvas.h"
#include "plot/plot_file.h"
#include "plot/svg_canvas.h"

namespace fedorov_cli {

namespace {

// Where max d stands at the optimum: p for D, the bound for the others.
double line_level(const PlotData &data) {
    return data.criterion.empty() ? static_cast<double>(data.p) : data.bound;
}

constexpr double width = 800, height = 500;
constexpr double left = 78, right = 24, top = 84, bottom = 58;

const Colour white{1, 1, 1}, grid_grey{0.88, 0.88, 0.88}, ink{0.2, 0.2, 0.2};
const Colour curve_blue{0.16, 0.38, 0.67}, line_orange{0.85, 0.37, 0.01}, design_red{0.80, 0.10, 0.15};
const Stroke curve_stroke{curve_blue, 1.4}, p_line_stroke{line_orange, 1.4, true}, design_stroke{design_red, 2.0};

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals
// over range (Heckbert's nice numbers, Graphics Gems 1990).
double nice_step(double range, int count) {
    const double raw = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    return (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * power;
}

struct Axis {
    double low, high;  // data range shown
    double from, to;   // device coordinates
    double map(double v) const { return from + (v - low) / (high - low) * (to - from); }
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

Layout lay_out(const PlotData &data) {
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
    // close the candidates come to p, not about zero.
    const auto [d_min, d_max] = std::minmax_element(data.variance.begin(), data.variance.end());
    const double d_high = std::max(*d_max, line_level(data));
    const double d_low = std::min(*d_min, line_level(data));
    const double d_span = d_high > d_low ? d_high - d_low : std::max(1.0, d_high);
    const double low_step = nice_step(d_span, 6);
    layout.ax = {x_low - pad, x_high + pad, left, width - right};
    layout.ay = {std::max(0.0, std::floor((d_low - 0.04 * d_span) / low_step) * low_step), d_high + 0.08 * d_span,
                 height - bottom, top};
    return layout;
}

TextStyle small_text(Anchor anchor = Anchor::start, Baseline baseline = Baseline::middle) {
    TextStyle style{11, ink};
    style.anchor = anchor;
    style.baseline = baseline;
    return style;
}

// Grid lines at nice steps with their labels, and the frame.
void draw_grid(Canvas &canvas, const Layout &layout) {
    const Axis &ax = layout.ax, &ay = layout.ay;
    const Stroke grid{grid_grey, 0.6};
    const double y_step = nice_step(ay.high - ay.low, 6);
    for (double v = std::ceil(ay.low / y_step) * y_step; v <= ay.high + 1e-9 * y_step; v += y_step) {
        canvas.line({ax.from, ay.map(v)}, {ax.to, ay.map(v)}, grid);
        canvas.text(formatted("%g", std::fabs(v) < 1e-9 * y_step ? 0.0 : v), {ax.from - 6, ay.map(v)},
                    small_text(Anchor::end));
    }
    const double x_step = nice_step(ax.high - ax.low, 8);
    for (double v = std::ceil(ax.low / x_step) * x_step; v <= ax.high; v += x_step) {
        canvas.line({ax.map(v), ay.from}, {ax.map(v), ay.to}, grid);
        canvas.text(formatted("%.7g", std::fabs(v) < 1e-9 * x_step ? 0.0 : v), {ax.map(v), ay.from + 6},
                    small_text(Anchor::middle, Baseline::top));
    }
    canvas.rectangle(layout.frame_corner(), layout.frame_width(), layout.frame_height(), {ink, 1.0});
}

void draw_axis_titles(Canvas &canvas, const Layout &layout, const PlotData &data) {
    const Axis &ax = layout.ax, &ay = layout.ay;
    TextStyle style{13, ink};
    style.anchor = Anchor::middle;
    std::string x_title = layout.over_time ? "sampling time" : "candidates, by decreasing variance function";
    if (layout.over_time && !data.time_unit.empty()) x_title += " (" + data.time_unit + ")";
    canvas.text(x_title, {(ax.from + ax.to) / 2, height - 20}, style);
    style.vertical = true;
    canvas.text("variance function d", {22, (ay.from + ay.to) / 2}, style);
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

// The line at p: max d = p exactly at the D-optimum (at the bound for the
// other criteria).
void draw_line_at_p(Canvas &canvas, const Layout &layout, const PlotData &data) {
    const double y = layout.ay.map(line_level(data));
    canvas.line({layout.ax.from, y}, {layout.ax.to, y}, p_line_stroke);
}

void draw_design(Canvas &canvas, const Layout &layout, const PlotData &data) {
    for (int candidate : data.design)
        canvas.circle(layout.at(data, static_cast<size_t>(candidate - 1)), 5.0, design_stroke);
}

// The design's candidate numbers: beside each point over the time axis; in
// the sorted view the points crowd at the left, so one label lists them.
void draw_design_labels(Canvas &canvas, const Layout &layout, const PlotData &data) {
    auto label = [&](const std::string &text, size_t k) {
        const Point point = layout.at(data, k);
        const bool near_right = point.x > layout.ax.to - 60;
        canvas.text(text, {near_right ? point.x - 8 : point.x + 8, point.y - 14},
                    small_text(near_right ? Anchor::end : Anchor::start));
    };
    const std::vector<double> &x = layout.x;
    if (layout.over_time) {
        // Protocols closer than a label's width share one label.
        std::vector<size_t> along;
        for (int candidate : data.design) along.push_back(static_cast<size_t>(candidate - 1));
        std::sort(along.begin(), along.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
        for (size_t i = 0; i < along.size();) {
            std::string text = std::to_string(along[i] + 1);
            size_t j = i + 1;
            while (j < along.size() && layout.ax.map(x[along[j]]) - layout.ax.map(x[along[i]]) < 40) {
                text += ", " + std::to_string(along[j] + 1);
                j++;
            }
            label(text, along[i]);
            i = j;
        }
    } else if (!data.design.empty()) {
        std::string text = data.design.size() == 1 ? "candidate" : "candidates";
        for (size_t i = 0; i < data.design.size() && i < 12; i++)
            text += (i ? ", " : " ") + std::to_string(data.design[i]);
        if (data.design.size() > 12) text += ", ...";
        size_t leftmost = static_cast<size_t>(data.design[0] - 1);
        for (int candidate : data.design)
            if (x[static_cast<size_t>(candidate - 1)] < x[leftmost]) leftmost = static_cast<size_t>(candidate - 1);
        label(text, leftmost);
    }
}

// One row between the title and the frame.
void draw_legend(Canvas &canvas, const PlotData &data) {
    const double ly = 64, lx = width / 2 - 170;
    canvas.line({lx, ly}, {lx + 26, ly}, p_line_stroke);
    canvas.text(
        data.criterion.empty() ? "p = " + std::to_string(data.p) : "bound " + formatted("%.4g", data.bound),
        {lx + 32, ly}, small_text());
    canvas.line({lx + 90, ly}, {lx + 116, ly}, curve_stroke);
    canvas.text("candidates", {lx + 122, ly}, small_text());
    canvas.circle({lx + 200, ly}, 5.0, design_stroke);
    canvas.text("design protocols (candidate number)", {lx + 212, ly}, small_text());
}

// The title: the bound.
void draw_title(Canvas &canvas, const PlotData &data) {
    TextStyle title{15, ink};
    title.bold = true;
    title.anchor = Anchor::middle;
    const bool d = data.criterion.empty();
    canvas.text((d ? std::string("D") : data.criterion) + "-efficiency \u2265 " +
                    formatted("%.5f", data.efficiency_bound) + (d ? "   (max d / p = " : "   (max d / bound = ") +
                    formatted("%.5f", data.variance_ratio) + ")",
                {width / 2, 18}, title);
    TextStyle subtitle{12, ink};
    subtitle.anchor = Anchor::middle;
    const size_t ncand = data.variance.size();
    canvas.text("variance function of the " + std::to_string(ncand) + " candidate" + (ncand == 1 ? "" : "s") +
                    (d ? " against the design; it touches p at the optimum's protocols"
                       : " against the design; it touches the bound at the optimum's protocols"),
                {width / 2, 40}, subtitle);
}

void draw(Canvas &canvas, const PlotData &data) {
    const Layout layout = lay_out(data);
    canvas.fill(white);
    draw_grid(canvas, layout);
    draw_axis_titles(canvas, layout, data);
    canvas.begin_clip(layout.frame_corner(), layout.frame_width(), layout.frame_height());
    draw_curve(canvas, layout, data);
    draw_line_at_p(canvas, layout, data);
    draw_design(canvas, layout, data);
    canvas.end_clip();
    draw_design_labels(canvas, layout, data);
    draw_legend(canvas, data);
    draw_title(canvas, data);
}

std::string write_svg(const std::string &path, const PlotData &data) {
    SvgCanvas canvas(width, height);
    draw(canvas, data);
    const std::string document = canvas.document();
    PlotFile file(path);
    file.write(document.data(), document.size());
    return file.finish();
}

}  // namespace

std::string draw_variance_plot(const std::string &path, const PlotData &data) {
    if (data.variance.empty()) return "no candidate to plot";
    const std::string refusal = plot_format_refusal(path);
    if (!refusal.empty()) return "cannot write the plot " + path + ": " + refusal;
    const PlotFormat format = plot_format(path);
    if (format == PlotFormat::svg) return write_svg(path, data);
    return draw_with_cairo(path, format, width, height, [&](Canvas &canvas) { draw(canvas, data); });
}

}  // namespace fedorov_cli
