/*
 * Works out what the plot window draws: axis ticks, thinned and clipped point lists, the window in
 * view, statistics, Allan curves and the reading nearest the mouse. One shown index addresses all
 * series, the live run first and the opened ones after it. Visible() is either computed from the
 * data or the stored window, and zooming and panning reach the stored one through ManualWindow().
 * The index searches need x never to go down along a series, which ByIndex() sees to on the
 * measure axis. Allan curves are cached per series and size, and long opened series wait for a
 * caller to supply them.
 */
#include "PlotModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "TextFormat.h"

namespace qtx {

namespace {

// Takes the exponent without its sign; TickValue divides for a negative one. The product is exact
// up to 10^22, the largest power of ten a double holds exactly.
double PowerOfTen(int exponent)
{
    double power = 1.0;
    for (int i = 0; i < std::abs(exponent); ++i)
        power *= 10.0;
    return power;
}

// k * mantissa * 10^exponent as the double nearest to that decimal: one exact integer product
// and one correctly rounded multiplication or division by an exact power of ten.
double TickValue(int64_t k, int mantissa, int exponent)
{
    // NiceTicks keeps k within 1e15 and the mantissa is at most 5, so the product stays below 2^53
    // and converts exactly.
    const double units = static_cast<double>(k * mantissa);
    // For 3 steps of 0.1 this is 3 / 10, the double nearest to 0.3, where 3 * 0.1 would give
    // 0.30000000000000004.
    return exponent >= 0 ? units * PowerOfTen(exponent) : units / PowerOfTen(-exponent);
}

// "2.50e-05" -> "2.5e-5", "1.0e+06" -> "1e6".
std::string ShortExponent(const std::string &text)
{
    const size_t e = text.find('e');
    if (e == std::string::npos)
        return text;
    std::string mantissa = text.substr(0, e);
    // Zeros are cut only behind a decimal point; those of a whole mantissa would be part of the
    // number.
    if (mantissa.find('.') != std::string::npos) {
        mantissa.erase(mantissa.find_last_not_of('0') + 1);
        if (mantissa.back() == '.')
            mantissa.pop_back();
    }
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    // Drops the sign and the leading zeros together: "-05" leaves "5". An exponent of nothing but
    // zeros leaves an empty text, written as "0" below.
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return mantissa + "e" + (negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
}

// `units` is the value counted in 10^exponent, so zero is recognised exactly and never written as
// "0.00". Plain labels all get the decimals of the step: exponent -2 gives two, an exponent of 0
// or more none.
std::string TickLabel(int64_t units, double value, int exponent, bool scientific)
{
    if (units == 0)
        return "0";
    if (!scientific)
        return FormatText("%.*f", std::max(0, -exponent), value);
    // As many mantissa decimals as the step needs at this value's magnitude.
    int digits = 0;
    // One decimal for each digit after the first: 25 units of 10^-6 need one, giving "2.5e-05" and
    // then "2.5e-5".
    for (int64_t rest = std::llabs(units); rest >= 10; rest /= 10)
        ++digits;
    return ShortExponent(FormatText("%.*e", std::max(0, digits), value));
}

// The margin is a share of the span on each side: 0 to 10 with 0.05 becomes -0.5 to 10.5. A result
// still narrower than minSpan is widened about its centre, so a single value gets a window too.
AxisRange WithMargin(double low, double high, double margin, double minSpan)
{
    double span = high - low;
    low -= span * margin;
    high += span * margin;
    span = high - low;
    if (span < minSpan) {
        const double centre = low + (high - low) / 2.0;
        low = centre - minSpan / 2.0;
        high = centre + minSpan / 2.0;
    }
    return {low, high};
}

// The point `about` keeps its relative place: 0 to 10 zoomed by 2 about 4 becomes 2 to 7, with 4
// still at 40 % of the width. A zoom past the span limits leaves the range as it was.
AxisRange Zoomed(const AxisRange &range, double factor, double about)
{
    double span = range.Span() / factor;
    if (span < PlotModel::MIN_ZOOM_SPAN || span > PlotModel::MAX_ZOOM_SPAN)
        return range;
    return {about - (about - range.low) / factor, about + (range.high - about) / factor};
}

} // namespace

std::vector<AxisTick> NiceTicks(double low, double high, int maxIntervals)
{
    std::vector<AxisTick> ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || maxIntervals < 1)
        return ticks;
    const double least = (high - low) / maxIntervals;
    if (!std::isfinite(least) || least <= 0.0)
        return ticks;
    int exponent = static_cast<int>(std::floor(std::log10(least)));
    const double scaled = least / std::pow(10.0, exponent);
    int mantissa = 10;
    for (int candidate : {1, 2, 5}) {
        // The tolerance keeps a step that is 1, 2 or 5 but for rounding from moving on to the next
        // candidate.
        if (scaled <= candidate * (1.0 + 1e-9)) {
            mantissa = candidate;
            break;
        }
    }
    // More than 5 means 1 in the next decade: a least step of 7 becomes 10.
    if (mantissa == 10) {
        mantissa = 1;
        ++exponent;
    }
    const double step = mantissa * std::pow(10.0, exponent);
    // Tolerance so a range end that is a tick by its decimal value (0.3 of 0.1 steps) counts.
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    // Beyond this the tick numbers would no longer be exact as doubles, and very large ones would
    // not fit the int64_t below.
    if (std::fabs(first) > 1e15 || std::fabs(last) > 1e15)
        return ticks;
    // Chosen once for the whole axis, so its labels other than "0" share one style.
    const bool scientific = exponent < -4 || std::max(std::fabs(low), std::fabs(high)) >= 1e6;
    // Counting in whole steps, instead of adding the step up, keeps rounding errors from piling up
    // along the axis.
    for (int64_t k = static_cast<int64_t>(first); k <= static_cast<int64_t>(last); ++k) {
        const double value = TickValue(k, mantissa, exponent);
        ticks.push_back({value, TickLabel(k * mantissa, value, exponent, scientific)});
    }
    return ticks;
}

// Ticks at the powers of ten when at least two lie in the range, otherwise at 1, 2 and 5 times
// each. 1 to 1000 gives 1, 10, 100 and 1000; 3 to 40 holds only 10, so it gives 5, 10 and 20.
std::vector<AxisTick> LogTicks(double low, double high)
{
    std::vector<AxisTick> ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || !(low > 0.0) || !(high > low))
        return ticks;
    const int first = static_cast<int>(std::floor(std::log10(low)));
    const int last = static_cast<int>(std::ceil(std::log10(high)));
    if (last - first > 300)
        return ticks;
    int decadesInside = 0;
    for (int e = first; e <= last; ++e) {
        const double value = TickValue(1, 1, e);
        // The small tolerance lets a range end that is a power of ten but for rounding count as
        // inside.
        decadesInside += value >= low * (1 - 1e-12) && value <= high * (1 + 1e-12) ? 1 : 0;
    }
    const std::vector<int> mantissas = decadesInside >= 2 ? std::vector<int>{1} : std::vector<int>{1, 2, 5};
    for (int e = first; e <= last; ++e) {
        for (int mantissa : mantissas) {
            const double value = TickValue(1, mantissa, e);
            if (value < low * (1 - 1e-12) || value > high * (1 + 1e-12))
                continue;
            // Plain digits from 10^-3 up to the decade of 10^3, with the decimals the decade needs
            // ("0.002"); outside that the form is "2e5".
            const bool plain = e >= -3 && e <= 3;
            ticks.push_back({value, plain ? FormatText("%.*f", std::max(0, -e), value)
                                          : FormatText("%de%d", mantissa, e)});
        }
    }
    return ticks;
}

