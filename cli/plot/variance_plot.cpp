#include "plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>

namespace fedorov_cli {

namespace {

constexpr double width = 800, height = 500;
constexpr double left = 78, right = 24, top = 84, bottom = 58;

struct SurfaceCloser {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

std::string format_number(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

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

void text_at(cairo_t *cr, const std::string &text, double x, double y, double align_x, double align_y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_bearing - align_x * extents.width,
                  y - extents.y_bearing - align_y * extents.height);
    cairo_show_text(cr, text.c_str());
}

const double dash[2] = {6, 4};

void draw(cairo_t *cr, const PlotData &data) {
    const size_t ncand = data.variance.size();
    const bool over_time = !data.times.empty();

    // x: the sampling time, or the rank by decreasing variance function.
    std::vector<size_t> order(ncand);
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<double> x(ncand);
    if (over_time) {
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
    const double d_high = std::max(*d_max, static_cast<double>(data.p));
    const double d_low = std::min(*d_min, static_cast<double>(data.p));
    const double d_span = d_high > d_low ? d_high - d_low : std::max(1.0, d_high);
    const double low_step = nice_step(d_span, 6);
    Axis ax{x_low - pad, x_high + pad, left, width - right};
    Axis ay{std::max(0.0, std::floor((d_low - 0.04 * d_span) / low_step) * low_step), d_high + 0.08 * d_span,
            height - bottom, top};

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Grid and tick labels.
    cairo_set_font_size(cr, 11);
    cairo_set_line_width(cr, 0.6);
    const double y_step = nice_step(ay.high - ay.low, 6);
    for (double v = std::ceil(ay.low / y_step) * y_step; v <= ay.high + 1e-9 * y_step; v += y_step) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, ax.from, ay.map(v));
        cairo_line_to(cr, ax.to, ay.map(v));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        text_at(cr, format_number("%g", std::fabs(v) < 1e-9 * y_step ? 0.0 : v), ax.from - 6, ay.map(v), 1.0, 0.5);
    }
    const double x_step = nice_step(ax.high - ax.low, 8);
    for (double v = std::ceil(ax.low / x_step) * x_step; v <= ax.high; v += x_step) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, ax.map(v), ay.from);
        cairo_line_to(cr, ax.map(v), ay.to);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        text_at(cr, format_number("%.7g", std::fabs(v) < 1e-9 * x_step ? 0.0 : v), ax.map(v), ay.from + 6, 0.5,
                0.0);
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, ax.from, ay.to, ax.to - ax.from, ay.from - ay.to);
    cairo_stroke(cr);

