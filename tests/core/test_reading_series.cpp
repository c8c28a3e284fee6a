#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ReadingSeries.h"

namespace {

using namespace qtx;

// A long two-channel run with noise, steps and spikes, in thousandths of a pF as files hold them.
ReadingSeries NoisyRun(size_t count)
{
    ReadingSeries store;
    std::mt19937 generator(11);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (size_t i = 0; i < count; ++i) {
        Reading r;
        r.elapsedS = static_cast<double>(i) * 0.6;
        // The wall clock read just after the run's own clock, as the engine does.
        r.utcMs = 1797400028123 + static_cast<int64_t>(i) * 600 + (i % 3 == 0 ? 1 : 0);
        r.measure = static_cast<int32_t>(i + 1);
        r.rawX = static_cast<uint16_t>(2048 + std::lround(noise(generator)) + (i % 5000 == 0 ? 300 : 0));
        r.pfX = (r.rawX - 2048) / 1000.0 + (i > count / 2 ? 1.0 : 0.0);
        r.hasY = i % 3 != 0;
        r.rawY = static_cast<uint16_t>(1900 + i % 17);
        r.pfY = -static_cast<double>(i % 17) / 1000.0;
        EXPECT_TRUE(store.Append(r));
    }
    store.ShrinkToFit();
    return store;
}

TEST(ReadingSeries, RangeStatisticsFromSummariesEqualAVisitOfEveryReading)
{
    const ReadingSeries store = NoisyRun(300000);
    const std::vector<IndexRange> ranges = {{0, 300000}, {0, 1}, {5, 5}, {127, 129}, {1000, 250000},
                                            {128 * 64, 128 * 64 * 3}, {299990, 300000}, {12345, 287654}};
    for (const IndexRange &range : ranges) {
        for (PlotChannel channel : {PlotChannel::X, PlotChannel::Y}) {
            ChannelStatistics visited;
            for (size_t i = range.begin; i < range.end; ++i) {
                if (std::isnan(store.Pf(channel, i)))
                    continue;
                visited.pf.Add(store.Pf(channel, i));
                visited.counts.Add(store.Raw(channel, i));
            }
            const ChannelStatistics merged = store.Statistics(channel, range);
            const std::string where = std::to_string(range.begin) + ".." + std::to_string(range.end);
            EXPECT_EQ(merged.pf.Count(), visited.pf.Count()) << where;
            if (visited.pf.Count() == 0)
                continue;
            EXPECT_EQ(merged.pf.Min(), visited.pf.Min()) << where;
            EXPECT_EQ(merged.pf.Max(), visited.pf.Max()) << where;
            EXPECT_EQ(merged.counts.Max(), visited.counts.Max()) << where;
            EXPECT_NEAR(merged.pf.Mean(), visited.pf.Mean(), 1e-12) << where;
            EXPECT_NEAR(merged.counts.Mean(), visited.counts.Mean(), 1e-9) << where;
            if (visited.pf.Count() > 1) {
                EXPECT_NEAR(merged.pf.StdDev(), visited.pf.StdDev(), 1e-12) << where;
                EXPECT_NEAR(merged.counts.StdDev(), visited.counts.StdDev(), 1e-9) << where;
            }
            double low = 0.0;
            double high = 0.0;
            store.PfExtremes(channel, range, low, high);
            EXPECT_EQ(low, visited.pf.Min()) << where;
            EXPECT_EQ(high, visited.pf.Max()) << where;
        }
    }
}

TEST(ReadingSeries, FileValuesKeepTheirDecimalsInLessThan24BytesAReading)
{
    const ReadingSeries store = NoisyRun(100000);
    EXPECT_LE(store.BytesHeld(), 24u * 100000u);
    const Reading r = store.At(77777);
    EXPECT_EQ(r.elapsedS, 77777 * 0.6);
    EXPECT_EQ(r.pfY, -(77777 % 17) / 1000.0);
    EXPECT_TRUE(std::isnan(store.Pf(PlotChannel::Y, 77775)));

    // A value of the engine's (not a three-decimal number) keeps every bit.
    ReadingSeries live;
    Reading engine;
    engine.pfX = 0.1;
    live.Append(engine);
    engine.elapsedS = 1.0;
    engine.pfX = 1.0 / 3.0;
    live.Append(engine);
    EXPECT_EQ(live.Pf(PlotChannel::X, 0), 0.1);
    EXPECT_EQ(live.Pf(PlotChannel::X, 1), 1.0 / 3.0);

    // Times that go back, or jump beyond the 32-bit offset inside a block, are refused.
    engine.elapsedS = 0.5;
    EXPECT_FALSE(live.Append(engine));
    engine.elapsedS = 1.0 + 50.0 * 86400.0;
    EXPECT_FALSE(live.Append(engine));
    EXPECT_EQ(live.Size(), 2u);
}

// Each reading's wall-clock time comes back as it went in, whatever the clock did: small
// differences from the run's own clock, steps either way, and any 64-bit number a damaged store
// may hold. Also when two parts read side by side are joined, by columns or row by row.
TEST(ReadingSeries, EachReadingKeepsItsOwnWallClockTime)
{
    std::vector<int64_t> utc;
    int64_t t = 1797400028123;
    for (int i = 0; i < 1000; ++i) {
        t += 100 + (i % 3 == 0 ? 1 : 0) - (i % 5 == 0 ? 1 : 0);
        if (i == 130)
            t += 32767;
        if (i == 131)
            t -= 32768 + 100;
        if (i == 300)
            t = INT64_MAX - 50000;
        if (i == 310)
            t = INT64_MIN;
        if (i == 311)
            t = 0;
        if (i == 600)
            t = -86400000;
        utc.push_back(t);
    }
    const auto reading = [&utc](size_t i, double pfX) {
        Reading r;
        r.elapsedS = static_cast<double>(i) * 0.1;
        r.utcMs = utc[i];
        r.measure = static_cast<int32_t>(i + 1);
        r.rawX = static_cast<uint16_t>(2048 + i % 9);
        r.pfX = pfX;
        return r;
    };
    ReadingSeries whole;
    ReadingSeries first;
    ReadingSeries second;
    ReadingSeries different; // its capacitances disagree with first's table: joined row by row
    first.DeferSummaries();
    second.DeferSummaries();
    for (size_t i = 0; i < utc.size(); ++i) {
        const double pf = (i % 9) / 1000.0;
        ASSERT_TRUE(whole.Append(reading(i, pf)));
        ASSERT_TRUE((i < 333 ? first : second).Append(reading(i, pf)));
        if (i >= 333) {
            ASSERT_TRUE(different.Append(reading(i, pf + 0.5)));
        }
    }
    ReadingSeries rows = first;
    ASSERT_EQ(first.AppendAll(second), second.Size());
    ASSERT_EQ(rows.AppendAll(different), different.Size());
    for (size_t i = 0; i < utc.size(); ++i) {
        EXPECT_EQ(whole.UtcMs(i), utc[i]) << i;
        EXPECT_EQ(whole.At(i).utcMs, utc[i]) << i;
        EXPECT_EQ(first.UtcMs(i), utc[i]) << i;
        EXPECT_EQ(rows.UtcMs(i), utc[i]) << i;
    }
    // Times within a millisecond of the run's own clock cost nothing beyond the 16 bytes a
    // reading that the rest takes.
    ReadingSeries steady;
    for (size_t i = 0; i < 100000; ++i) {
        Reading r = reading(i % 1000, 0.0);
        r.elapsedS = static_cast<double>(i) * 0.1;
        r.utcMs = 1797400028123 + static_cast<int64_t>(i) * 100 + (i % 2 == 0 ? 1 : 0);
        steady.Append(r);
    }
    steady.ShrinkToFit();
    EXPECT_LE(steady.BytesHeld(), 16u * 100000u);
}

} // namespace
