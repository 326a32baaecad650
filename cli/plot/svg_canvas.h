// The picture as an SVG 1.1 document, written by the program itself: text as
// text elements in a sans-serif font, lines, circles and one clip path.
#ifndef FEDOROV_CLI_PLOT_SVG_CANVAS_H
#define FEDOROV_CLI_PLOT_SVG_CANVAS_H

#include <string>
#include <vector>

#include "plot/canvas.h"

namespace fedorov_cli {

class SvgCanvas : public Canvas {
public:
    SvgCanvas(double width, double height);
    void fill(Colour colour) override;
    void line(Point from, Point to, const Stroke &stroke) override;
    void polyline(const std::vector<Point> &points, const Stroke &stroke) override;
    void rectangle(Point corner, double width, double height, const Stroke &stroke) override;
    void disc(Point centre, double radius, Colour colour) override;
    void circle(Point centre, double radius, const Stroke &stroke) override;
    void polygon(const std::vector<Point> &points, Colour colour, double opacity) override;
    void text(const std::string &text, Point at, const TextStyle &style) override;
    void begin_clip(Point corner, double width, double height) override;
    void end_clip() override;

    // The whole document, closed.
    std::string document() const;

private:
    double width_, height_;
    std::string body_;
    int clips_ = 0;
};

}  // namespace fedorov_cli

#endif
