// The chart of a run, drawn through a PlotPainter: capacitance against time with the limit
// bands and detections (the Time view), or the Allan deviation of each channel (the Stability
// view). No wx here: the window and the exports call the same code.
#pragma once

#include "PlotModel.h"
#include "PlotPainter.h"

enum class ChartView { Time, Stability };

// The channel colours, far apart in hue and in lightness (also for colour-blind eyes).
constexpr PlotColour CHANNEL_X_COLOUR{0.122, 0.467, 0.706}; // blue
constexpr PlotColour CHANNEL_Y_COLOUR{1.000, 0.498, 0.055}; // orange
constexpr PlotColour DETECTION_COLOUR{0.80, 0.0, 0.0};

// Channel X and Y of the n-th shown series: the first in the channel colours above, the runs
// opened on top of it in pairs of their own (green and purple, then red and brown, ...).
PlotColour SeriesColour(size_t series, qtx::PlotChannel channel);

// Where the data went: the plot area in pixels and the window of data it shows, so the window
// can turn the mouse's pixels into time and pF.
struct ChartGeometry {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    qtx::PlotWindow window;

    bool Contains(double x, double y) const
    {
        return x >= left && x <= left + width && y >= top && y <= top + height;
    }
    double TimeAt(double x) const { return window.time.low + (x - left) / width * window.time.Span(); }
    double PfAt(double y) const { return window.pf.high - (y - top) / height * window.pf.Span(); }
    double PixelsPerSecond() const { return width / window.time.Span(); }
    double PixelsPerPf() const { return height / window.pf.Span(); }
};

// The plot area for a chart of that size, and the window of data the Time view shows in it.
ChartGeometry ChartLayout(const qtx::PlotModel &model, ChartView view, double width, double height);

ChartGeometry DrawChart(PlotPainter &painter, const qtx::PlotModel &model, ChartView view, double width,
                        double height);
