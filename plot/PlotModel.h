// The data behind the live plot of a run: capacitance in pF against seconds since Start, one
// trace per channel, what part of it is visible, its axis ticks, its statistics, and the point
// under the mouse. No drawing here; the plot window asks this model and draws what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "Reading.h"
#include "ReadingSeries.h"
#include "Statistics.h"

namespace qtx {

struct AxisRange {
    double low = 0.0;
    double high = 1.0;

    double Span() const { return high - low; }
    bool operator==(const AxisRange &other) const { return low == other.low && high == other.high; }
};

struct PlotWindow {
    AxisRange time; // seconds since Start
    AxisRange pf;

    bool operator==(const PlotWindow &other) const { return time == other.time && pf == other.pf; }
};

struct AxisTick {
    double value;
    std::string label;
};

// Ticks at multiples of the smallest step of 1, 2 or 5 times a power of ten that divides
// [low, high] into at most maxIntervals parts; only ticks inside the range. Values are exact
// decimal multiples (0.3, never 0.30000000000000004). Labels carry the decimals of the step,
// the same for the whole axis ("0.20", "0.25", "0.30"; "1", "2"); steps below 1e-4 or values
// from 1e6 on are written as "5e-5", "2.5e6", "1e-4" (no trailing zeros in the mantissa). An empty or non-finite range gives no ticks.
std::vector<AxisTick> NiceTicks(double low, double high, int maxIntervals);

// Ticks of a logarithmic axis over [low, high] (both > 0): every power of ten inside, and when
// fewer than two of them fall inside, also the 2 and 5 multiples. Labels are plain decimals from
// 0.001 to 1000 ("0.01", "20") and "1e-5", "2e6" beyond. An empty, non-finite or non-positive
// range gives no ticks.
std::vector<AxisTick> LogTicks(double low, double high);

// A point of a trace in pixels of the plot.
struct PixelPoint {
    double x;
    double y;

    bool operator==(const PixelPoint &other) const { return x == other.x && y == other.y; }
};

// A trace reduced to what its pixels can show: of the points falling into one pixel column
// (floor of x), the first, the lowest and the highest (in their order) and the last; duplicates
// dropped. Drawing thousands of readings on a few hundred columns then costs a few hundred
// segments and looks the same, spikes included. Points must come in order of x.
std::vector<PixelPoint> DecimateColumns(const std::vector<PixelPoint> &points);

// A rectangle of pixels, edges included.
struct PixelRect {
    double left;
    double top;
    double right;
    double bottom;
};

// What of a trace lies inside `rect`, for drawing: cairo takes coordinates of a few million
// pixels at most, and a view zoomed far in puts the readings on either side that far away.
// ClipPolyline gives each run of the polyline inside, a segment whose two ends both lie
// outside included where it crosses; points that are not finite break the line.
std::vector<std::vector<PixelPoint>> ClipPolyline(const std::vector<PixelPoint> &points, const PixelRect &rect);
// The closed polygon cut to the rectangle (Sutherland-Hodgman); empty when nothing is inside.
std::vector<PixelPoint> ClipPolygon(const std::vector<PixelPoint> &points, const PixelRect &rect);

struct LimitBand {
    double lowPf;
    double highPf;
};

// The point nearest to the mouse, for the readout.
struct PlotHit {
    PlotChannel channel;
    size_t series; // index into the shown series
    size_t index;
    int32_t measure;
    double elapsedS;
    double pf;
    uint16_t raw;
};

enum class ZoomAxes { Both, Time, Pf };

// What the x axis counts: seconds since Start, or the measure number (readings without one, as
// in an interrupt watch or a series whose numbers go back, count 1, 2, 3, ...).
enum class XAxis { Time, Measure };

// The live run's readings as a list (what Readings() gives).
class ReadingsView {
public:
    explicit ReadingsView(const ReadingSeries &store) : m_store(store) {}
    size_t size() const { return m_store.Size(); }
    bool empty() const { return m_store.Empty(); }
    Reading operator[](size_t index) const { return m_store.At(index); }
    Reading front() const { return m_store.At(0); }
    Reading back() const { return m_store.At(m_store.Size() - 1); }

private:
    const ReadingSeries &m_store;
};

// Follow mode (the default) scales both axes to all the data (and the limit bands) with a small
// margin as readings arrive. Zooming, panning or setting a window leaves follow mode; Follow()
// returns to it. Pause freezes the visible window as it is while readings keep arriving; zoom
// and pan still work on the frozen window, and Follow() ends the pause.
//
// Readings must come in the order of their times (the engine's order): the visible range is
// found by binary search on time. Every reading counts, whatever its kind (results, detections
// and the readings of an interrupt watch are all samples of the signal).
//
// Besides the live run the model shows series opened on top of it (from files or the run
// store). The shown series are the live run when it has readings or nothing else is open, then
// the opened ones in their order; series numbers below count the shown series. The axes cover
// all of them; statistics, nearest point and Allan deviation are per series. Calls without a
// series number mean the first shown series (the live run in the live window).
class PlotModel {
public:
    // Margins of follow mode: a fraction of the data's span on each side, and the least span
    // shown, so a flat trace is a line in the middle, not noise blown up to the full height.
    static constexpr double TIME_MARGIN = 0.02;
    static constexpr double PF_MARGIN = 0.05;
    static constexpr double MIN_TIME_SPAN_S = 1.0;
    static constexpr double MIN_PF_SPAN = 0.01;
    // Zooming stops at these spans, before the ticks run out of precision.
    static constexpr double MIN_ZOOM_SPAN = 1e-6;
    static constexpr double MAX_ZOOM_SPAN = 1e9;

