/*
 * Turns a plot model into drawing calls on a PlotPainter, for the screen and the exports alike.
 * DrawChart paints the background, asks ChartLayout for the plot area and hands over to the time
 * view or the stability view. Both views build two Axis values that map data to pixels, draw axes
 * and legend first, then clip to the plot area and draw the data. In the time view a series passes
 * through TracePoints, which reduces it to pixels, and DrawTrace, which cuts it to the drawing
 * area. Colour, line width, dashing and clip stay set on the painter between calls, so the order
 * of the drawing calls matters.
 */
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

// The margins hold what lies outside the plot area: tick labels and the vertical title on the
// left, the legend above, labels and title below. A chart of 800 by 500 leaves 800 - 78 - 16 = 706
// by 500 - 30 - 46 = 424 pixels for the data.
const double MARGIN_LEFT = 78.0;
const double MARGIN_RIGHT = 16.0;
const double MARGIN_TOP = 30.0;
const double MARGIN_BOTTOM = 46.0;
const double TICK = 4.0;
// Tick spacing the axes aim for, in pixels.
const double PIXELS_PER_X_TICK = 90.0;
const double PIXELS_PER_Y_TICK = 45.0;

// For the limit bands, which belong to a channel and not to a series. They share the colours of
// the first series.
const PlotColour &ChannelColour(PlotChannel channel)
{
    return channel == PlotChannel::X ? CHANNEL_X_COLOUR : CHANNEL_Y_COLOUR;
}

// DrawLegend also asks for series 0 of a model without series. A named series gives "name: Channel
// X", an unnamed one just "Channel X".
std::string LegendName(const qtx::PlotModel &model, size_t series, PlotChannel channel)
{
    const std::string name = model.SeriesName(series);
    const std::string text = channel == PlotChannel::X ? "Channel X" : "Channel Y";
    return name.empty() ? text : name + ": " + text;
}

// Linear or log10 mapping of one axis onto pixels.
struct Axis {
    // The data value low lands on pixelLow and high on pixelHigh. On a y axis pixelLow is the
    // bottom edge and so the larger number, because pixel rows count downwards.
    double low;
    double high;
    double pixelLow;
    double pixelHigh;
    bool log = false;

    // Interpolates without clamping: a value outside low..high lands outside the pixel range, and
    // the callers cut it. With low 0, high 10 and pixels 78 to 784, the value 5 gives 78 + 0.5 *
    // 706 = 431. On a log axis from 0.1 to 100, the value 1 lies a third of the way along. The two
    // ends must differ, and in log mode they and the value must be above zero.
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
    // Rounding and adding a half puts the line on the centre of a pixel column, so a one-pixel
    // stroke fills that column and isn't smeared over two.
    for (const AxisTick &tick : xTicks)
        p.Line(std::round(x.Map(tick.value)) + 0.5, f.top, std::round(x.Map(tick.value)) + 0.5, f.top + f.height);
    for (const AxisTick &tick : yTicks)
        p.Line(f.left, std::round(y.Map(tick.value)) + 0.5, f.left + f.width, std::round(y.Map(tick.value)) + 0.5);

    p.SetColour(FRAME);
    p.StrokeRect(f.left + 0.5, f.top + 0.5, f.width, f.height);
    // The widest y label is measured while the labels are drawn, because the y title is placed to
    // the left of them.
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
    // With labels 40 pixels wide the title is centred at 78 - 4 - 3 - 40 - 12 = 19. Labels of 60
    // pixels would give -1, so the position stops at 8 to keep the title on the picture.
    p.Text(yTitle, std::max(8.0, f.left - TICK - 3.0 - widest - 12.0), f.top + f.height / 2.0, TextAlign::Centre,
           true);
}

