/*
 * Builds an SVG document as text. The drawing methods append elements to one string, body_, so the
 * order of calls is the order of painting, and document() puts the header and the closing tag
 * around it. Coordinates, colours and text go through small helpers that give them the form SVG
 * expects. A clip opens a group that stays open until end_clip, so the two calls must be paired
 * before the document is taken.
 */
#include "plot/svg_canvas.h"

#include <cmath>

#include "number_text.h"

namespace fedorov_cli {

namespace {

// Coordinates to a hundredth of a device unit.
std::string number(double value) { return formatted("%.2f", value); }

// Gives "#rrggbb". The components 0.16, 0.38 and 0.67 become levels 41, 97 and 171, hence
// "#2961ab".
std::string hex_colour(Colour c) {
    std::string text = "#";
    const char *digits = "0123456789abcdef";
    for (double component : {c.red, c.green, c.blue}) {
        // Clamping keeps both digit indices within 0 to 15. fmax returns its other argument for a
        // NaN, so that becomes 0 as well.
        const int level = static_cast<int>(std::lround(std::fmin(std::fmax(component, 0.0), 1.0) * 255));
        text += digits[level / 16];
        text += digits[level % 16];
    }
    return text;
}

// The text starts with a space so that it can follow a tag name or another attribute directly.
// Without fill="none" SVG would fill the shape in black.
std::string stroke_attributes(const Stroke &stroke) {
    std::string text = " fill=\"none\" stroke=\"" + hex_colour(stroke.colour) + "\" stroke-width=\"" +
                       number(stroke.width) + "\"";
    if (stroke.dashed) text += " stroke-dasharray=\"6 4\"";
    return text;
}

// Length of the UTF-8 sequence that starts at text[i], or 0 when the bytes
// there are not one (a text given on the command line may be in any
// encoding): the well-formed sequences of RFC 3629, table in section 4.
size_t utf8_sequence(const std::string &text, size_t i) {
    // Past the end of the text this gives 0, which no continuation range accepts, so a sequence
    // cut short is rejected without reading beyond the string.
    auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    const unsigned lead = byte(0);
    size_t length = 0;
    // The narrower ranges below exclude overlong forms (after e0 and f0), surrogates (after ed)
    // and code points above U+10FFFF (after f4).
    unsigned low = 0x80, high = 0xbf;  // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    }
    // A lead byte that starts no multi-byte sequence leaves the length at 0; this includes plain
    // ASCII, which the caller handles itself. The bytes e2 89 a5 pass all the tests and give 3.
    if (length == 0 || byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < length; k++)
        if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
    return length;
}

// Character data of XML 1.0: markup characters escaped; control characters and
// bytes that are not UTF-8 become "?".
std::string escaped(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = utf8_sequence(text, i);
            out += length ? text.substr(i, length) : "?";
            // After a bad byte only that byte is skipped, so reading resumes at the next one. A
            // lone e9 followed by "a" gives "?a".
            i += length ? length : 1;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Tabs and line breaks are below 0x20 too, so they also become "?".
            out += c < 0x20 ? '?' : static_cast<char>(c);
        }
        i++;
    }
    return out;
}

}  // namespace

SvgCanvas::SvgCanvas(double width, double height) : width_(width), height_(height) {}

// The rectangle has no x or y, which SVG takes as 0, so it covers the whole canvas and everything
// drawn before it.
void SvgCanvas::fill(Colour colour) {
    body_ += "<rect width=\"" + number(width_) + "\" height=\"" + number(height_) + "\" fill=\"" +
             hex_colour(colour) + "\"/>\n";
}

void SvgCanvas::line(Point from, Point to, const Stroke &stroke) {
    body_ += "<line x1=\"" + number(from.x) + "\" y1=\"" + number(from.y) + "\" x2=\"" + number(to.x) +
             "\" y2=\"" + number(to.y) + "\"" + stroke_attributes(stroke) + "/>\n";
}

void SvgCanvas::polyline(const std::vector<Point> &points, const Stroke &stroke) {
    if (points.empty()) return;
    body_ += "<polyline" + stroke_attributes(stroke) + " points=\"";
    for (size_t i = 0; i < points.size(); i++) {
        // A line break after every eight points keeps the lines of the file short; in a point list
        // it separates as a space does.
        if (i) body_ += i % 8 ? " " : "\n";
        body_ += number(points[i].x) + "," + number(points[i].y);
    }
    body_ += "\"/>\n";
}