    // Reset, or a new Start: no readings, no limits, follow mode, not paused.
    void Clear();
    void Add(const Reading &reading);

    ReadingsView Readings() const { return ReadingsView(m_live); }
    bool HasY() const { return m_live.HasY(); }

    // Opened series, on top of what is shown; Remove takes away a shown series that was opened
    // (the live run stays). Opened series never change, so workers may read them meanwhile.
    void AddSeries(std::shared_ptr<const RunSeries> series);
    bool RemoveSeries(size_t shown);
    size_t SeriesCount() const;
    const ReadingSeries &Series(size_t shown) const;
    // "" for the live run.
    std::string SeriesName(size_t shown) const;
    // The shared series behind a shown one; null for the live run.
    std::shared_ptr<const RunSeries> Opened(size_t shown) const;
    size_t LiveCount() const { return m_live.Empty() && !m_opened.empty() ? 0 : 1; }

    void SetXAxis(XAxis axis);
    XAxis GetXAxis() const { return m_xAxis; }
    // The x value of a reading of a shown series on the current axis.
    double XOf(size_t shown, size_t index) const;
    // First index from `from` on whose x is >= x, or > x when `strictly` (the series' size if none).
    size_t FirstAtOrRight(size_t shown, double x, size_t from = 0, bool strictly = false) const;

    // Interrupt mode: the window of each channel, drawn as a band.
    void SetLimits(PlotChannel channel, double lowPf, double highPf);
    std::optional<LimitBand> Limits(PlotChannel channel) const;
    // Indices of the detections of the live run, for their markers.
    const std::vector<size_t> &Detections() const { return m_live.Detections(); }

    // The span of the data itself; none without readings.
    std::optional<AxisRange> DataTimeRange() const;
    std::optional<AxisRange> DataPfRange() const; // both channels

    PlotWindow Visible() const;
    bool Following() const { return m_following; }
    bool Paused() const { return m_paused; }

    // factor > 1 zooms in, < 1 out, about the point (time, pf), which stays where it is.
    void ZoomAt(double factor, double time, double pf, ZoomAxes axes = ZoomAxes::Both);
    // Moves the window by the deltas (data units): a drag to the right is a negative deltaTime.
    void Pan(double deltaTime, double deltaPf);
    void SetWindow(const PlotWindow &window);
    void Follow();
    void SetPaused(bool paused);