void DrawLegend(PlotPainter &p, const Frame &f, const qtx::PlotModel &model, bool withLimits)
{
    // The running left edge of the next entry; the lambda below moves it on after drawing one.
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
        // A 22-pixel swatch, the text from 28 pixels on and a gap of 18: a text 60 pixels wide
        // moves the next entry 106 pixels to the right.
        x += 28.0 + p.TextWidth(text) + 18.0;
    };
    // Runs at least once, so an empty chart still shows the entry for channel X. That pass has no
    // series behind it, hence the index check before Series(s) below.
    for (size_t s = 0; s < std::max<size_t>(1, model.SeriesCount()); ++s) {
        entry(LegendName(model, s, PlotChannel::X), SeriesColour(s, PlotChannel::X), false);
        if (s < model.SeriesCount() && model.Series(s).HasY())
            entry(LegendName(model, s, PlotChannel::Y), SeriesColour(s, PlotChannel::Y), false);
    }
    if (withLimits) {
        for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y})
            if (model.Limits(channel))
                entry(channel == PlotChannel::X ? "Limits X" : "Limits Y", ChannelColour(channel), true);
    }
    bool detections = false;
    for (size_t s = 0; s < model.SeriesCount(); ++s)
        detections = detections || !model.Series(s).Detections().empty();
    // The flag covers the detection mark as well as the limits, since the stability view, which
    // passes false, draws neither.
    if (withLimits && detections) {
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

// The plot area and a little around it, where the chart draws: what lies further out is cut
// away before cairo sees it (it takes coordinates of a few million pixels at most).
qtx::PixelRect DrawingArea(const Frame &f)
{
    // The time view clips to the plot area, so a line cut at this margin ends out of sight. A
    // detection ring reaches 6 pixels from its centre (radius 5 plus half its line width), so one
    // centred beyond the margin could not have shown anyway.
    const double margin = 8.0;
    return {f.left - margin, f.top - margin, f.left + f.width + margin, f.top + f.height + margin};
}

// An infinite value ends on the nearer bound, so a limit far out of view still gives coordinates
// cairo can take.
double Within(double value, double low, double high) { return std::min(std::max(value, low), high); }

void DrawLimitBands(PlotPainter &p, const Frame &f, const Axis &y, const qtx::PlotModel &model)
{
    const qtx::PixelRect area = DrawingArea(f);
    for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
        const std::optional<qtx::LimitBand> band = model.Limits(channel);
        if (!band)
            continue;
        // The larger capacitance has the smaller pixel row, so it gives the top edge. Taking the
        // maximum and minimum here lets the two limits come in either order.
        const double top = Within(y.Map(std::max(band->lowPf, band->highPf)), area.top, area.bottom);
        const double bottom = Within(y.Map(std::min(band->lowPf, band->highPf)), area.top, area.bottom);
        p.SetColour(ChannelColour(channel), 0.18);
        p.FillRect(f.left, top, f.width, bottom - top);
        p.SetColour(ChannelColour(channel), 0.8);
        p.SetLineWidth(1.0);
        // Dashing stays on until it is switched off, so it is reset after the two edges; otherwise
        // the traces drawn next would be dashed too. An edge clamped to the drawing area falls
        // outside the clip and doesn't show as a limit.
        p.SetDashed(true);
        p.Line(f.left, top, f.left + f.width, top);
        p.Line(f.left, bottom, f.left + f.width, bottom);
        p.SetDashed(false);
    }
}

// A channel as its pixels can show it. Up to a few readings per pixel column every reading goes
// through DecimateColumns and is stroked; beyond, each column's lowest and highest value come
// from the block summaries and the trace is the filled band between them (as wide as its noise,
// at least a pixel), so a redraw costs the same at any length and cairo never strokes a line
// that crosses itself thousands of times.
struct Trace {
    // Either a line from left to right or, with band set, the outline of a polygon: along the top
    // edge to the right and back along the bottom edge.
    std::vector<PixelPoint> points;
    bool band = false;
};