void SvgCanvas::rectangle(Point corner, double width, double height, const Stroke &stroke) {
    body_ += "<rect x=\"" + number(corner.x) + "\" y=\"" + number(corner.y) + "\" width=\"" + number(width) +
             "\" height=\"" + number(height) + "\"" + stroke_attributes(stroke) + "/>\n";
}

void SvgCanvas::disc(Point centre, double radius, Colour colour) {
    body_ += "<circle cx=\"" + number(centre.x) + "\" cy=\"" + number(centre.y) + "\" r=\"" + number(radius) +
             "\" fill=\"" + hex_colour(colour) + "\"/>\n";
}

void SvgCanvas::circle(Point centre, double radius, const Stroke &stroke) {
    body_ += "<circle cx=\"" + number(centre.x) + "\" cy=\"" + number(centre.y) + "\" r=\"" + number(radius) +
             "\"" + stroke_attributes(stroke) + "/>\n";
}

// Fewer than three points enclose no area, so nothing is written. SVG joins the last point to the
// first itself, so callers need not repeat it.
void SvgCanvas::polygon(const std::vector<Point> &points, Colour colour, double opacity) {
    if (points.size() < 3) return;
    body_ += "<polygon fill=\"" + hex_colour(colour) + "\"";
    if (opacity < 1.0) body_ += " fill-opacity=\"" + number(opacity) + "\"";
    body_ += " points=\"";
    for (size_t i = 0; i < points.size(); i++) {
        if (i) body_ += i % 8 ? " " : "\n";
        body_ += number(points[i].x) + "," + number(points[i].y);
    }
    body_ += "\"/>\n";
}

void SvgCanvas::text(const std::string &text, Point at, const TextStyle &style) {
    // The baseline from the letters' top or middle: the capitals and figures
    // of a sans-serif font stand about 0.72 of the size above it.
    const double drop = style.size * (style.baseline == Baseline::top ? 0.72 : 0.36);
    const char *anchor = style.anchor == Anchor::start    ? "start"
                         : style.anchor == Anchor::middle ? "middle"
                                                          : "end";
    body_ += "<text";
    // The origin moves to the point before the turn, so the text reads upwards through it. The
    // drop is then measured in turned coordinates and shifts the text to the right on the page.
    if (style.vertical)
        body_ += " transform=\"translate(" + number(at.x) + " " + number(at.y) + ") rotate(-90)\" x=\"0\" y=\"" +
                 number(drop) + "\"";
    else
        body_ += " x=\"" + number(at.x) + "\" y=\"" + number(at.y + drop) + "\"";
    body_ += " font-size=\"" + number(style.size) + "\"";
    if (style.bold) body_ += " font-weight=\"bold\"";
    // "start" is the default in SVG and is left out.
    if (style.anchor != Anchor::start) body_ += std::string(" text-anchor=\"") + anchor + "\"";
    body_ += " fill=\"" + hex_colour(style.colour) + "\">" + escaped(text) + "</text>\n";
}

// The counter gives each clip its own id ("clip1", "clip2"), since the group refers to its path by
// id and ids must be unique in a document. Shapes drawn until end_clip fall inside this group and
// inherit its round line joins.
void SvgCanvas::begin_clip(Point corner, double width, double height) {
    const std::string id = "clip" + std::to_string(++clips_);
    body_ += "<clipPath id=\"" + id + "\"><rect x=\"" + number(corner.x) + "\" y=\"" + number(corner.y) +
             "\" width=\"" + number(width) + "\" height=\"" + number(height) + "\"/></clipPath>\n";
    body_ += "<g clip-path=\"url(#" + id + ")\" stroke-linejoin=\"round\">\n";
}

void SvgCanvas::end_clip() { body_ += "</g>\n"; }

// Leaves body_ as it is, so it can be called again. The viewBox has the size of the picture, which
// makes one coordinate unit one unit of width. xml:space="preserve" keeps runs of spaces in texts,
// and the declared UTF-8 is what the escaping of texts ensures.
std::string SvgCanvas::document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
           number(width_) + "\" height=\"" + number(height_) + "\" viewBox=\"0 0 " + number(width_) + " " +
           number(height_) +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" xml:space=\"preserve\">\n" + body_ +
           "</svg>\n";
}

}  // namespace fedorov_cli