    // Readings whose time is inside the visible window (ends included); withNeighbours adds one
    // on each side where there is one, so the trace's line runs on to the window's edge.
    IndexRange VisibleIndices(bool withNeighbours = false) const { return VisibleIndicesOf(0, withNeighbours); }
    IndexRange VisibleIndicesOf(size_t shown, bool withNeighbours = false) const;

    ChannelStatistics RunStatistics(PlotChannel channel) const { return RunStatisticsOf(0, channel); }
    ChannelStatistics RunStatisticsOf(size_t shown, PlotChannel channel) const;
    // Over the readings whose time is in the visible window, exact, from the block summaries.
    ChannelStatistics VisibleStatistics(PlotChannel channel) const { return VisibleStatisticsOf(0, channel); }
    ChannelStatistics VisibleStatisticsOf(size_t shown, PlotChannel channel) const;

    // Overlapping Allan deviation of a channel's pF, with tau0 the mean interval between readings.
    std::vector<AllanPoint> AllanDeviation(PlotChannel channel) const { return AllanDeviationOf(Live(), channel); }
    static std::vector<AllanPoint> AllanDeviationOf(const ReadingSeries &store, PlotChannel channel);

    // The reading nearest to (time, pf), measured in pixels with the given scales, of either
    // channel, if one lies within maxPixels.
    std::optional<PlotHit> Nearest(double time, double pf, double pixelsPerSecond, double pixelsPerPf,
                                   double maxPixels) const;

    const ReadingSeries &Live() const { return m_live; }

    // Allan deviation of both channels of a shown series, kept once computed. Series up to
    // ALLAN_AT_ONCE readings (and the live run) are computed when asked; longer opened ones
    // only by a worker that hands its result to SetAllan, so a redraw never waits for them.
    struct AllanCurves {
        std::vector<AllanPoint> x;
        std::vector<AllanPoint> y;
    };
    static constexpr size_t ALLAN_AT_ONCE = 200000;
    static AllanCurves ComputeAllan(const ReadingSeries &store);
    std::optional<AllanCurves> AllanOf(size_t shown) const;
    void SetAllan(const ReadingSeries *store, size_t size, AllanCurves curves) const;

private:
    PlotWindow Autoscale() const;
    PlotWindow &ManualWindow();
    bool ByIndex(size_t shown) const;
    std::optional<AxisRange> DataXRange() const;

    ReadingSeries m_live;
    std::vector<std::shared_ptr<const RunSeries>> m_opened;
    XAxis m_xAxis = XAxis::Time;
    struct AllanEntry {
        const ReadingSeries *store;
        size_t size;
        AllanCurves curves;
    };
    mutable std::vector<AllanEntry> m_allan;
    std::optional<LimitBand> m_limitsX;
    std::optional<LimitBand> m_limitsY;
    bool m_following = true;
    bool m_paused = false;
    PlotWindow m_window; // the window when not following, or frozen by pause
};

// Redraws are coalesced: at most one per MIN_REDRAW_INTERVAL_MS (about 30 per second) whatever
// the rate of readings. Times in ms on any monotonic clock.
constexpr int64_t MIN_REDRAW_INTERVAL_MS = 33;

// lastRedrawMs < 0: never drawn.
bool RedrawDue(int64_t nowMs, int64_t lastRedrawMs);

class RedrawCoalescer {
public:
    // Something changed that the plot should show.
    void Invalidate() { m_dirty = true; }
    // True when a change waits and a redraw is due; then the redraw counts as done at nowMs.
    bool ShouldRedraw(int64_t nowMs);
    // A change waits for its turn: the caller arms a timer for MsUntilDue.
    bool Pending() const { return m_dirty; }
    int64_t MsUntilDue(int64_t nowMs) const;

private:
    bool m_dirty = false;
    int64_t m_lastRedrawMs = -1;
};

} // namespace qtx