Trace TracePoints(const qtx::PlotModel &model, size_t series, PlotChannel channel, const Axis &x, const Axis &y)
{
    const qtx::ReadingSeries &store = model.Series(series);
    const qtx::IndexRange range = model.VisibleIndicesOf(series, true);
    Trace trace;
    const double columns = std::fabs(x.pixelHigh - x.pixelLow);
    // At 706 columns, up to 2 * 706 + 8 = 1420 readings are mapped one by one; more than that take
    // the band path below.
    if (range.Size() <= 2 * static_cast<size_t>(columns) + 8) {
        trace.points.reserve(range.Size());
        for (size_t i = range.begin; i < range.end; ++i) {
            const double value = store.Pf(channel, i);
            // A NaN value adds no point, so the line joins the readings on either side of it.
            if (!std::isnan(value))
                trace.points.push_back({x.Map(model.XOf(series, i)), y.Map(value)});
        }
        // A single point is left as it is, and DrawTrace shows it as a dot.
        if (trace.points.size() > 1)
            trace.points = qtx::DecimateColumns(trace.points);
        return trace;
    }
    // The x where a pixel column starts.
    const auto xAt = [&x](double pixel) { return x.low + (pixel - x.pixelLow) / (x.pixelHigh - x.pixelLow) * (x.high - x.low); };
    std::vector<PixelPoint> lower;
    // One turn handles the readings that fall in one pixel column. Begin then jumps to the first
    // reading of a later column, so empty columns cost nothing.
    for (size_t begin = range.begin; begin < range.end;) {
        const double column = std::floor(x.Map(model.XOf(series, begin)));
        // The end is the first reading at or beyond the start of the next column. Rounding in xAt
        // could give back begin itself, so at least one reading is taken, or the loop would never
        // finish.
        const size_t end = std::min(range.end, std::max(begin + 1, model.FirstAtOrRight(series, xAt(column + 1.0), begin)));
        double low = 0.0;
        double high = 0.0;
        store.PfExtremes(channel, {begin, end}, low, high);
        begin = end;
        // NaN extremes mean this channel has no value in the column. Adding no corners here lets
        // the outline run straight on to the next column that has some.
        if (std::isnan(low))
            continue;
        const double top = y.Map(high);
        // Readings that are all equal would give a band of no height, which fills nothing. With
        // both extremes at row 200 the band runs from 200 to 201.
        const double bottom = std::max(y.Map(low), top + 1.0);
        trace.points.push_back({column, top});
        trace.points.push_back({column + 1.0, top});
        lower.push_back({column, bottom});
        lower.push_back({column + 1.0, bottom});
    }
    // The lower edge is added backwards so that the outline goes round the band once. In forward
    // order the polygon would cross itself.
    trace.points.insert(trace.points.end(), lower.rbegin(), lower.rend());
    trace.band = true;
    return trace;
}

// Each detection of each shown series: a dashed line at its time and a ring on each channel's
// value.
void DrawDetections(PlotPainter &p, const Frame &f, const Axis &x, const Axis &y, const qtx::PlotModel &model)
{
    const qtx::PixelRect area = DrawingArea(f);
    for (size_t s = 0; s < model.SeriesCount(); ++s) {
        const qtx::ReadingSeries &store = model.Series(s);
        // Only those in view: a file may hold a detection on every line.
        const qtx::IndexRange range = model.VisibleIndicesOf(s);
        const std::vector<size_t> &detections = store.Detections();
        // The searches need the detection indices in ascending order. They pick those within
        // begin..end, with end excluded, without walking the whole list.
        const auto first = std::lower_bound(detections.begin(), detections.end(), range.begin);
        const auto last = std::lower_bound(first, detections.end(), range.end);
        for (auto it = first; it != last; ++it) {
            const size_t index = *it;
            const double px = x.Map(model.XOf(s, index));
            // Written as a negated test so that a NaN position is skipped as well.
            if (!(px >= area.left && px <= area.right))
                continue;
            p.SetColour(DETECTION_COLOUR, 0.6);
            p.SetLineWidth(1.0);
            p.SetDashed(true);
            p.Line(px, f.top, px, f.top + f.height);
            p.SetDashed(false);
            p.SetColour(DETECTION_COLOUR);
            p.SetLineWidth(2.0);
            for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
                const double py = y.Map(store.Pf(channel, index));
                // A channel without a value at this reading gives NaN, both comparisons fail and
                // no ring is drawn.
                if (py >= area.top && py <= area.bottom)
                    p.Circle(px, py, 5.0, false);
            }
        }
    }
}

