#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlotModel.h"

namespace {

using namespace qtx;

Reading At(double elapsedS, uint16_t rawX, int32_t measure = 0)
{
    Reading reading;
    reading.measure = measure;
    reading.elapsedS = elapsedS;
    reading.rawX = rawX;
    reading.pfX = (rawX - 2048) / 500.0;
    return reading;
}

Reading AtXY(double elapsedS, uint16_t rawX, uint16_t rawY, int32_t measure = 0)
{
    Reading reading = At(elapsedS, rawX, measure);
    reading.hasY = true;
    reading.rawY = rawY;
    reading.pfY = (rawY - 2048) / 1000.0;
    return reading;
}

std::vector<std::string> Labels(const std::vector<AxisTick> &ticks)
{
    std::vector<std::string> labels;
    for (const AxisTick &tick : ticks)
        labels.push_back(tick.label);
    return labels;
}

using Strings = std::vector<std::string>;

TEST(PlotTicks, Table)
{
    struct Case {
        double low, high;
        int maxIntervals;
        Strings labels;
    };
    const std::vector<Case> cases = {
        {0, 1, 5, {"0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {0.1, 0.4, 3, {"0.1", "0.2", "0.3", "0.4"}}, // ends on ticks by their decimal value
        {0, 10, 5, {"0", "2", "4", "6", "8", "10"}},
        {-1, 1, 4, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
        {-0.013, 0.021, 5, {"-0.01", "0", "0.01", "0.02"}},
        {0.18, 0.32, 3, {"0.20", "0.25", "0.30"}},
        {0, 0.004, 4, {"0", "0.001", "0.002", "0.003", "0.004"}},
        {0, 3600, 6, {"0", "1000", "2000", "3000"}},
        {2.0001, 2.0004, 3, {"2.0001", "2.0002", "2.0003", "2.0004"}},
        {0, 0.0001, 4, {"0", "5e-5", "1e-4"}},
        {1.2e-5, 2.3e-5, 4, {"1.5e-5", "2e-5"}},
        {1e6, 4e6, 3, {"1e6", "2e6", "3e6", "4e6"}},
        {-7, -3, 2, {"-6", "-4"}},
        {0.07, 0.09, 1, {"0.08"}},
        {1, 1, 5, {}},                 // no span
        {2, 1, 5, {}},                 // reversed
        {0, NAN, 5, {}},
        {0, INFINITY, 5, {}},
        {0, 1, 0, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Labels(NiceTicks(c.low, c.high, c.maxIntervals)), c.labels) << c.low << " .. " << c.high;
}

// For any range: ticks inside it, evenly spaced by a 1-2-5 step, values exactly their decimal
// labels, and no more than maxIntervals + 1 of them.
TEST(PlotTicks, PropertiesOverManyRanges)
{
    for (double low : {-4.096, -0.3, 0.0, 0.0123, 7.5, 1234.5}) {
        for (double span : {1e-5, 3e-4, 0.0017, 0.05, 0.3, 1.0, 8.19, 360.0, 86400.0}) {
            for (int maxIntervals : {1, 3, 5, 8, 10}) {
                const std::vector<AxisTick> ticks = NiceTicks(low, low + span, maxIntervals);
                const std::string where =
                    std::to_string(low) + "+" + std::to_string(span) + "/" + std::to_string(maxIntervals);
                ASSERT_LE(ticks.size(), static_cast<size_t>(maxIntervals) + 1) << where;
                for (size_t i = 0; i < ticks.size(); ++i) {
                    EXPECT_GE(ticks[i].value, low - span * 1e-9) << where;
                    EXPECT_LE(ticks[i].value, low + span * (1 + 1e-9)) << where;
                    EXPECT_EQ(std::strtod(ticks[i].label.c_str(), nullptr), ticks[i].value) << where << " " << ticks[i].label;
                }
                if (ticks.size() >= 2) {
                    const double step = ticks[1].value - ticks[0].value;
                    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step * (1 + 1e-9))));
                    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
                                std::fabs(mantissa - 5) < 1e-6)
                        << where << " step " << step;
                    EXPECT_LE(step * maxIntervals, span * (1 + 1e-9) * 10) << where; // not needlessly coarse
                }
            }
        }
    }
}

TEST(PlotTicks, LogTable)
{
    struct Case {
        double low, high;
        Strings labels;
    };
    const std::vector<Case> cases = {
        {0.05, 200, {"0.1", "1", "10", "100"}},
        {1e-6, 1e-4, {"1e-6", "1e-5", "1e-4"}},
        {3e2, 2e6, {"1000", "1e4", "1e5", "1e6"}}, // decades beyond 1000 written short
        {0.3, 4, {"0.5", "1", "2"}},          // one decade inside: 2 and 5 added
        {0.15, 0.45, {"0.2"}},
        {1, 1, {}},
        {0, 10, {}},
        {-1, 10, {}},
        {1, NAN, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Labels(LogTicks(c.low, c.high)), c.labels) << c.low << " .. " << c.high;
    const std::vector<AxisTick> ticks = LogTicks(1e-3, 1e3);
    ASSERT_EQ(ticks.size(), 7u);
    EXPECT_EQ(ticks.front().value, 0.001);
    EXPECT_EQ(ticks.back().value, 1000.0);
}

TEST(PlotDecimation, KeepsFirstExtremesAndLastOfEachColumn)
{
    using P = PixelPoint;
    struct Case {
        const char *name;
        std::vector<P> in;
        std::vector<P> out;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one per column stays", {{0, 5}, {1.5, 7}, {2, 1}}, {{0, 5}, {1.5, 7}, {2, 1}}},
        {"spike inside a column kept",
         {{3.0, 10}, {3.2, 11}, {3.4, 90}, {3.5, 12}, {3.9, 11}, {4.1, 10}},
         {{3.0, 10}, {3.4, 90}, {3.9, 11}, {4.1, 10}}},
        {"low before high keeps their order",
         {{7.0, 50}, {7.1, 20}, {7.2, 80}, {7.3, 40}},
         {{7.0, 50}, {7.1, 20}, {7.2, 80}, {7.3, 40}}},
        {"high before low", {{7.0, 50}, {7.1, 80}, {7.2, 20}, {7.3, 40}}, {{7.0, 50}, {7.1, 80}, {7.2, 20}, {7.3, 40}}},
        {"flat column collapses to its ends", {{2.0, 5}, {2.3, 5}, {2.6, 5}, {2.9, 5}}, {{2.0, 5}, {2.9, 5}}},
        {"negative x columns", {{-0.5, 1}, {-0.2, 3}, {0.1, 2}}, {{-0.5, 1}, {-0.2, 3}, {0.1, 2}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecimateColumns(c.in), c.out) << c.name;

    // 4095 points on 800 columns: at most four per column, extremes of the whole trace kept.
    std::vector<P> dense;
    for (int i = 0; i < 4095; ++i)
        dense.push_back({i * 800.0 / 4095, static_cast<double>((i * 7919) % 301)});
    const std::vector<P> reduced = DecimateColumns(dense);
    EXPECT_LE(reduced.size(), 4u * 800);
    EXPECT_GE(reduced.size(), 2u * 800);
    double low = 1e9, high = -1e9;
    for (const P &p : reduced) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 300);
}

// A view zoomed far in puts the readings on either side millions of pixels away: what the chart
// draws is cut to the view first, crossings included.
TEST(PlotClipping, LinesAndBandsAreCutToTheView)
{
    using P = PixelPoint;
    using Runs = std::vector<std::vector<P>>;
    const PixelRect view{0, 0, 100, 50};
    const double nan = std::nan("");
    struct Case {
        const char *name;
        std::vector<P> in;
        Runs out;
    };
    const std::vector<Case> cases = {
        {"inside stays", {{10, 10}, {20, 30}, {90, 40}}, {{{10, 10}, {20, 30}, {90, 40}}}},
        {"both ends far outside, crossing", {{-1e12, 25}, {1e12, 25}}, {{{0, 25}, {100, 25}}}},
        {"diagonal through a corner region", {{-50, -25}, {150, 75}}, {{{0, 0}, {100, 50}}}},
        {"passing by", {{-1e9, -10}, {1e9, -10}}, {}},
        {"leaving and coming back",
         {{50, 10}, {50, -100}, {60, 10}},
         {{{50, 10}, {50, 0}}, {{50 + 100.0 / 11, 0}, {60, 10}}}},
        {"a gap in the data", {{10, 10}, {nan, 5}, {20, 10}, {30, 10}}, {{{10, 10}}, {{20, 10}, {30, 10}}}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        const Runs runs = ClipPolyline(c.in, view);
        ASSERT_EQ(runs.size(), c.out.size()) << c.name;
        for (size_t r = 0; r < runs.size(); ++r) {
            ASSERT_EQ(runs[r].size(), c.out[r].size()) << c.name;
            for (size_t i = 0; i < runs[r].size(); ++i) {
                EXPECT_NEAR(runs[r][i].x, c.out[r][i].x, 1e-9) << c.name;
                EXPECT_NEAR(runs[r][i].y, c.out[r][i].y, 1e-9) << c.name;
            }
        }
    }

    // A dense trace's band zoomed into: its edges far above and below, it covers the view.
    const std::vector<P> band = {{-1e9, -1e12}, {1e9, -1e12}, {1e9, 1e12}, {-1e9, 1e12}};
    std::vector<P> cut = ClipPolygon(band, view);
    ASSERT_GE(cut.size(), 4u);
    for (const P &p : cut) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 50) << p.x << "," << p.y;
    }
    double area = 0.0; // by the shoelace formula
    for (size_t i = 0; i < cut.size(); ++i) {
        const P &a = cut[i];
        const P &b = cut[(i + 1) % cut.size()];
        area += a.x * b.y - b.x * a.y;
    }
    EXPECT_NEAR(std::fabs(area) / 2.0, 5000.0, 1e-6);
    EXPECT_TRUE(ClipPolygon({{200, 10}, {300, 10}, {300, 20}}, view).empty());
}

TEST(PlotModel, FollowScalesToAllDataWithAMargin)
{
    PlotModel model;
    EXPECT_EQ(model.Visible(), (PlotWindow{{0, 1}, {-1, 1}})); // nothing yet

    model.Add(At(2.0, 2098)); // 0.1 pF
    // One point: the least spans around it.
    EXPECT_EQ(model.Visible().time.low, 1.5);
    EXPECT_EQ(model.Visible().time.high, 2.5);
    EXPECT_NEAR(model.Visible().pf.low, 0.095, 1e-12);
    EXPECT_NEAR(model.Visible().pf.high, 0.105, 1e-12);

    model.Add(At(12.0, 2298)); // 0.5 pF
    model.Add(At(52.0, 1948)); // -0.2 pF
    const PlotWindow window = model.Visible();
    EXPECT_NEAR(window.time.low, 1.0, 1e-12); // 2 % of 50 s each side
    EXPECT_NEAR(window.time.high, 53.0, 1e-12);
    EXPECT_NEAR(window.pf.low, -0.235, 1e-12); // 5 % of 0.7 pF each side
    EXPECT_NEAR(window.pf.high, 0.535, 1e-12);
    EXPECT_EQ(model.DataTimeRange()->low, 2.0);
    EXPECT_EQ(model.DataPfRange()->low, -0.2);

    // Channel Y and the limit bands count too.
    PlotModel xy;
    xy.Add(AtXY(0.0, 2048, 1048)); // Y -1 pF
    xy.Add(AtXY(0.5, 2048, 2048));
    xy.SetLimits(PlotChannel::X, 1.5, -0.5); // given the wrong way round
    EXPECT_NEAR(xy.Visible().pf.low, -1.125, 1e-12);
    EXPECT_NEAR(xy.Visible().pf.high, 1.625, 1e-12);
    EXPECT_EQ(xy.Visible().time.low, 0.0); // never left of Start
}

TEST(PlotModel, ZoomPanFollowAndPause)
{
    const PlotWindow start{{0, 10}, {0, 1}};
    struct Step {
        const char *what;
        void (*act)(PlotModel &);
        PlotWindow expected;
        bool following;
    };
    const std::vector<Step> steps = {
        {"zoom in about the centre", [](PlotModel &m) { m.ZoomAt(2, 5, 0.5); }, {{2.5, 7.5}, {0.25, 0.75}}, false},
        {"zoom out about a corner", [](PlotModel &m) { m.ZoomAt(0.5, 2.5, 0.25); }, {{2.5, 12.5}, {0.25, 1.25}}, false},
        {"zoom time only", [](PlotModel &m) { m.ZoomAt(4, 2.5, 99, ZoomAxes::Time); }, {{2.5, 5}, {0.25, 1.25}}, false},
        {"zoom pF only", [](PlotModel &m) { m.ZoomAt(2, 99, 1.25, ZoomAxes::Pf); }, {{2.5, 5}, {0.75, 1.25}}, false},
        {"pan", [](PlotModel &m) { m.Pan(-2.5, 0.25); }, {{0, 2.5}, {1.0, 1.5}}, false},
        {"a zoom past the least span is refused", [](PlotModel &m) { m.ZoomAt(1e9, 1, 1); }, {{0, 2.5}, {1.0, 1.5}},
         false},
        {"nonsense factors are ignored", [](PlotModel &m) { m.ZoomAt(0, 1, 1); m.ZoomAt(-2, 1, 1); m.ZoomAt(NAN, 1, 1); },
         {{0, 2.5}, {1.0, 1.5}}, false},
    };
    PlotModel model;
    model.Add(At(0, 2048));
    model.SetWindow(start);
    for (const Step &step : steps) {
        step.act(model);
        const PlotWindow window = model.Visible();
        EXPECT_NEAR(window.time.low, step.expected.time.low, 1e-12) << step.what;
        EXPECT_NEAR(window.time.high, step.expected.time.high, 1e-12) << step.what;
        EXPECT_NEAR(window.pf.low, step.expected.pf.low, 1e-12) << step.what;
        EXPECT_NEAR(window.pf.high, step.expected.pf.high, 1e-12) << step.what;
        EXPECT_EQ(model.Following(), step.following) << step.what;
    }

    // New readings do not move a window the user chose; Follow returns to autoscale.
    const PlotWindow chosen = model.Visible();
    model.Add(At(100, 3048));
    EXPECT_EQ(model.Visible(), chosen);
    model.Follow();
    EXPECT_TRUE(model.Following());
    EXPECT_NEAR(model.Visible().time.high, 102.0, 1e-12);
}

TEST(PlotModel, PauseFreezesTheViewWhileReadingsArrive)
{
    PlotModel model;
    model.Add(At(0, 2048));
    model.Add(At(1, 2148));
    const PlotWindow before = model.Visible();
    model.SetPaused(true);
    model.Add(At(2, 2548));
    EXPECT_EQ(model.Visible(), before);
    EXPECT_EQ(model.Readings().size(), 3u);
    EXPECT_EQ(model.RunStatistics(PlotChannel::X).pf.Count(), 3);
    EXPECT_TRUE(model.Following()); // still following once the pause ends
    model.SetPaused(false);
    EXPECT_NEAR(model.Visible().pf.high, 1.05, 1e-12);

    // A zoom during the pause starts from the frozen window and stays after it.
    model.SetPaused(true);
    const PlotWindow frozen = model.Visible();
    model.Add(At(3, 1048));
    model.ZoomAt(2, frozen.time.low, frozen.pf.low);
    model.SetPaused(false);
    EXPECT_FALSE(model.Following());
    EXPECT_EQ(model.Visible().time.low, frozen.time.low);
    EXPECT_NEAR(model.Visible().time.Span(), frozen.time.Span() / 2, 1e-12);
    // Follow also ends a pause.
    model.SetPaused(true);
    model.Follow();
    EXPECT_FALSE(model.Paused());
    EXPECT_NEAR(model.Visible().pf.low, -2.15, 1e-12);
}

TEST(PlotModel, VisibleIndices)
{
    PlotModel model;
    for (int i = 0; i < 10; ++i)
        model.Add(At(i, 2048));
    struct Case {
        double low, high;
        IndexRange inside;
        IndexRange withNeighbours;
    };
    const std::vector<Case> cases = {
        {2.5, 6.0, {3, 7}, {2, 8}},   {3.0, 6.0, {3, 7}, {2, 8}},  {-5, 20, {0, 10}, {0, 10}},
        {-5, -1, {0, 0}, {0, 1}},     {20, 30, {10, 10}, {9, 10}}, {4.2, 4.8, {5, 5}, {4, 6}},
        {0, 0.5, {0, 1}, {0, 2}},     {9, 12, {9, 10}, {8, 10}},
    };
    for (const Case &c : cases) {
        model.SetWindow({{c.low, c.high}, {-1, 1}});
        const IndexRange inside = model.VisibleIndices();
        const IndexRange wide = model.VisibleIndices(true);
        EXPECT_EQ(inside.begin, c.inside.begin) << c.low << " .. " << c.high;
        EXPECT_EQ(inside.end, c.inside.end) << c.low << " .. " << c.high;
        EXPECT_EQ(wide.begin, c.withNeighbours.begin) << c.low << " .. " << c.high;
        EXPECT_EQ(wide.end, c.withNeighbours.end) << c.low << " .. " << c.high;
    }
}

TEST(PlotModel, StatisticsOfTheRunAndOfTheVisibleRange)
{
    PlotModel model;
    const uint16_t rawX[] = {2048, 2050, 2049, 2060, 2040};
    for (int i = 0; i < 5; ++i)
        model.Add(AtXY(i, rawX[i], static_cast<uint16_t>(2000 + i), i + 1));

    const ChannelStatistics &runX = model.RunStatistics(PlotChannel::X);
    EXPECT_EQ(runX.counts.Count(), 5);
    EXPECT_EQ(runX.counts.PeakToPeak(), 20.0);
    EXPECT_NEAR(runX.pf.PeakToPeak(), 0.040, 1e-12);
    EXPECT_NEAR(runX.pf.Mean(), (2049.4 - 2048) / 500, 1e-12);
    EXPECT_DOUBLE_EQ(runX.NoiseFreeBits(), std::log2(4096.0 / 20));
    EXPECT_EQ(model.RunStatistics(PlotChannel::Y).counts.PeakToPeak(), 4.0);

    model.SetWindow({{0.5, 2.5}, {-1, 1}}); // readings 1 and 2
    const ChannelStatistics visibleX = model.VisibleStatistics(PlotChannel::X);
    EXPECT_EQ(visibleX.counts.Count(), 2);
    EXPECT_EQ(visibleX.counts.Min(), 2049.0);
    EXPECT_EQ(visibleX.counts.Max(), 2050.0);
    EXPECT_DOUBLE_EQ(visibleX.NoiseFreeBits(), 12.0);
    const ChannelStatistics visibleY = model.VisibleStatistics(PlotChannel::Y);
    EXPECT_EQ(visibleY.counts.Mean(), 2001.5);
    EXPECT_NEAR(visibleY.pf.Mean(), -0.0465, 1e-12);

    model.SetWindow({{10, 20}, {-1, 1}});
    EXPECT_EQ(model.VisibleStatistics(PlotChannel::X).pf.Count(), 0);
    EXPECT_TRUE(std::isnan(model.VisibleStatistics(PlotChannel::X).NoiseFreeBits()));
}

TEST(PlotModel, LimitsDetectionsAndClear)
{
    PlotModel model;
    model.SetLimits(PlotChannel::Y, -0.5, 0.5);
    EXPECT_FALSE(model.Limits(PlotChannel::X));
    EXPECT_EQ(model.Limits(PlotChannel::Y)->highPf, 0.5);
    Reading watch = AtXY(0.6, 2048, 2048);
    watch.kind = Reading::Kind::Watch;
    Reading detection = AtXY(1.2, 2048, 2600);
    detection.kind = Reading::Kind::Detection;
    detection.hit = InterruptHit::Y;
    model.Add(watch);
    model.Add(watch);
    model.Add(detection);
    EXPECT_EQ(model.Detections(), std::vector<size_t>{2});
    EXPECT_EQ(model.RunStatistics(PlotChannel::Y).pf.Count(), 3);

    model.ZoomAt(2, 0, 0);
    model.SetPaused(true);
    model.Clear();
    EXPECT_TRUE(model.Readings().empty());
    EXPECT_TRUE(model.Detections().empty());
    EXPECT_FALSE(model.Limits(PlotChannel::Y));
    EXPECT_FALSE(model.HasY());
    EXPECT_TRUE(model.Following());
    EXPECT_FALSE(model.Paused());
    EXPECT_EQ(model.RunStatistics(PlotChannel::X).pf.Count(), 0);
}

TEST(PlotModel, AllanDeviationUsesTheMeanInterval)
{
    PlotModel model;
    for (int i = 0; i < 8; ++i)
        model.Add(At(0.3 + 0.94 * i, i % 2 == 0 ? 2049 : 2047)); // +-0.002 pF
    const std::vector<AllanPoint> points = model.AllanDeviation(PlotChannel::X);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_NEAR(points[0].tau, 0.94, 1e-12);
    EXPECT_NEAR(points[0].deviation, 0.004 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(points[2].tau, 3.76, 1e-12);
    EXPECT_NEAR(points[2].deviation, 0.0, 1e-12);
    EXPECT_TRUE(model.AllanDeviation(PlotChannel::Y).empty()); // no channel Y
}

TEST(PlotModel, NearestPointInPixels)
{
    PlotModel model;
    model.Add(AtXY(0.0, 2048, 2048, 1));
    model.Add(AtXY(1.0, 2098, 1848, 2)); // X 0.1 pF, Y -0.2 pF
    model.Add(AtXY(2.0, 2048, 2048, 3));
    // 100 px per second, 1000 px per pF.
    struct Case {
        double time, pf, maxPixels;
        bool found;
        PlotChannel channel;
        size_t index;
    };
    const std::vector<Case> cases = {
        {1.02, 0.095, 10, true, PlotChannel::X, 1},  // 2 px right, 5 px down of X #2
        {1.0, -0.195, 10, true, PlotChannel::Y, 1},  // 5 px off Y #2
        {1.0, -0.18, 10, false, PlotChannel::X, 0},  // 20 px from anything
        {1.6, 0.0, 50, true, PlotChannel::X, 2},     // 40 px from #3, the X and Y points there tie
        {-3.0, 0.0, 50, false, PlotChannel::X, 0},   // left of all data
        {9.0, 0.0, 1000, true, PlotChannel::X, 2},   // right of all data, far reach
    };
    for (const Case &c : cases) {
        const std::optional<PlotHit> hit = model.Nearest(c.time, c.pf, 100, 1000, c.maxPixels);
        ASSERT_EQ(hit.has_value(), c.found) << c.time << ", " << c.pf;
        if (!hit)
            continue;
        EXPECT_EQ(hit->index, c.index) << c.time << ", " << c.pf;
        if (c.index == 1) {
            EXPECT_EQ(hit->channel, c.channel) << c.time << ", " << c.pf;
        }
    }
    const std::optional<PlotHit> hit = model.Nearest(1.0, -0.2, 100, 1000, 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->measure, 2);
    EXPECT_EQ(hit->elapsedS, 1.0);
    EXPECT_EQ(hit->pf, -0.2);
    EXPECT_EQ(hit->raw, 1848);
    EXPECT_FALSE(PlotModel().Nearest(0, 0, 100, 1000, 1000));
}

TEST(RedrawCoalescer, AtMostOneRedrawPerInterval)
{
    EXPECT_TRUE(RedrawDue(0, -1));
    EXPECT_FALSE(RedrawDue(32, 0));
    EXPECT_TRUE(RedrawDue(33, 0));

    RedrawCoalescer coalescer;
    EXPECT_FALSE(coalescer.ShouldRedraw(0)); // nothing changed
    coalescer.Invalidate();
    EXPECT_TRUE(coalescer.ShouldRedraw(5));
    coalescer.Invalidate();
    EXPECT_FALSE(coalescer.ShouldRedraw(20));
    EXPECT_TRUE(coalescer.Pending());
    EXPECT_EQ(coalescer.MsUntilDue(20), 18);
    EXPECT_TRUE(coalescer.ShouldRedraw(38));
    EXPECT_FALSE(coalescer.Pending());

    // A reading every millisecond for one second: about 30 redraws, not 1000.
    RedrawCoalescer busy;
    int redraws = 0;
    for (int64_t now = 0; now < 1000; ++now) {
        busy.Invalidate();
        redraws += busy.ShouldRedraw(now) ? 1 : 0;
    }
    EXPECT_EQ(redraws, 31); // at 0, 33, ..., 990
}

} // namespace
