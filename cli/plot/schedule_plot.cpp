/*
 * Draws the sampling schedule as one picture: response curves with their bands in panels above,
 * and a row of sample marks per protocol below, all on one time axis. Layout works out every
 * position first from the data and the canvas size, and the drawing functions then only read it.
 * They paint onto a Canvas in a fixed order, so that later shapes cover earlier ones. Protocols
 * that do not fit are counted in a last line, and legend words are shortened or dropped until the
 * row fits.
 */
#include "plot/schedule_plot.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "number_text.h"
#include "plot/canvas.h"
#include "plot/plot_layout.h"

namespace fedorov_cli {

namespace {

// One colour per arm.
const Colour arm_colours[] = {{0.16, 0.38, 0.67}, {0.85, 0.37, 0.01}, {0.17, 0.56, 0.25},
                              {0.50, 0.28, 0.62}, {0.55, 0.34, 0.22}, {0.80, 0.10, 0.15}};
// The palette repeats: arm 6 has the colour of arm 0. The index must not be negative, since %
// keeps the sign.
Colour arm_colour(int arm) { return arm_colours[arm % 6]; }

TextStyle style_of(double size, Anchor anchor = Anchor::start, Baseline baseline = Baseline::middle) {
    TextStyle style{size, ink};
    style.anchor = anchor;
    style.baseline = baseline;
    return style;
}

// The singular needs a value within 0.0005 of 1, so a computed 0.9999 still reads as one subject.
std::string subjects_label(double subjects) {
    return subjects_words(subjects) + (std::fabs(subjects - 1.0) < 5e-4 ? " subject" : " subjects");
}

// All positions in canvas units, with y growing downwards, so a panel's top is a smaller number
// than its bottom. The constructor works from the outside in: title and legend from the top, the
// time axis from the bottom, then the schedule above the axis, and the panels in what remains.
struct Layout {
    Fonts fonts;
    double left, right;
    double title_y, legend_y;
    std::vector<double> panel_top, panel_bottom;  // per response
    double rows_top, row_height;
    size_t rows;    // protocols drawn
    double axis_y;  // the time axis's line (the bottom of the schedule)
    Axis time;

