/*
 * Draws shapes and text on a cairo context handed in from outside, which keeps the state between
 * calls: colour, line width and dashes stay as last set. Shapes build a path and then fill or
 * stroke it, which also clears the path for the next one. Clip and ResetClip must come in pairs,
 * as one saves the state and the other restores it.
 */
#include "CairoPainter.h"

#include <cmath>

namespace {
const double FONT_SIZE = 11.0;
// M_PI is POSIX's, not the C++ library's (MinGW's <cmath> has none in strict C++17).
const double PI = 3.14159265358979323846;
}

// Takes no reference to the context, so the caller must keep it alive as long as the painter
// draws.
CairoPainter::CairoPainter(cairo_t *cr) : m_cr(cr)
{
    cairo_select_font_face(m_cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, FONT_SIZE);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(m_cr, 1.0);
}

void CairoPainter::SetColour(const PlotColour &colour, double alpha)
{
    cairo_set_source_rgba(m_cr, colour.r, colour.g, colour.b, alpha);
}

void CairoPainter::SetLineWidth(double width) { cairo_set_line_width(m_cr, width); }

void CairoPainter::SetDashed(bool dashed)
{
    const double dash[] = {5.0, 3.0};
    // A count of 0 turns dashing off and makes lines solid again.
    cairo_set_dash(m_cr, dash, dashed ? 2 : 0, 0.0);
}

void CairoPainter::FillRect(double x, double y, double width, double height)
{
    cairo_rectangle(m_cr, x, y, width, height);
    cairo_fill(m_cr);
}

void CairoPainter::StrokeRect(double x, double y, double width, double height)
{
    cairo_rectangle(m_cr, x, y, width, height);
    cairo_stroke(m_cr);
}

void CairoPainter::Line(double x0, double y0, double x1, double y1)
{
    cairo_move_to(m_cr, x0, y0);
    cairo_line_to(m_cr, x1, y1);
    cairo_stroke(m_cr);
}

void CairoPainter::Polyline(const std::vector<qtx::PixelPoint> &points)
{
    if (points.empty())
        return;
    cairo_move_to(m_cr, points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(m_cr, points[i].x, points[i].y);
    cairo_stroke(m_cr);
}

void CairoPainter::FillPolygon(const std::vector<qtx::PixelPoint> &points)
{
    if (points.size() < 3)
        return;
    cairo_move_to(m_cr, points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(m_cr, points[i].x, points[i].y);
    cairo_close_path(m_cr);
    cairo_fill(m_cr);
}

void CairoPainter::Circle(double x, double y, double radius, bool filled)
{
    // Without a new sub-path, a line would join the arc to any current point left on the path.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, x, y, radius, 0.0, 2.0 * PI);
    if (filled)
        cairo_fill(m_cr);
    else
        cairo_stroke(m_cr);
}

void CairoPainter::Text(const std::string &text, double x, double y, TextAlign align, bool vertical)
{
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(m_cr, &font);
    const double width = extents.x_advance;
    // With a width of 40, Centre starts the text 20 before the given point and the remaining
    // alignment 40 before it.
    const double shift = align == TextAlign::Start ? 0.0 : align == TextAlign::Centre ? width / 2.0 : width;
    cairo_save(m_cr);
    // The origin moves to the point first, so the quarter turn below is made around it and the
    // text reads upwards.
    cairo_translate(m_cr, x, y);
    if (vertical)
        cairo_rotate(m_cr, -PI / 2.0);
    // Vertically centred on the font's ascent and descent, so labels of one row line up.
    cairo_move_to(m_cr, -shift, (font.ascent - font.descent) / 2.0);
    cairo_show_text(m_cr, text.c_str());
    cairo_restore(m_cr);
}

double CairoPainter::TextWidth(const std::string &text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    return extents.x_advance;
}

void CairoPainter::Clip(double x, double y, double width, double height)
{
    cairo_save(m_cr);
    cairo_rectangle(m_cr, x, y, width, height);
    cairo_clip(m_cr);
}

// Goes back to the state before Clip, so a colour, width or dash set in between is undone too.
void CairoPainter::ResetClip() { cairo_restore(m_cr); }