// Reduces each stretch of points in one pixel column to at most four: first, lowest, highest and
// last, so the line covers the same height and joins its neighbours at the same places. A column
// with y 5, 9, 1, 7, 6 keeps 5, 9, 1, 6.
std::vector<PixelPoint> DecimateColumns(const std::vector<PixelPoint> &points)
{
    std::vector<PixelPoint> out;
    out.reserve(std::min<size_t>(points.size(), 4096));
    const auto push = [&out](const PixelPoint &point) {
        // One point is often several of the four, for example in a column with a single point;
        // repeats in a row are dropped.
        if (out.empty() || !(out.back() == point))
            out.push_back(point);
    };
    size_t i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x);
        size_t end = i + 1;
        size_t low = i;
        size_t high = i;
        for (; end < points.size() && std::floor(points[end].x) == column; ++end) {
            if (points[end].y < points[low].y)
                low = end;
            if (points[end].y > points[high].y)
                high = end;
        }
        push(points[i]);
        // The extremes go out in index order, not low before high, so the line runs the way the
        // data does.
        push(points[std::min(low, high)]);
        push(points[std::max(low, high)]);
        push(points[end - 1]);
        i = end;
    }
    return out;
}

namespace {

bool Finite(const PixelPoint &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Liang-Barsky: the part [t0, t1] of a -> b inside the rectangle; false when none.
bool ClipSegment(const PixelPoint &a, const PixelPoint &b, const PixelRect &r, double &t0, double &t1)
{
    // Each edge narrows the part from one end. From (-10, 5) to (10, 5) with the left edge at 0, p
    // is -20 and q is -10, so t0 becomes 0.5: the segment enters halfway.
    t0 = 0.0;
    t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
    for (int k = 0; k < 4; ++k) {
        // Parallel to this edge: either wholly on its outer side, which settles it, or not limited
        // by it at all.
        if (p[k] == 0.0) {
            if (q[k] < 0.0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

PixelPoint Along(const PixelPoint &a, const PixelPoint &b, double t)
{
    // The ends come back as they are, free of rounding, so an unclipped point keeps its exact
    // place.
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

} // namespace

// Splits a line into the pieces inside the rectangle. A point that is not finite ends the piece,
// which leaves a gap in the line instead of a bridge across it.
std::vector<std::vector<PixelPoint>> ClipPolyline(const std::vector<PixelPoint> &points, const PixelRect &rect)
{
    std::vector<std::vector<PixelPoint>> runs;
    bool open = false; // the last run goes on from the previous point
    const auto inside = [&rect](const PixelPoint &p) {
        return p.x >= rect.left && p.x <= rect.right && p.y >= rect.top && p.y <= rect.bottom;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const PixelPoint &b = points[i];
        if (!Finite(b)) {
            open = false;
            continue;
        }
        // The first point after a gap has no segment leading to it. Starting a run here lets a
        // lone point inside survive as a run of one.
        if (i == 0 || !Finite(points[i - 1])) {
            open = inside(b);
            if (open)
                runs.push_back({b});
            continue;
        }
        const PixelPoint &a = points[i - 1];
        double t0 = 0.0;
        double t1 = 1.0;
        // Both ends outside does not mean nothing to draw, since a segment may cross the
        // rectangle; only the clipping can tell.
        if (!ClipSegment(a, b, rect, t0, t1)) {
            open = false;
            continue;
        }
        // A new piece begins where the segment enters, or at its start if that is inside.
        if (!open)
            runs.push_back({Along(a, b, t0)});
        runs.back().push_back(Along(a, b, t1));
        // The piece goes on only if the segment's end was not cut off; otherwise the line has left
        // and a later entry needs a new run.
        open = t1 >= 1.0;
    }
    return runs;
}

// Cuts a filled outline against the four edges in turn, each cut working on what the one before
// left. Unlike in ClipPolyline, points that are not finite are dropped and the outline closes over
// them.
std::vector<PixelPoint> ClipPolygon(const std::vector<PixelPoint> &points, const PixelRect &rect)
{
    std::vector<PixelPoint> polygon;
    for (const PixelPoint &p : points)
        if (Finite(p))
            polygon.push_back(p);
    // One edge of the rectangle at a time: `side` > 0 inside, 0 on the edge.
    const auto cut = [&polygon](const auto &side) {
        std::vector<PixelPoint> out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            // The first corner is paired with the last one, which closes the outline.
            const PixelPoint &a = polygon[i == 0 ? polygon.size() - 1 : i - 1];
            const PixelPoint &b = polygon[i];
            const double sa = side(a);
            const double sb = side(b);
            // The edge from a to b crosses the border: with sa = 2 and sb = -6 it does so at 2 / 8
            // = 0.25 of the way. The signs differ, so the divisor cannot be 0.
            if ((sa >= 0.0) != (sb >= 0.0))
                out.push_back(Along(a, b, sa / (sa - sb)));
            if (sb >= 0.0)
                out.push_back(b);
        }
        polygon = std::move(out);
    };
    cut([&rect](const PixelPoint &p) { return p.x - rect.left; });
    cut([&rect](const PixelPoint &p) { return rect.right - p.x; });
    cut([&rect](const PixelPoint &p) { return p.y - rect.top; });
    cut([&rect](const PixelPoint &p) { return rect.bottom - p.y; });
    // Fewer than three corners enclose no area.
    return polygon.size() >= 3 ? polygon : std::vector<PixelPoint>();
}

// Starts over by assigning a fresh model, so the window, the pause, the limits and the cached
// Allan curves go with the live readings. What has to survive must be taken out before that
// assignment and put back after it.
void PlotModel::Clear()
{
    // The opened series and the axis stay: a new Start is compared with them.
    std::vector<std::shared_ptr<const RunSeries>> opened = std::move(m_opened);
    const XAxis axis = m_xAxis;
    *this = PlotModel();
    m_opened = std::move(opened);
    m_xAxis = axis;
}

void PlotModel::Add(const Reading &reading) { m_live.Append(reading); }

// An empty pointer is ignored, so the other methods can use the entries of m_opened without a
// check.
void PlotModel::AddSeries(std::shared_ptr<const RunSeries> series)
{
    if (series)
        m_opened.push_back(std::move(series));
}

// Takes only opened series; the live run and numbers past the end are refused.
bool PlotModel::RemoveSeries(size_t shown)
{
    if (shown < LiveCount() || shown >= SeriesCount())
        return false;
    // The cache knows a series by the address of its readings. Its entry goes with it, or a later
    // series at the same address and of the same size would be given the wrong curves.
    const ReadingSeries *store = &Series(shown);
    m_allan.erase(std::remove_if(m_allan.begin(), m_allan.end(),
                                 [store](const AllanEntry &entry) { return entry.store == store; }),
                  m_allan.end());
    m_opened.erase(m_opened.begin() + static_cast<std::ptrdiff_t>(shown - LiveCount()));
    return true;
}

size_t PlotModel::SeriesCount() const { return LiveCount() + m_opened.size(); }

// Numbers below LiveCount() mean the live run, the rest count on into m_opened. The index is not
// checked here, so it must be below SeriesCount(); Opened() is the one that answers null instead.
const ReadingSeries &PlotModel::Series(size_t shown) const
{
    return shown < LiveCount() ? m_live : m_opened[shown - LiveCount()]->readings;
}

std::string PlotModel::SeriesName(size_t shown) const
{
    return shown < LiveCount() ? std::string() : m_opened[shown - LiveCount()]->name;
}

std::shared_ptr<const RunSeries> PlotModel::Opened(size_t shown) const
{
    return shown < LiveCount() || shown >= SeriesCount() ? nullptr : m_opened[shown - LiveCount()];
}

void PlotModel::SetXAxis(XAxis axis)
{
    if (axis == m_xAxis)
        return;
    m_xAxis = axis;
    // The old window is in the other axis's unit, seconds or measure numbers, and would mean
    // nothing on the new one.
    Follow();
}

// Measure numbers serve as x only if they start above 0 and are in order, because the searches
// need x never to go down. Otherwise the position counts, from 1. Each series is judged for
// itself.
bool PlotModel::ByIndex(size_t shown) const
{
    const ReadingSeries &store = Series(shown);
    return store.Empty() || store.Measure(0) <= 0 || !store.MeasuresInOrder();
}

double PlotModel::XOf(size_t shown, size_t index) const
{
    const ReadingSeries &store = Series(shown);
    if (m_xAxis == XAxis::Time)
        return store.ElapsedS(index);
    return ByIndex(shown) ? static_cast<double>(index + 1) : static_cast<double>(store.Measure(index));
}

// The index of the first reading, from `from` on, whose x is at least x, or greater than x if
// `strictly`; the size of the series if there is none. The strict form gives the end of a range
// that includes its right edge.
size_t PlotModel::FirstAtOrRight(size_t shown, double x, size_t from, bool strictly) const
{
    const ReadingSeries &store = Series(shown);
    // Written with the negation so that NaN ends up here as well. The two bounds also keep the
    // conversion to int64_t in range: 9e15 s is 9e18 ms, just below its limit.
    if (!(x > -9e15))
        return from;
    if (!(x < 9e15))
        return store.Size();
    if (m_xAxis == XAxis::Time) {
        // Times are whole milliseconds (the tolerance takes 0.3 s as 300 ms, not 299.99...).
        const double ms = strictly ? std::floor(x * 1000.0 + 1e-6) + 1.0 : std::ceil(x * 1000.0 - 1e-6);
        return store.FirstAtOrAfterMs(static_cast<int64_t>(ms), from);
    }
    // Readings before low are known to lie left of the wanted place, and those from high on at or
    // past it.
    size_t low = from;
    size_t high = store.Size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (strictly ? XOf(shown, mid) > x : XOf(shown, mid) >= x)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// The two ends are kept as given; Autoscale sorts them, so they may come in either order.
void PlotModel::SetLimits(PlotChannel channel, double lowPf, double highPf)
{
    (channel == PlotChannel::X ? m_limitsX : m_limitsY) = LimitBand{lowPf, highPf};
}

std::optional<LimitBand> PlotModel::Limits(PlotChannel channel) const
{
    return channel == PlotChannel::X ? m_limitsX : m_limitsY;
}

std::optional<AxisRange> PlotModel::DataTimeRange() const { return DataXRange(); }

std::optional<AxisRange> PlotModel::DataXRange() const
{
    std::optional<AxisRange> range;
    for (size_t s = 0; s < SeriesCount(); ++s) {
        const ReadingSeries &store = Series(s);
        if (store.Empty())
            continue;
        // The first and last reading are enough, as x never goes down along a series.
        const AxisRange here{XOf(s, 0), XOf(s, store.Size() - 1)};
        range = range ? AxisRange{std::min(range->low, here.low), std::max(range->high, here.high)} : here;
    }
    return range;
}

std::optional<AxisRange> PlotModel::DataPfRange() const
{
    std::optional<AxisRange> range;
    for (size_t s = 0; s < SeriesCount(); ++s) {
        for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
            const Statistics pf = RunStatisticsOf(s, channel).pf;
            // A channel without values has no minimum or maximum to add.
            if (pf.Count() == 0)
                continue;
            range = range ? AxisRange{std::min(range->low, pf.Min()), std::max(range->high, pf.Max())}
                          : AxisRange{pf.Min(), pf.Max()};
        }
    }
    return range;
}

// The window that holds all series and the limit bands, with margins. Without data the x axis
// starts at 0 with its least span, and without data or limits the pF axis runs from -1 to 1.
PlotWindow PlotModel::Autoscale() const
{
    PlotWindow window{{0.0, MIN_TIME_SPAN_S}, {-1.0, 1.0}};
    std::optional<AxisRange> pf = DataPfRange();
    // The limit bands are part of what an interrupt watch shows, data or not.
    for (const std::optional<LimitBand> &band : {m_limitsX, m_limitsY}) {
        if (!band)
            continue;
        const AxisRange limits{std::min(band->lowPf, band->highPf), std::max(band->lowPf, band->highPf)};
        pf = pf ? AxisRange{std::min(pf->low, limits.low), std::max(pf->high, limits.high)} : limits;
    }
    if (pf)
        window.pf = WithMargin(pf->low, pf->high, PF_MARGIN, MIN_PF_SPAN);
    if (const std::optional<AxisRange> time = DataXRange()) {
        window.time = WithMargin(time->low, time->high, TIME_MARGIN, MIN_TIME_SPAN_S);
        // Time since Start and measure numbers are never negative: no empty strip left of 0.
        if (time->low >= 0.0 && window.time.low < 0.0)
            window.time.low = 0.0;
    }
    return window;
}

// While following, the window is worked out anew on each call and so grows with the data; paused
// or moved by hand, the stored one holds.
PlotWindow PlotModel::Visible() const { return m_following && !m_paused ? Autoscale() : m_window; }

// The way in for each change by hand. If the window was still computed, what is shown now becomes
// the stored window first, so a zoom or drag starts from there without a jump. Following ends, but
// a pause stays.
PlotWindow &PlotModel::ManualWindow()
{
    if (m_following && !m_paused)
        m_window = Autoscale();
    m_following = false;
    return m_window;
}

void PlotModel::ZoomAt(double factor, double time, double pf, ZoomAxes axes)
{
    // Checked before ManualWindow(), so a refused call does not end the follow mode.
    if (!std::isfinite(factor) || factor <= 0.0 || !std::isfinite(time) || !std::isfinite(pf))
        return;
    PlotWindow &window = ManualWindow();
    if (axes != ZoomAxes::Pf)
        window.time = Zoomed(window.time, factor, time);
    if (axes != ZoomAxes::Time)
        window.pf = Zoomed(window.pf, factor, pf);
}

void PlotModel::Pan(double deltaTime, double deltaPf)
{
    if (!std::isfinite(deltaTime) || !std::isfinite(deltaPf))
        return;
    PlotWindow &window = ManualWindow();
    window.time = {window.time.low + deltaTime, window.time.high + deltaTime};
    window.pf = {window.pf.low + deltaPf, window.pf.high + deltaPf};
}

void PlotModel::SetWindow(const PlotWindow &window)
{
    // The negated test also refuses a span that is NaN.
    if (!(window.time.Span() > 0.0) || !(window.pf.Span() > 0.0))
        return;
    ManualWindow() = window;
}

void PlotModel::Follow()
{
    m_following = true;
    m_paused = false;
}

void PlotModel::SetPaused(bool paused)
{
    // Freezes what is shown now. Visible() has to be asked before m_paused changes, or it would
    // return the old stored window. Since m_following is left alone, ending the pause goes back to
    // following if that was on.
    if (paused && !m_paused)
        m_window = Visible();
    m_paused = paused;
}

// A half-open range of indices. With readings at 0, 1, 2 s and so on, a window from 2.5 to 5 s
// gives 3 to 6, so the reading at exactly 5 s is in; with neighbours it is 2 to 7. The neighbours
// let the line run on to the window's edges.
IndexRange PlotModel::VisibleIndicesOf(size_t shown, bool withNeighbours) const
{
    const AxisRange x = Visible().time;
    const size_t size = Series(shown).Size();
    // x never goes down along a series.
    IndexRange range{FirstAtOrRight(shown, x.low), FirstAtOrRight(shown, x.high, 0, true)};
    range.end = std::max(range.end, range.begin);
    if (withNeighbours) {
        if (range.begin > 0)
            --range.begin;
        if (range.end < size)
            ++range.end;
    }
    return range;
}

ChannelStatistics PlotModel::RunStatisticsOf(size_t shown, PlotChannel channel) const
{
    const ReadingSeries &store = Series(shown);
    return store.Statistics(channel, {0, store.Size()});
}

ChannelStatistics PlotModel::VisibleStatisticsOf(size_t shown, PlotChannel channel) const
{
    return Series(shown).Statistics(channel, VisibleIndicesOf(shown));
}

std::vector<AllanPoint> PlotModel::AllanDeviationOf(const ReadingSeries &store, PlotChannel channel)
{
    // The running sums straight from the store, less the first value, without a copy of the
    // values first.
    LargeVector<double> sums;
    sums.reserve(store.Size() + 1);
    sums.push_back(0.0);
    size_t first = 0;
    size_t last = 0;
    // Subtracting the first value keeps the sums small, so that a large common level does not use
    // up their precision.
    double offset = 0.0;
    for (size_t i = 0; i < store.Size(); ++i) {
        const double value = store.Pf(channel, i);
        // Missing values are left out and the rest move together, treated as evenly spaced at the
        // mean interval.
        if (std::isnan(value))
            continue;
        if (sums.size() == 1) {
            first = i;
            offset = value;
        }
        last = i;
        sums.push_back(sums.back() + (value - offset));
    }
    // Two values make three sums, the least from which an interval can be taken.
    if (sums.size() < 3)
        return {};
    // The sums hold one entry more than the values, and n values have n - 1 intervals. Five values
    // over 2 s make six sums: 2 / 4 = 0.5 s.
    return OverlappingAllanDeviationOfSums(sums, (store.ElapsedS(last) - store.ElapsedS(first)) /
                                                     static_cast<double>(sums.size() - 2));
}

PlotModel::AllanCurves PlotModel::ComputeAllan(const ReadingSeries &store)
{
    // The channels on two threads once they are long enough to pay for one.
    AllanCurves curves;
    if (store.Size() < ALLAN_AT_ONCE || !store.HasY())
        return {AllanDeviationOf(store, PlotChannel::X), AllanDeviationOf(store, PlotChannel::Y)};
    // Each thread writes its own member of curves and only reads the store. The join must come
    // before the return, since the thread works on this function's locals.
    std::thread y([&] { curves.y = AllanDeviationOf(store, PlotChannel::Y); });
    curves.x = AllanDeviationOf(store, PlotChannel::X);
    y.join();
    return curves;
}

// Curves from the cache if the series has not grown since, otherwise computed on the spot. Nothing
// comes back for an opened series longer than ALLAN_AT_ONCE that is not in the cache: the caller
// computes it with ComputeAllan and hands it in through SetAllan. The live run is computed here at
// any length.
std::optional<PlotModel::AllanCurves> PlotModel::AllanOf(size_t shown) const
{
    const ReadingSeries &store = Series(shown);
    for (const AllanEntry &entry : m_allan)
        if (entry.store == &store && entry.size == store.Size())
            return entry.curves;
    if (shown >= LiveCount() && store.Size() > ALLAN_AT_ONCE)
        return std::nullopt;
    SetAllan(&store, store.Size(), ComputeAllan(store));
    // SetAllan puts the new entry last.
    return m_allan.back().curves;
}

void PlotModel::SetAllan(const ReadingSeries *store, size_t size, AllanCurves curves) const
{
    // One entry per series: the live run's grows with every reading.
    m_allan.erase(std::remove_if(m_allan.begin(), m_allan.end(),
                                 [store](const AllanEntry &entry) { return entry.store == store; }),
                  m_allan.end());
    m_allan.push_back({store, size, std::move(curves)});
}

// The nearest value by distance on the screen, at most maxPixels away. Both scales must be above
// 0; on the measure axis pixelsPerSecond stands for pixels per measure number.
std::optional<PlotHit> PlotModel::Nearest(double time, double pf, double pixelsPerSecond, double pixelsPerPf,
                                          double maxPixels) const
{
    if (!(pixelsPerSecond > 0.0) || !(pixelsPerPf > 0.0) || !(maxPixels >= 0.0))
        return std::nullopt;
    std::optional<PlotHit> best;
    // Shrinks with each better hit, which also ends the two walks below sooner.
    double bestPixels = maxPixels;
    for (size_t s = 0; s < SeriesCount(); ++s) {
        const ReadingSeries &store = Series(s);
        const auto consider = [&](size_t i) {
            const double dx = (XOf(s, i) - time) * pixelsPerSecond;
            for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
                const double value = store.Pf(channel, i);
                if (std::isnan(value))
                    continue;
                const double pixels = std::hypot(dx, (value - pf) * pixelsPerPf);
                // At equal distance the value looked at later wins; a value exactly maxPixels away
                // still counts.
                if (pixels <= bestPixels) {
                    bestPixels = pixels;
                    best = PlotHit{channel, s, i, store.Measure(i), store.ElapsedS(i), value, store.Raw(channel, i)};
                }
            }
        };
        // Outwards from the cursor's x, stopping on each side once x alone is too far.
        size_t split = 0;
        // Finds the first reading at or right of the cursor; the walks start there, so a long
        // series is not read through.
        for (size_t high = store.Size(); split < high;) {
            const size_t mid = split + (high - split) / 2;
            if (XOf(s, mid) < time)
                split = mid + 1;
            else
                high = mid;
        }
        for (size_t i = split; i < store.Size() && (XOf(s, i) - time) * pixelsPerSecond <= bestPixels; ++i)
            consider(i);
        for (size_t i = split; i > 0 && (time - XOf(s, i - 1)) * pixelsPerSecond <= bestPixels; --i)
            consider(i - 1);
    }
    return best;
}

bool RedrawDue(int64_t nowMs, int64_t lastRedrawMs)
{
    // A negative time stands for no redraw yet, which is due at once.
    return lastRedrawMs < 0 || nowMs - lastRedrawMs >= MIN_REDRAW_INTERVAL_MS;
}

// True at most once per change and interval. It clears the mark and notes the time itself, so the
// caller must really draw when told to; a change that comes too early stays marked for a later
// call.
bool RedrawCoalescer::ShouldRedraw(int64_t nowMs)
{
    if (!m_dirty || !RedrawDue(nowMs, m_lastRedrawMs))
        return false;
    m_dirty = false;
    m_lastRedrawMs = nowMs;
    return true;
}

// How long a timer has to wait, whether or not anything changed. Drawn at 1000 and asked at 1010,
// the answer is the interval less 10, and never below 0.
int64_t RedrawCoalescer::MsUntilDue(int64_t nowMs) const
{
    if (m_lastRedrawMs < 0)
        return 0;
    return std::max<int64_t>(0, m_lastRedrawMs + MIN_REDRAW_INTERVAL_MS - nowMs);
}

} // namespace qtx