// A trace cut to the drawing area and drawn: a band filled, a line stroked in its runs, a lone
// reading as a dot.
void DrawTrace(PlotPainter &p, const Frame &f, const Trace &trace)
{
    // Uses the colour and line width already set by the caller.
    const qtx::PixelRect area = DrawingArea(f);
    const std::vector<PixelPoint> &points = trace.points;
    if (trace.band) {
        const std::vector<PixelPoint> band = qtx::ClipPolygon(points, area);
        if (!band.empty())
            p.FillPolygon(band);
    } else if (points.size() == 1) {
        const PixelPoint &only = points.front();
        if (only.x >= area.left && only.x <= area.right && only.y >= area.top && only.y <= area.bottom)
            p.Circle(only.x, only.y, 2.5, true);
    } else {
        // Cutting can split one line into several runs where it leaves the area and comes back. A
        // run of one point has no length to stroke.
        for (const std::vector<PixelPoint> &run : qtx::ClipPolyline(points, area))
            if (run.size() > 1)
                p.Polyline(run);
    }
}

void DrawTimeView(PlotPainter &p, const Frame &f, const qtx::PlotModel &model)
{
    const qtx::PlotWindow window = model.Visible();
    const Axis x{window.time.low, window.time.high, f.left, f.left + f.width};
    const Axis y{window.pf.low, window.pf.high, f.top + f.height, f.top};
    // A plot 706 pixels wide aims for 706 / 90, so 7 intervals. A very small chart still asks for
    // 2.
    const int xIntervals = std::max(2, static_cast<int>(f.width / PIXELS_PER_X_TICK));
    const int yIntervals = std::max(2, static_cast<int>(f.height / PIXELS_PER_Y_TICK));
    DrawAxes(p, f, x, y, qtx::NiceTicks(x.low, x.high, xIntervals), qtx::NiceTicks(y.low, y.high, yIntervals),
             model.GetXAxis() == qtx::XAxis::Time ? "Time since Start (s)" : "Measure number", "Capacitance (pF)");
    DrawLegend(p, f, model, true);

    // Set after axes and legend, which lie partly outside the plot area and would be cut off. The
    // one-pixel inset keeps the data off the left and top frame lines.
    p.Clip(f.left + 1.0, f.top + 1.0, f.width - 1.0, f.height - 1.0);
    // Bands go first and detections last, so that the traces cover the bands and the rings stay
    // visible on top of the traces.
    DrawLimitBands(p, f, y, model);
    bool any = false;
    for (size_t s = 0; s < model.SeriesCount(); ++s) {
        for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
            const Trace trace = TracePoints(model, s, channel, x, y);
            // Asks whether the series has readings at all, not whether some are in view. Panning
            // away from the data therefore leaves an empty plot without the message.
            any = any || !model.Series(s).Empty();
            if (trace.points.empty())
                continue;
            p.SetColour(SeriesColour(s, channel));
            p.SetLineWidth(1.0);
            DrawTrace(p, f, trace);
        }
    }
    DrawDetections(p, f, x, y, model);
    p.ResetClip();
    if (!any)
        DrawMessage(p, f, "No readings yet: Start a measurement");
}

// The curves of every shown series and channel, with the colour each is drawn in; false when a
// long series' curves are still being computed.
bool StabilityCurves(const qtx::PlotModel &model, std::vector<std::pair<PlotColour, std::vector<qtx::AllanPoint>>> &out)
{
    // A series still being computed is passed over, so the curves that are ready can be drawn in
    // the meantime.
    bool complete = true;
    for (size_t s = 0; s < model.SeriesCount(); ++s) {
        const std::optional<qtx::PlotModel::AllanCurves> curves = model.AllanOf(s);
        if (!curves) {
            complete = false;
            continue;
        }
        out.push_back({SeriesColour(s, PlotChannel::X), curves->x});
        if (model.Series(s).HasY())
            out.push_back({SeriesColour(s, PlotChannel::Y), curves->y});
    }
    return complete;
}

