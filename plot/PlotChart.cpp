#include "PlotChart.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qtx::AxisTick;
using qtx::PixelPoint;
using qtx::PlotChannel;

constexpr PlotColour BACKGROUND{1.0, 1.0, 1.0};
constexpr PlotColour GRID{0.88, 0.88, 0.88};
constexpr PlotColour FRAME{0.35, 0.35, 0.35};
constexpr PlotColour INK{0.1, 0.1, 0.1};

const double MARGIN_LEFT = 78.0;
const double MARGIN_RIGHT = 16.0;
const double MARGIN_TOP = 30.0;
const double MARGIN_BOTTOM = 46.0;
const double TICK = 4.0;
// Tick spacing the axes aim for, in pixels.
const double PIXELS_PER_X_TICK = 90.0;
const double PIXELS_PER_Y_TICK = 45.0;

const PlotColour &ChannelColour(PlotChannel channel)
{
    return channel == PlotChannel::X ? CHANNEL_X_COLOUR : CHANNEL_Y_COLOUR;
}

// Linear or log10 mapping of one axis onto pixels.
struct Axis {
    double low;
    double high;
    double pixelLow;
    double pixelHigh;
    bool log = false;

    double Map(double value) const
    {
        const double v = log ? std::log10(value) : value;
        const double l = log ? std::log10(low) : low;
        const double h = log ? std::log10(high) : high;
        return pixelLow + (v - l) / (h - l) * (pixelHigh - pixelLow);
    }
};

struct Frame {
    double left, top, width, height;
};

void DrawAxes(PlotPainter &p, const Frame &f, const Axis &x, const Axis &y, const std::vector<AxisTick> &xTicks,
              const std::vector<AxisTick> &yTicks, const std::string &xTitle, const std::string &yTitle)
{
    p.SetLineWidth(1.0);
    p.SetColour(GRID);
    for (const AxisTick &tick : xTicks)
        p.Line(std::round(x.Map(tick.value)) + 0.5, f.top, std::round(x.Map(tick.value)) + 0.5, f.top + f.height);
    for (const AxisTick &tick : yTicks)
        p.Line(f.left, std::round(y.Map(tick.value)) + 0.5, f.left + f.width, std::round(y.Map(tick.value)) + 0.5);

    p.SetColour(FRAME);
    p.StrokeRect(f.left + 0.5, f.top + 0.5, f.width, f.height);
    double widest = 0.0;
    for (const AxisTick &tick : xTicks) {
        const double px = std::round(x.Map(tick.value)) + 0.5;
        p.Line(px, f.top + f.height, px, f.top + f.height + TICK);
        p.Text(tick.label, px, f.top + f.height + TICK + 8.0, TextAlign::Centre);
    }
    for (const AxisTick &tick : yTicks) {
        const double py = std::round(y.Map(tick.value)) + 0.5;
        p.Line(f.left - TICK, py, f.left, py);
        p.Text(tick.label, f.left - TICK - 3.0, py, TextAlign::End);
        widest = std::max(widest, p.TextWidth(tick.label));
    }
    p.SetColour(INK);
    p.Text(xTitle, f.left + f.width / 2.0, f.top + f.height + TICK + 28.0, TextAlign::Centre);
    p.Text(yTitle, std::max(8.0, f.left - TICK - 3.0 - widest - 12.0), f.top + f.height / 2.0, TextAlign::Centre,
           true);
}

