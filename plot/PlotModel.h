// The data behind the live plot of a run: capacitance in pF against seconds since Start, one
// trace per channel, what part of it is visible, its axis ticks, its statistics, and the point
// under the mouse. No drawing here; the plot window asks this model and draws what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Reading.h"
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

enum class PlotChannel { X, Y };

struct LimitBand {
    double lowPf;
    double highPf;
};

// Statistics of one channel in pF and in counts (raw values), and the noise-free resolution.
struct ChannelStatistics {
    Statistics pf;
    Statistics counts;

    double NoiseFreeBits() const { return qtx::NoiseFreeBits(counts.PeakToPeak()); }
};

// Readings [begin, end) by index.
struct IndexRange {
    size_t begin = 0;
    size_t end = 0;

    size_t Size() const { return end - begin; }
    bool Empty() const { return end == begin; }
};

// The point nearest to the mouse, for the readout.
struct PlotHit {
    PlotChannel channel;
    size_t index;
    int32_t measure;
    double elapsedS;
    double pf;
    uint16_t raw;
};

enum class ZoomAxes { Both, Time, Pf };

// Follow mode (the default) scales both axes to all the data (and the limit bands) with a small
// margin as readings arrive. Zooming, panning or setting a window leaves follow mode; Follow()
// returns to it. Pause freezes the visible window as it is while readings keep arriving; zoom
// and pan still work on the frozen window, and Follow() ends the pause.
//
// Readings must come in the order of their times (the engine's order): the visible range is
// found by binary search on time. Every reading counts, whatever its kind (results, detections
// and the readings of an interrupt watch are all samples of the signal).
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

    const std::vector<Reading> &Readings() const { return m_readings; }
    bool HasY() const { return m_hasY; }

    // Interrupt mode: the window of each channel, drawn as a band.
    void SetLimits(PlotChannel channel, double lowPf, double highPf);
    std::optional<LimitBand> Limits(PlotChannel channel) const;
    // Indices of the detections, for their markers.
    const std::vector<size_t> &Detections() const { return m_detections; }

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
    IndexRange VisibleIndices(bool withNeighbours = false) const;

    const ChannelStatistics &RunStatistics(PlotChannel channel) const;
    // Over the readings whose time is in the visible window.
    ChannelStatistics VisibleStatistics(PlotChannel channel) const;

    // Overlapping Allan deviation of a channel's pF, with tau0 the mean interval between readings.
    std::vector<AllanPoint> AllanDeviation(PlotChannel channel) const;

    // The reading nearest to (time, pf), measured in pixels with the given scales, of either
    // channel, if one lies within maxPixels.
    std::optional<PlotHit> Nearest(double time, double pf, double pixelsPerSecond, double pixelsPerPf,
                                   double maxPixels) const;

private:
    PlotWindow Autoscale() const;
    PlotWindow &ManualWindow();

    std::vector<Reading> m_readings;
    std::vector<size_t> m_detections;
    bool m_hasY = false;
    ChannelStatistics m_runX;
    ChannelStatistics m_runY;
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
