#include "plot/weights_plot.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"
#include "plot/canvas.h"
#include "plot/plot_layout.h"

namespace fedorov_cli {

namespace {

TextStyle style_of(double size, Anchor anchor = Anchor::start) {
    TextStyle style{size, ink};
    style.anchor = anchor;
    return style;
}

std::string value_text(const WeightBar &bar) {
    return formatted("%.1f %%", 100.0 * bar.share) + " (" + subjects_words(bar.subjects) +
           (std::fabs(bar.subjects - 1.0) < 5e-4 ? " subject)" : " subjects)");
}

void draw(Canvas &canvas, const WeightsData &d) {
    const Fonts fonts(d.width, d.height);
    const double s = fonts.small;
    canvas.fill(white);
    TextStyle title = style_of(fonts.title, Anchor::middle);
    title.bold = true;
    const double title_y = 0.9 * fonts.title;
    canvas.text(fitted(d.title, title.size, d.width - 2 * s), {d.width / 2, title_y}, title);
    const std::string unit = d.time_unit.empty() ? std::string() : " (" + d.time_unit + ")";
    const std::string subtitle = first_fitting(
        {"each protocol's share of the subjects and its whole subjects, by its sampling times" + unit,
         "share of the subjects, by the sampling times" + unit, "by the sampling times" + unit},
        1.05 * s, d.width - 2 * s);
    canvas.text(subtitle, {d.width / 2, title_y + 1.5 * fonts.title}, style_of(1.05 * s, Anchor::middle));

    const double top = title_y + 1.5 * fonts.title + 1.6 * s, bottom = d.height - 3.2 * fonts.axis;
    // The labels' column: as wide as the longest, at most 40 % of the width.
    double label_width = 0.0;
    for (const WeightBar &b : d.bars) label_width = std::max(label_width, text_width(b.label, s));
    label_width = std::min(label_width, 0.4 * d.width);
    const double left = label_width + 1.5 * s;
    // The bars' values stand after them: room on the right for the longest.
    double value_width = 0.0;
    for (const WeightBar &b : d.bars) value_width = std::max(value_width, text_width(value_text(b), s));
    const double right = d.width - 1.5 * s;
    double high = 0.0;
    for (const WeightBar &b : d.bars) high = std::max(high, 100.0 * b.share);
    if (!(high > 0.0)) high = 1.0;
    // The longest bar leaves room for its value.
    const double bar_room = std::max(right - left - value_width - s, 0.3 * (right - left));
    const Axis x{0.0, high * (right - left) / bar_room, left, right};
    // The rows share the frame, as many as fit one text line each.
    const size_t rows =
        std::min(d.bars.size(), static_cast<size_t>(std::max(1.0, std::floor((bottom - top) / (1.3 * s)))));
    const double row_height = (bottom - top) / static_cast<double>(std::max<size_t>(rows, 1));
    const Axis y{0.0, 1.0, bottom, top};
    draw_x_grid(canvas, x, y, s, "%g");
    canvas.rectangle({left, top}, right - left, bottom - top, {ink, 1.0});
    for (size_t i = 0; i < rows; i++) {
        const WeightBar &b = d.bars[i];
        const double yc = top + (static_cast<double>(i) + 0.5) * row_height;
        if (i + 1 == rows && d.bars.size() > rows) {
            canvas.text("... " + std::to_string(d.bars.size() - i) + " more protocols", {left + 0.5 * s, yc},
                        style_of(s));
            break;
        }
        const double h = std::min(0.55 * row_height, 4.0 * s);
        const double end = x.map(100.0 * b.share);
        canvas.polygon({{left, yc - h / 2}, {end, yc - h / 2}, {end, yc + h / 2}, {left, yc + h / 2}}, curve_blue,
                       0.85);
        canvas.text(fitted(b.label, s, label_width), {left - 0.5 * s, yc}, style_of(s, Anchor::end));
        canvas.text(value_text(b), {end + 0.4 * s, yc}, style_of(s));
    }
    canvas.text("share of the subjects (%)", {(left + right) / 2, d.height - 1.1 * fonts.axis},
                style_of(fonts.axis, Anchor::middle));
}

}  // namespace

std::string draw_weights_plot(const std::string &path, const WeightsData &data) {
    if (data.bars.empty()) return "no protocol to plot";
    return write_picture(path, data.width, data.height, [&](Canvas &canvas) { draw(canvas, data); });
}

}  // namespace fedorov_cli
