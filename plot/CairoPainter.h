// The painter over a cairo context: the canvas's under GTK 3 (whose wxGraphicsContext is cairo),
// an image surface's (the canvas on Windows, pictures for tests) and the export surfaces' (PNG,
// SVG, PDF).
#pragma once

#include <cairo.h>

#include "PlotPainter.h"

class CairoPainter : public PlotPainter {
public:
    explicit CairoPainter(cairo_t *cr);

    void SetColour(const PlotColour &colour, double alpha) override;
    void SetLineWidth(double width) override;
    void SetDashed(bool dashed) override;
    void FillRect(double x, double y, double width, double height) override;
    void StrokeRect(double x, double y, double width, double height) override;
    void Line(double x0, double y0, double x1, double y1) override;
    void Polyline(const std::vector<qtx::PixelPoint> &points) override;
    void FillPolygon(const std::vector<qtx::PixelPoint> &points) override;
    void Circle(double x, double y, double radius, bool filled) override;
    void Text(const std::string &text, double x, double y, TextAlign align, bool vertical) override;
    double TextWidth(const std::string &text) override;
    void Clip(double x, double y, double width, double height) override;
    void ResetClip() override;

private:
    cairo_t *m_cr;
};