    Layout(const ScheduleCurves &d) : fonts(d.width, d.height) {
        const double s = fonts.small;
        title_y = 0.9 * fonts.title;
        legend_y = title_y + 1.6 * fonts.title;
        const double top = legend_y + 1.5 * s;
        axis_y = d.height - 3.2 * fonts.axis;
        // The left margin holds the rows' subjects and the panels' labels.
        double label = text_width("0.0000", s);
        // Every protocol's label counts here, even one whose row is not drawn later.
        for (const ScheduleProtocol &p : d.protocols)
            label = std::max(label, text_width(subjects_label(p.subjects), s));
        // The cap at 40 % of the width keeps room for the plot when a label is very long.
        left = std::min(2.0 * fonts.axis + label + s, 0.4 * d.width);
        right = d.width - 1.5 * s;
        // The schedule takes a row per protocol, up to 45 % of the height;
        // the panels share the rest.
        row_height = 1.45 * s;
        const double available = axis_y - top;
        // The 0.6 is the spare part of a row that the schedule's height adds below. With 400 units
        // available and rows of 14.5, 180 / 14.5 - 0.6 is 11.8, so 11 rows fit. The maximum with 1
        // also keeps a negative number out of the conversion to size_t.
        const size_t fit = static_cast<size_t>(std::max(1.0, std::floor((0.45 * available) / row_height - 0.6)));
        rows = std::min(d.protocols.size(), fit);
        const double schedule = (static_cast<double>(rows) + 0.6) * row_height;
        rows_top = axis_y - schedule;
        // At least one panel is laid out even without responses, so panel_top.front() exists for
        // the sampling lines.
        const size_t panels = std::max<size_t>(1, d.responses.size());
        const double gap = 1.2 * s;
        // One gap separates the last panel from the schedule, and panels - 1 gaps lie between the
        // panels.
        const double each =
            (rows_top - gap - top - gap * static_cast<double>(panels - 1)) / static_cast<double>(panels);
        for (size_t k = 0; k < panels; k++) {
            panel_top.push_back(top + static_cast<double>(k) * (each + gap));
            panel_bottom.push_back(panel_top.back() + each);
        }
        // Only the last time of a curve is looked at, so a curve's times must be ascending; a
        // protocol's times may be in any order.
        double t_high = 0.0;
        for (const auto &per_arm : d.curves)
            for (const ScheduleCurve &c : per_arm)
                if (!c.times.empty()) t_high = std::max(t_high, c.times.back());
        for (const ScheduleProtocol &p : d.protocols)
            for (double t : p.times) t_high = std::max(t_high, t);
        // Without a positive time the axis would have no length, and mapping onto it needs one.
        if (!(t_high > 0.0)) t_high = 1.0;
        // The 3 % beyond the latest time keeps its mark off the right edge.
        time = {0.0, t_high * 1.03, left, right};
    }
};

// The distinct sampling times of the design: light lines through every panel
// and the schedule, so that each sample is read against the curve.
void draw_sampling_lines(Canvas &canvas, const ScheduleCurves &d, const Layout &l) {
    // The set merges only exactly equal times. Protocols without a row of their own still give
    // their lines.
    std::set<double> times;
    for (const ScheduleProtocol &p : d.protocols)
        for (double t : p.times) times.insert(t);
    const Stroke light{{0.75, 0.75, 0.75}, 0.8, true};
    for (double t : times) canvas.line({l.time.map(t), l.panel_top.front()}, {l.time.map(t), l.axis_y}, light);
}

// Draws response k, which must be a valid index into both curves and responses. Each curve's
// typical, low and high need a value for every one of its times.
void draw_panel(Canvas &canvas, const ScheduleCurves &d, const Layout &l, size_t k) {
    const double s = l.fonts.small;
    double high = 0.0;
    for (const ScheduleCurve &c : d.curves[k])
        for (double v : c.high) high = std::max(high, v);
    // The typical curve is searched too, because nothing here requires it to stay below the band's
    // upper edge.
    for (const ScheduleCurve &c : d.curves[k])
        for (double v : c.typical) high = std::max(high, v);
    if (!(high > 0.0)) high = 1.0;
    // The scale starts at 0 and ends 6 % above the largest value: a maximum of 10 gives an axis to
    // 10.6. The panel's bottom comes first because 0 belongs there; values below 0 are cut off by
    // the clip.
    const Axis y{0.0, high * 1.06, l.panel_bottom[k], l.panel_top[k]};
    draw_y_grid(canvas, l.time, y, s);
    canvas.begin_clip({l.left, l.panel_top[k]}, l.right - l.left, l.panel_bottom[k] - l.panel_top[k]);
    for (size_t a = 0; a < d.curves[k].size(); a++) {
        const ScheduleCurve &c = d.curves[k][a];
        std::vector<Point> band, line;
        // The outline runs along the upper edge forwards and back along the lower edge, so it
        // encloses the band without crossing itself at the ends.
        for (size_t i = 0; i < c.times.size(); i++) band.push_back({l.time.map(c.times[i]), y.map(c.high[i])});
        // The index is unsigned, so it is tested before the decrement takes effect; the loop ends
        // after index 0 and does nothing for an empty curve.
        for (size_t i = c.times.size(); i-- > 0;) band.push_back({l.time.map(c.times[i]), y.map(c.low[i])});
        canvas.polygon(band, arm_colour(static_cast<int>(a)), 0.22);
        for (size_t i = 0; i < c.times.size(); i++) line.push_back({l.time.map(c.times[i]), y.map(c.typical[i])});
        canvas.polyline(line, {arm_colour(static_cast<int>(a)), 1.8});
    }
    canvas.end_clip();
    // The frame comes after the clip has ended, or the outer half of its line would be cut away.
    canvas.rectangle({l.left, l.panel_top[k]}, l.right - l.left, l.panel_bottom[k] - l.panel_top[k], {ink, 1.0});
    TextStyle title = style_of(l.fonts.axis, Anchor::middle);
    title.vertical = true;
    // The text runs upwards, so the panel's height limits its length.
    canvas.text(fitted(d.responses[k], title.size, l.panel_bottom[k] - l.panel_top[k]),
                {1.1 * l.fonts.axis, (l.panel_top[k] + l.panel_bottom[k]) / 2}, title);
}

// A sample's mark: a disc for the first response, a ring for the second.
void draw_sample(Canvas &canvas, Point at, int response, Colour colour) {
    // Any response other than 0 gets the ring, so a third would look like the second.
    if (response == 0)
        canvas.disc(at, 3.6, colour);
    else
        canvas.circle(at, 3.6, {colour, 1.6});
}

// Draws the rows in the order of the protocols, then the time axis's labels and title below them.
void draw_schedule(Canvas &canvas, const ScheduleCurves &d, const Layout &l) {
    const double s = l.fonts.small;
    canvas.rectangle({l.left, l.rows_top}, l.right - l.left, l.axis_y - l.rows_top, {ink, 1.0});
    for (size_t r = 0; r < l.rows; r++) {
        const ScheduleProtocol &p = d.protocols[r];
        // The first row lies 0.8 of a row below the top and the last 0.8 above the bottom: three
        // rows sit at 0.8, 1.8 and 2.8 in a height of 3.6.
        const double y = l.rows_top + (static_cast<double>(r) + 0.8) * l.row_height;
        // When protocols are left over, the last row becomes a count that includes the protocol it
        // replaces. With 12 protocols and 5 rows, four are drawn and the fifth line says 8 more.
        const bool last_shown = r + 1 == l.rows && d.protocols.size() > l.rows;
        if (last_shown) {
            canvas.text(
                fitted("... " + std::to_string(d.protocols.size() - r) + " more protocols", s, l.right - l.left),
                {l.left + 0.5 * s, y}, style_of(s));
            break;
        }
        canvas.line({l.left, y}, {l.right, y}, {grid_grey, 0.6});
        // A sample without a response entry counts as the first response.
        for (size_t i = 0; i < p.times.size(); i++)
            draw_sample(canvas, {l.time.map(p.times[i]), y}, i < p.responses.size() ? p.responses[i] : 0,
                        arm_colour(p.arm_index));
        canvas.text(subjects_label(p.subjects), {l.left - 0.5 * s, y}, style_of(s, Anchor::end));
    }
    // Both ends of this y axis are at axis_y, so the grid is given no height.
    draw_x_grid(canvas, l.time, {0, 1, l.axis_y, l.axis_y}, s);
    const std::string axis_title = d.time_unit.empty() ? "time" : "time (" + d.time_unit + ")";
    canvas.text(axis_title, {(l.left + l.right) / 2, d.height - 1.1 * l.fonts.axis},
                style_of(l.fonts.axis, Anchor::middle));
}

// The title, then one row: the typical curve, the band, the samples, and the
// arms by colour when there are several.
void draw_legend(Canvas &canvas, const ScheduleCurves &d, const Layout &l) {
    TextStyle title = style_of(l.fonts.title, Anchor::middle);
    title.bold = true;
    canvas.text(fitted(d.title, title.size, d.width - 2 * l.fonts.small), {d.width / 2, l.title_y}, title);
    const double s = l.fonts.small, mark = 2.2 * s, gap = 1.2 * s;
    std::vector<std::string> arms;
    // Each response adds only the arms beyond those already collected, so names come from the
    // first response that has that position.
    for (const auto &per_arm : d.curves)
        for (size_t a = arms.size(); a < per_arm.size(); a++) arms.push_back(per_arm[a].arm);
    struct Item {
        int kind;  // 0 line, 1 band, 2 sample, 3 arm
        int arm;
        std::string text;
    };
    const std::string band_long = "90 % prediction band (" + std::to_string(d.simulated) + " simulated subjects)";
    // The first three positions matter: the list of shorter words below refers to them by index.
    std::vector<Item> items = {{0, 0, "typical prediction"}, {1, 0, band_long}, {2, 0, "samples"}};
    if (arms.size() > 1)
        for (size_t a = 0; a < arms.size(); a++) items.push_back({3, static_cast<int>(a), arms[a]});
    // Each item adds a gap after itself, so the last one is taken off again.
    auto total = [&](const std::vector<Item> &list) {
        double w = 0.0;
        for (const Item &i : list) w += mark + 0.4 * s + text_width(i.text, s) + gap;
        return w - gap;
    };
    // Shorter words until the row fits: the band's, the curve's, then the
    // arms' names, which are cut last.
    const double room = d.width - 2 * s;
    const std::vector<std::pair<size_t, std::string>> shorter = {
        {1, "90 % prediction band"}, {0, "typical"}, {1, "90 % band"}, {2, "sample"}};
    // The width is measured anew before each replacement, so shortening stops as soon as the row
    // fits.
    for (const auto &[index, text] : shorter)
        if (total(items) > room) items[index].text = text;
    // Names are cut one by one from the first arm, and the rest stay whole once the row fits. With
    // a room of 800 and three arms, a name gets 160.
    for (Item &i : items)
        if (i.kind == 3 && total(items) > room)
            i.text = fitted(i.text, s, std::max(5 * s, room / (2.0 + arms.size())));
    while (items.size() > 1 && total(items) > room) items.pop_back();
    // The row is centred, but never starts left of the margin s.
    double x = std::max(s, (d.width - total(items)) / 2);
    const double y = l.legend_y;
    // With several arms the curve and band marks are grey: the arms have the
    // colours.
    const Colour neutral = arms.size() > 1 ? Colour{0.45, 0.45, 0.45} : curve_blue;
    for (const Item &i : items) {
        const Colour c = arm_colour(i.arm);
        if (i.kind == 0) canvas.line({x, y}, {x + mark, y}, {neutral, 1.8});
        if (i.kind == 1)
            canvas.polygon({{x, y - 0.4 * s}, {x + mark, y - 0.4 * s}, {x + mark, y + 0.4 * s}, {x, y + 0.4 * s}},
                           neutral, 0.3);
        if (i.kind == 2) draw_sample(canvas, {x + mark / 2, y}, 0, ink);
        if (i.kind == 3)
            canvas.polygon(
                {{x, y - 0.35 * s}, {x + mark, y - 0.35 * s}, {x + mark, y + 0.35 * s}, {x, y + 0.35 * s}}, c,
                1.0);
        x += mark + 0.4 * s;
        canvas.text(i.text, {x, y}, style_of(s));
        x += text_width(i.text, s) + gap;
    }
}

// The sampling lines come before the panels, so the curves and marks lie over them.
void draw(Canvas &canvas, const ScheduleCurves &d) {
    const Layout l(d);
    canvas.fill(white);
    draw_sampling_lines(canvas, d, l);
    for (size_t k = 0; k < d.responses.size() && k < d.curves.size(); k++) draw_panel(canvas, d, l, k);
    draw_schedule(canvas, d, l);
    draw_legend(canvas, d, l);
}

}  // namespace

// An empty design is refused before write_picture is called, so no picture is begun for it.
std::string draw_schedule_plot(const std::string &path, const ScheduleCurves &data) {
    if (data.protocols.empty()) return "no protocol to plot";
    return write_picture(path, data.width, data.height, [&](Canvas &canvas) { draw(canvas, data); });
}

}  // namespace fedorov_cli