    // Axis titles.
    cairo_set_font_size(cr, 13);
    std::string x_title = over_time ? "sampling time" : "candidates, by decreasing variance function";
    if (over_time && !data.time_unit.empty()) x_title += " (" + data.time_unit + ")";
    text_at(cr, x_title, (ax.from + ax.to) / 2, height - 20, 0.5, 0.5);
    cairo_save(cr);
    cairo_translate(cr, 22, (ay.from + ay.to) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text_at(cr, "variance function d", 0, 0, 0.5, 0.5);
    cairo_restore(cr);

    // The variance function of every candidate.
    cairo_save(cr);
    cairo_rectangle(cr, ax.from, ay.to, ax.to - ax.from, ay.from - ay.to);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.16, 0.38, 0.67);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // A line of the width of the frame shows no more than one value per
    // device unit: beyond that, each column keeps its first, smallest,
    // largest and last candidate, in their order along the axis.
    const double columns = ax.to - ax.from;
    const bool thin = ncand > 4 * static_cast<size_t>(columns);
    bool first = true;
    for (size_t i = 0; i < ncand;) {
        size_t end = i + 1;
        if (thin) {
            const double column = std::floor(ax.map(x[order[i]]) - ax.from);
            while (end < ncand && std::floor(ax.map(x[order[end]]) - ax.from) == column) end++;
        }
        size_t low = i, high = i;
        for (size_t j = i + 1; j < end; j++) {
            if (data.variance[order[j]] < data.variance[order[low]]) low = j;
            if (data.variance[order[j]] > data.variance[order[high]]) high = j;
        }
        size_t kept[4] = {i, std::min(low, high), std::max(low, high), end - 1};
        for (size_t j : kept) {
            const size_t k = order[j];
            if (first)
                cairo_move_to(cr, ax.map(x[k]), ay.map(data.variance[k]));
            else
                cairo_line_to(cr, ax.map(x[k]), ay.map(data.variance[k]));
            first = false;
        }
        i = end;
    }
    cairo_stroke(cr);
    if (ncand <= 600)
        for (size_t k = 0; k < ncand; k++) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, ax.map(x[k]), ay.map(data.variance[k]), 1.8, 0, 2 * M_PI);
            cairo_fill(cr);
        }

    // The line at p: max d = p exactly at the D-optimum.
    cairo_set_source_rgb(cr, 0.85, 0.37, 0.01);
    cairo_set_line_width(cr, 1.4);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, ax.from, ay.map(data.p));
    cairo_line_to(cr, ax.to, ay.map(data.p));
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    // The design's protocols.
    cairo_set_source_rgb(cr, 0.80, 0.10, 0.15);
    cairo_set_line_width(cr, 2.0);
    for (int candidate : data.design) {
        const size_t k = static_cast<size_t>(candidate - 1);
        cairo_new_sub_path(cr);
        cairo_arc(cr, ax.map(x[k]), ay.map(data.variance[k]), 5.0, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Their candidate numbers: beside each point over the time axis; in the
    // sorted view the points crowd at the left, so one label lists them.
    cairo_set_font_size(cr, 11);
    auto label = [&](const std::string &text, size_t k) {
        const double px = ax.map(x[k]), py = ay.map(data.variance[k]);
        const bool near_right = px > ax.to - 60;
        text_at(cr, text, near_right ? px - 8 : px + 8, py - 14, near_right ? 1.0 : 0.0, 0.5);
    };
    if (over_time) {
        // Protocols closer than a label's width share one label.
        std::vector<size_t> along;
        for (int candidate : data.design) along.push_back(static_cast<size_t>(candidate - 1));
        std::sort(along.begin(), along.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
        for (size_t i = 0; i < along.size();) {
            std::string text = std::to_string(along[i] + 1);
            size_t j = i + 1;
            while (j < along.size() && ax.map(x[along[j]]) - ax.map(x[along[i]]) < 40) {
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

    // Legend, one row between the title and the frame.
    cairo_set_font_size(cr, 11);
    const double ly = 64, lx = width / 2 - 170;
    cairo_set_source_rgb(cr, 0.85, 0.37, 0.01);
    cairo_set_line_width(cr, 1.4);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, lx, ly);
    cairo_line_to(cr, lx + 26, ly);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text_at(cr, "p = " + std::to_string(data.p), lx + 32, ly, 0.0, 0.5);
    cairo_set_source_rgb(cr, 0.16, 0.38, 0.67);
    cairo_move_to(cr, lx + 90, ly);
    cairo_line_to(cr, lx + 116, ly);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text_at(cr, "candidates", lx + 122, ly, 0.0, 0.5);
    cairo_set_source_rgb(cr, 0.80, 0.10, 0.15);
    cairo_set_line_width(cr, 2.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, lx + 200, ly, 5.0, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text_at(cr, "design protocols (candidate number)", lx + 212, ly, 0.0, 0.5);

    // Title: the bound.
    cairo_set_font_size(cr, 15);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    text_at(cr,
            "D-efficiency \u2265 " + format_number("%.5f", data.efficiency_bound) +
                "   (max d / p = " + format_number("%.5f", data.variance_ratio) + ")",
            width / 2, 18, 0.5, 0.5);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    text_at(cr,
            "variance function of the " + std::to_string(ncand) + " candidate" + (ncand == 1 ? "" : "s") +
                " against the design; it touches p at the optimum's protocols",
            width / 2, 40, 0.5, 0.5);
}

std::string cairo_problem(cairo_status_t status, const std::string &path) {
    return "cannot write the plot " + path + ": " + cairo_status_to_string(status);
}

}  // namespace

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

namespace {

std::string draw_to(const std::string &path, const PlotData &data);

// Cairo and fontconfig keep their font caches until the process ends; the
// program draws once, so release them after it (leak checkers see no leak).
struct FontCaches {
    ~FontCaches() {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

}  // namespace

std::string draw_variance_plot(const std::string &path, const PlotData &data) {
    FontCaches caches;
    return draw_to(path, data);
}

namespace {

std::string draw_to(const std::string &path, const PlotData &data) {
    if (data.variance.empty()) return "no candidate to plot";
    const PlotFormat format = plot_format(path);
    Surface surface;
    // A PNG at twice the size, so that lines and text stay sharp.
    const double scale = format == PlotFormat::png ? 2.0 : 1.0;
    switch (format) {
    case PlotFormat::svg:
        surface.reset(cairo_svg_surface_create(path.c_str(), width, height));
        break;
    case PlotFormat::pdf:
        surface.reset(cairo_pdf_surface_create(path.c_str(), width, height));
        break;
    case PlotFormat::png:
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width * scale),
                                                 static_cast<int>(height * scale)));
        break;
    case PlotFormat::unknown:
        return "the plot's file name must end in .svg, .png or .pdf";
    }
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return cairo_problem(cairo_surface_status(surface.get()), path);
    {
        Context cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), scale, scale);
        draw(cr.get(), data);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return cairo_problem(cairo_status(cr.get()), path);
    }
    if (format == PlotFormat::png) {
        const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
        if (status != CAIRO_STATUS_SUCCESS) return cairo_problem(status, path);
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return cairo_problem(cairo_surface_status(surface.get()), path);
    return "";
}

}  // namespace

}  // namespace fedorov_cli