void DrawStabilityView(PlotPainter &p, const Frame &f, const qtx::PlotModel &model)
{
    std::vector<std::pair<PlotColour, std::vector<qtx::AllanPoint>>> curves;
    const bool complete = StabilityCurves(model, curves);
    // The starting values make the first usable point set all four bounds. If tauHigh is still 0
    // after the loops, there was no usable point.
    double tauLow = INFINITY, tauHigh = 0.0, devLow = INFINITY, devHigh = 0.0;
    for (const auto &curve : curves) {
        for (const qtx::AllanPoint &point : curve.second) {
            // A logarithm needs values above zero; the negated tests turn away NaN too. The
            // drawing loop below applies the same condition.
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
    // The small offset moves an exact power of ten on to the next decade. A lone value of 1 gets
    // an axis from 0.1 to 10, where without the offset both ends would be 1 and Map would divide
    // by zero. A value of 5 gets 1 to 10.
    const auto decadeAbove = [](double v) { return std::pow(10.0, std::ceil(std::log10(v) + 1e-9)); };
    const Axis x{any ? decadeBelow(tauLow) : 0.1, any ? decadeAbove(tauHigh) : 100.0, f.left, f.left + f.width, true};
    const Axis y{any ? decadeBelow(devLow) : 1e-4, any ? decadeAbove(devHigh) : 1.0, f.top + f.height, f.top, true};
    DrawAxes(p, f, x, y, qtx::LogTicks(x.low, x.high), qtx::LogTicks(y.low, y.high), "Averaging time \xcf\x84 (s)",
             "Allan deviation (pF)");
    DrawLegend(p, f, model, false);
    // While a series is pending this message wins, and it may appear together with curves that are
    // ready. The other message waits until all results are in.
    if (!complete)
        DrawMessage(p, f, "Computing the Allan deviation\u2026");
    else if (!any)
        DrawMessage(p, f, "The Allan deviation needs at least two readings");
    if (!any)
        return;
    p.Clip(f.left + 1.0, f.top + 1.0, f.width - 1.0, f.height - 1.0);
    for (const auto &curve : curves) {
        std::vector<PixelPoint> points;
        for (const qtx::AllanPoint &point : curve.second)
            if (point.tau > 0.0 && point.deviation > 0.0)
                points.push_back({x.Map(point.tau), y.Map(point.deviation)});
        p.SetColour(curve.first);
        p.SetLineWidth(1.5);
        p.Polyline(points);
        for (const PixelPoint &point : points)
            p.Circle(point.x, point.y, 3.0, true);
    }
    p.ResetClip();
}

} // namespace

// The colours repeat after four series: the fifth (index 4) gets 4 % 4 = 0, the first pair again.
PlotColour SeriesColour(size_t series, PlotChannel channel)
{
    static const PlotColour PAIRS[][2] = {
        {CHANNEL_X_COLOUR, CHANNEL_Y_COLOUR},
        {{0.173, 0.627, 0.173}, {0.580, 0.404, 0.741}}, // green, purple
        {{0.839, 0.153, 0.157}, {0.549, 0.337, 0.294}}, // red, brown
        {{0.090, 0.745, 0.812}, {0.737, 0.741, 0.133}}, // cyan, olive
    };
    const size_t pairs = sizeof PAIRS / sizeof PAIRS[0];
    return PAIRS[series % pairs][channel == PlotChannel::X ? 0 : 1];
}

ChartGeometry ChartLayout(const qtx::PlotModel &model, ChartView view, double width, double height)
{
    // The plot area never shrinks below 10 by 10 pixels: a width of 50 would give 50 - 94 = -44.
    // ChartGeometry divides by width and height, so neither may reach zero.
    ChartGeometry geometry{MARGIN_LEFT, MARGIN_TOP, std::max(10.0, width - MARGIN_LEFT - MARGIN_RIGHT),
                           std::max(10.0, height - MARGIN_TOP - MARGIN_BOTTOM), {}};
    if (view == ChartView::Time)
        geometry.window = model.Visible();
    return geometry;
}

ChartGeometry DrawChart(PlotPainter &painter, const qtx::PlotModel &model, ChartView view, double width,
                        double height)
{
    // Covers the whole picture first, since the views don't paint a background of their own.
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
