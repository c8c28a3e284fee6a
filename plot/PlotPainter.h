// What the chart needs from a drawing surface. The chart is drawn once, through this, on screen
// and into every export format, so the picture a user saves is the one on screen.
#pragma once

#include <string>
#include <vector>

#include "PlotModel.h"

struct PlotColour {
    double r;
    double g;
    double b;
};

enum class TextAlign { Start, Centre, End };

class PlotPainter {
public:
    virtual ~PlotPainter() = default;

    virtual void SetColour(const PlotColour &colour, double alpha = 1.0) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetDashed(bool dashed) = 0;
    virtual void FillRect(double x, double y, double width, double height) = 0;
    virtual void StrokeRect(double x, double y, double width, double height) = 0;
    virtual void Line(double x0, double y0, double x1, double y1) = 0;
    virtual void Polyline(const std::vector<qtx::PixelPoint> &points) = 0;
    // The closed polygon through the points, filled (a trace's min/max band when it is dense).
    virtual void FillPolygon(const std::vector<qtx::PixelPoint> &points) = 0;
    virtual void Circle(double x, double y, double radius, bool filled) = 0;
    // Text anchored at (x, y): horizontally by `align`, vertically centred; `vertical` turns it
    // a quarter to the left (for the y axis title).
    virtual void Text(const std::string &text, double x, double y, TextAlign align, bool vertical = false) = 0;
    virtual double TextWidth(const std::string &text) = 0;
    virtual void Clip(double x, double y, double width, double height) = 0;
    virtual void ResetClip() = 0;
};
