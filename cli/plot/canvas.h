// What the picture is drawn with: a few primitives in device units (the
// origin at the top left, y downwards), written by two back ends, the SVG
// writer of this folder and cairo (PNG, PDF).
#ifndef FEDOROV_CLI_PLOT_CANVAS_H
#define FEDOROV_CLI_PLOT_CANVAS_H

#include <string>
#include <vector>

namespace fedorov_cli {

struct Point {
    double x, y;
};

// Red, green and blue from 0 to 1.
struct Colour {
    double red, green, blue;
};

struct Stroke {
    Colour colour;
    double width;
    bool dashed = false;  // 6 units on, 4 off
};

// Where the given point sits on the text: at its start, middle or end, and at
// the top or the middle of its letters.
enum class Anchor { start, middle, end };
enum class Baseline { top, middle };

struct TextStyle {
    double size;
    Colour colour;
    bool bold = false;
    Anchor anchor = Anchor::start;
    Baseline baseline = Baseline::middle;
    bool vertical = false;  // turned a quarter anticlockwise about the point
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fill(Colour colour) = 0;  // the whole canvas
    virtual void line(Point from, Point to, const Stroke &stroke) = 0;
    // Consecutive points joined.
    virtual void polyline(const std::vector<Point> &points, const Stroke &stroke) = 0;
    virtual void rectangle(Point corner, double width, double height, const Stroke &stroke) = 0;
    virtual void disc(Point centre, double radius, Colour colour) = 0;
    virtual void circle(Point centre, double radius, const Stroke &stroke) = 0;
    // The polygon through the points, filled; opacity from 0 (none) to 1.
    virtual void polygon(const std::vector<Point> &points, Colour colour, double opacity) = 0;
    // UTF-8 text.
    virtual void text(const std::string &text, Point at, const TextStyle &style) = 0;
    // Until end_clip, nothing is drawn outside the rectangle, and strokes have
    // round joins (the curve's corners).
    virtual void begin_clip(Point corner, double width, double height) = 0;
    virtual void end_clip() = 0;
};

}  // namespace fedorov_cli

#endif