void DrawLegend(PlotPainter &p, const Frame &f, const qtx::PlotModel &model, bool withLimits)
{
    double x = f.left;
    const double y = f.top / 2.0;
    const auto entry = [&](const std::string &text, const PlotColour &colour, bool band) {
        p.SetColour(colour, band ? 0.25 : 1.0);
        if (band)
            p.FillRect(x, y - 5.0, 22.0, 10.0);
        else {
            p.SetLineWidth(2.0);
            p.Line(x, y, x + 22.0, y);
        }
        p.SetColour(INK);
        p.Text(text, x + 28.0, y, TextAlign::Start);
        x += 28.0 + p.TextWidth(text) + 18.0;
    };
    entry("Channel X", CHANNEL_X_COLOUR, false);
    if (model.HasY())
        entry("Channel Y", CHANNEL_Y_COLOUR, false);
    if (withLimits) {
        for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y})
            if (model.Limits(channel))
                entry(channel == PlotChannel::X ? "Limits X" : "Limits Y", ChannelColour(channel), true);
    }
    if (withLimits && !model.Detections().empty()) {
        p.SetColour(DETECTION_COLOUR);
        p.SetLineWidth(1.5);
        p.Circle(x + 6.0, y, 4.0, false);
        p.SetColour(INK);
        p.Text("Detection", x + 16.0, y, TextAlign::Start);
    }
}

void DrawMessage(PlotPainter &p, const Frame &f, const std::string &text)
{
    p.SetColour(FRAME);
    p.Text(text, f.left + f.width / 2.0, f.top + f.height / 2.0, TextAlign::Centre);
}

void DrawTimeView(PlotPainter &p, const Frame &f, const qtx::PlotModel &model)
{
    const qtx::PlotWindow window = model.Visible();
    const Axis x{window.time.low, window.time.high, f.left, f.left + f.width};
    const Axis y{window.pf.low, window.pf.high, f.top + f.height, f.top};
    const int xIntervals = std::max(2, static_cast<int>(f.width / PIXELS_PER_X_TICK));
    const int yIntervals = std::max(2, static_cast<int>(f.height / PIXELS_PER_Y_TICK));
    DrawAxes(p, f, x, y, qtx::NiceTicks(x.low, x.high, xIntervals), qtx::NiceTicks(y.low, y.high, yIntervals),
             "Time since Start (s)", "Capacitance (pF)");
    DrawLegend(p, f, model, true);

    p.Clip(f.left + 1.0, f.top + 1.0, f.width - 1.0, f.height - 1.0);
    for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
        const std::optional<qtx::LimitBand> band = model.Limits(channel);
        if (!band)
            continue;
        const double top = y.Map(std::max(band->lowPf, band->highPf));
        const double bottom = y.Map(std::min(band->lowPf, band->highPf));
        p.SetColour(ChannelColour(channel), 0.18);
        p.FillRect(f.left, top, f.width, bottom - top);
        p.SetColour(ChannelColour(channel), 0.8);
        p.SetLineWidth(1.0);
        p.SetDashed(true);
        p.Line(f.left, top, f.left + f.width, top);
        p.Line(f.left, bottom, f.left + f.width, bottom);
        p.SetDashed(false);
    }

    const std::vector<qtx::Reading> &readings = model.Readings();
    const qtx::IndexRange range = model.VisibleIndices(true);
    std::vector<PixelPoint> points;
    points.reserve(range.Size());
    for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
        points.clear();
        for (size_t i = range.begin; i < range.end; ++i) {
            const qtx::Reading &r = readings[i];
            if (channel == PlotChannel::Y && !r.hasY)
                continue;
            points.push_back({x.Map(r.elapsedS), y.Map(channel == PlotChannel::X ? r.pfX : r.pfY)});
        }
        if (points.empty())
            continue;
        p.SetColour(ChannelColour(channel));
        p.SetLineWidth(1.0);
        if (points.size() == 1)
            p.Circle(points.front().x, points.front().y, 2.5, true);
        else
            p.Polyline(qtx::DecimateColumns(points));
    }
    for (size_t index : model.Detections()) {
        const qtx::Reading &r = readings[index];
        const double px = x.Map(r.elapsedS);
        p.SetColour(DETECTION_COLOUR, 0.6);
        p.SetLineWidth(1.0);
        p.SetDashed(true);
        p.Line(px, f.top, px, f.top + f.height);
        p.SetDashed(false);
        p.SetColour(DETECTION_COLOUR);
        p.SetLineWidth(2.0);
        p.Circle(px, y.Map(r.pfX), 5.0, false);
        if (r.hasY)
            p.Circle(px, y.Map(r.pfY), 5.0, false);
    }
    p.ResetClip();
    if (readings.empty())
        DrawMessage(p, f, "No readings yet: Start a measurement");
}

