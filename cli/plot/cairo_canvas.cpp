// PNG and PDF pictures, drawn by cairo and written through its stream
// interface, so that every write and the close are the program's own checks.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <memory>

#include "plot/cairo_back_end.h"
#include "plot/plot_file.h"

namespace fedorov_cli {

namespace {

struct SurfaceCloser {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

// Cairo and fontconfig keep their font caches until the process ends; the
// program draws once, so release them after it (leak checkers see no leak).
struct FontCaches {
    ~FontCaches() {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

class CairoCanvas : public Canvas {
public:
    explicit CairoCanvas(cairo_t *cr) : cr_(cr) {}

    void fill(Colour colour) override {
        set_colour(colour);
        cairo_paint(cr_);
    }
    void line(Point from, Point to, const Stroke &stroke) override {
        cairo_move_to(cr_, from.x, from.y);
        cairo_line_to(cr_, to.x, to.y);
        stroke_path(stroke);
    }
    void polyline(const std::vector<Point> &points, const Stroke &stroke) override {
        if (points.empty()) return;
        cairo_move_to(cr_, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); i++) cairo_line_to(cr_, points[i].x, points[i].y);
        stroke_path(stroke);
    }
    void rectangle(Point corner, double width, double height, const Stroke &stroke) override {
        cairo_rectangle(cr_, corner.x, corner.y, width, height);
        stroke_path(stroke);
    }
    void disc(Point centre, double radius, Colour colour) override {
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, centre.x, centre.y, radius, 0, 2 * M_PI);
        set_colour(colour);
        cairo_fill(cr_);
    }
    void circle(Point centre, double radius, const Stroke &stroke) override {
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, centre.x, centre.y, radius, 0, 2 * M_PI);
        stroke_path(stroke);
    }
    void polygon(const std::vector<Point> &points, Colour colour, double opacity) override {
        if (points.size() < 3) return;
        cairo_move_to(cr_, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); i++) cairo_line_to(cr_, points[i].x, points[i].y);
        cairo_close_path(cr_);
        cairo_set_source_rgba(cr_, colour.red, colour.green, colour.blue, opacity);
        cairo_fill(cr_);
    }
    void text(const std::string &text, Point at, const TextStyle &style) override {
        cairo_save(cr_);
        cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, style.size);
        set_colour(style.colour);
        cairo_translate(cr_, at.x, at.y);
        if (style.vertical) cairo_rotate(cr_, -M_PI / 2);
        // Aligned on the letters' ink: their extents, not the font's.
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, text.c_str(), &extents);
        const double along = style.anchor == Anchor::start ? 0.0 : style.anchor == Anchor::middle ? 0.5 : 1.0;
        const double down = style.baseline == Baseline::top ? 0.0 : 0.5;
        cairo_move_to(cr_, -extents.x_bearing - along * extents.width, -extents.y_bearing - down * extents.height);
        cairo_show_text(cr_, text.c_str());
        cairo_restore(cr_);
    }
    void begin_clip(Point corner, double width, double height) override {
        cairo_save(cr_);
        cairo_rectangle(cr_, corner.x, corner.y, width, height);
        cairo_clip(cr_);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    }
    void end_clip() override { cairo_restore(cr_); }

private:
    void set_colour(Colour c) { cairo_set_source_rgb(cr_, c.red, c.green, c.blue); }
    void stroke_path(const Stroke &stroke) {
        static const double dash[2] = {6, 4};
        set_colour(stroke.colour);
        cairo_set_line_width(cr_, stroke.width);
        cairo_set_dash(cr_, stroke.dashed ? dash : nullptr, stroke.dashed ? 2 : 0, 0);
        cairo_stroke(cr_);
    }
    cairo_t *cr_;
};

cairo_status_t write_to_file(void *file, const unsigned char *data, unsigned int length) {
    return static_cast<PlotFile *>(file)->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

std::string cairo_problem(cairo_status_t status, const std::string &path) {
    return "cannot write the plot " + path + ": " + cairo_status_to_string(status);
}

std::string draw_and_write(const std::string &path, PlotFormat format, double width, double height,
                           const std::function<void(Canvas &)> &draw) {
    PlotFile file(path);
    const double scale = format == PlotFormat::png ? 2.0 : 1.0;
    Surface surface(format == PlotFormat::pdf
                        ? cairo_pdf_surface_create_for_stream(write_to_file, &file, width, height)
                        : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width * scale),
                                                     static_cast<int>(height * scale)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return cairo_problem(cairo_surface_status(surface.get()), path);
    {
        Context cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), scale, scale);
        CairoCanvas canvas(cr.get());
        draw(canvas);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return cairo_problem(cairo_status(cr.get()), path);
    }
    cairo_status_t status = format == PlotFormat::png
                                ? cairo_surface_write_to_png_stream(surface.get(), write_to_file, &file)
                                : CAIRO_STATUS_SUCCESS;
    if (status == CAIRO_STATUS_SUCCESS) {
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
    }
    // A write that failed is cairo's write error; the file knows the reason
    // (a full disk). Either way the file goes with it.
    if (status != CAIRO_STATUS_SUCCESS) return file.failed() ? file.problem() : cairo_problem(status, path);
    return file.finish();
}

}  // namespace

bool cairo_available() { return true; }

std::string draw_with_cairo(const std::string &path, PlotFormat format, double width, double height,
                            const std::function<void(Canvas &)> &draw) {
    if (format != PlotFormat::png && format != PlotFormat::pdf) return "cairo writes .png and .pdf here";
    FontCaches caches;
    return draw_and_write(path, format, width, height, draw);
}

}  // namespace fedorov_cli