void DrawStabilityView(PlotPainter &p, const Frame &f, const qtx::PlotModel &model)
{
    std::vector<qtx::AllanPoint> curves[2] = {model.AllanDeviation(PlotChannel::X),
                                              model.HasY() ? model.AllanDeviation(PlotChannel::Y)
                                                           : std::vector<qtx::AllanPoint>{}};
    double tauLow = INFINITY, tauHigh = 0.0, devLow = INFINITY, devHigh = 0.0;
    for (const auto &curve : curves) {
        for (const qtx::AllanPoint &point : curve) {
            if (!(point.tau > 0.0) || !(point.deviation > 0.0))
                continue;
            tauLow = std::min(tauLow, point.tau);
            tauHigh = std::max(tauHigh, point.tau);
            devLow = std::min(devLow, point.deviation);
            devHigh = std::max(devHigh, point.deviation);
        }
    }
    const bool any = tauHigh > 0.0;
    // Whole decades around the data, at least one each way, so a single point still has axes.
    const auto decadeBelow = [](double v) { return std::pow(10.0, std::floor(std::log10(v) - 1e-9)); };
    const auto decadeAbove = [](double v) { return std::pow(10.0, std::ceil(std::log10(v) + 1e-9)); };
    const Axis x{any ? decadeBelow(tauLow) : 0.1, any ? decadeAbove(tauHigh) : 100.0, f.left, f.left + f.width, true};
    const Axis y{any ? decadeBelow(devLow) : 1e-4, any ? decadeAbove(devHigh) : 1.0, f.top + f.height, f.top, true};
    DrawAxes(p, f, x, y, qtx::LogTicks(x.low, x.high), qtx::LogTicks(y.low, y.high), "Averaging time \xcf\x84 (s)",
             "Allan deviation (pF)");
    DrawLegend(p, f, model, false);
    if (!any) {
        DrawMessage(p, f, "The Allan deviation needs at least two readings");
        return;
    }
    p.Clip(f.left + 1.0, f.top + 1.0, f.width - 1.0, f.height - 1.0);
    for (int c = 0; c < 2; ++c) {
        std::vector<PixelPoint> points;
        for (const qtx::AllanPoint &point : curves[c])
            if (point.tau > 0.0 && point.deviation > 0.0)
                points.push_back({x.Map(point.tau), y.Map(point.deviation)});
        const PlotColour &colour = ChannelColour(c == 0 ? PlotChannel::X : PlotChannel::Y);
        p.SetColour(colour);
        p.SetLineWidth(1.5);
        p.Polyline(points);
        for (const PixelPoint &point : points)
            p.Circle(point.x, point.y, 3.0, true);
    }
    p.ResetClip();
}

} // namespace

ChartGeometry ChartLayout(const qtx::PlotModel &model, ChartView view, double width, double height)
{
    ChartGeometry geometry{MARGIN_LEFT, MARGIN_TOP, std::max(10.0, width - MARGIN_LEFT - MARGIN_RIGHT),
                           std::max(10.0, height - MARGIN_TOP - MARGIN_BOTTOM), {}};
    if (view == ChartView::Time)
        geometry.window = model.Visible();
    return geometry;
}

ChartGeometry DrawChart(PlotPainter &painter, const qtx::PlotModel &model, ChartView view, double width,
                        double height)
{
    painter.SetColour(BACKGROUND);
    painter.FillRect(0.0, 0.0, width, height);
    const ChartGeometry geometry = ChartLayout(model, view, width, height);
    const Frame frame{geometry.left, geometry.top, geometry.width, geometry.height};
    if (view == ChartView::Time)
        DrawTimeView(painter, frame, model);
    else
        DrawStabilityView(painter, frame, model);
    return geometry;
}
