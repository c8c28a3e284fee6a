/*
 * Checks the running statistics (count, mean, sample variance, extremes), their merging and their
 * all-at-once form, then the noise-free bits and the overlapping Allan deviation. Series go value
 * by value through Add in the local Of helper, and that result is the reference for Merge and for
 * Statistics::Of. Short series have expected figures worked by hand; long random ones are compared
 * with a plain second implementation of the Allan definition kept here. Counts and extremes must
 * match exactly, while merged or reordered sums get a tolerance, since rounding depends on the
 * order of additions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Statistics.h"

namespace {

using namespace qtx;

// Adds one value at a time, unlike the static Statistics::Of, which takes the whole array; the two
// are compared below. An empty vector gives an untouched Statistics.
Statistics Of(const std::vector<double> &values)
{
    Statistics stats;
    for (double value : values)
        stats.Add(value);
    return stats;
}

TEST(Statistics, HandComputedSeries)
{
    // The sum is 40 over 8 values, so the mean is 5; the squared deviations 9 + 1 + 1 + 1 + 0 + 0
    // + 4 + 16 add up to 32.
    const Statistics stats = Of({2, 4, 4, 4, 5, 5, 7, 9});
    EXPECT_EQ(stats.Count(), 8);
    EXPECT_DOUBLE_EQ(stats.Mean(), 5.0);
    EXPECT_DOUBLE_EQ(stats.Variance(), 32.0 / 7.0); // sample variance, n - 1
    EXPECT_DOUBLE_EQ(stats.StdDev(), std::sqrt(32.0 / 7.0));
    EXPECT_EQ(stats.Min(), 2.0);
    EXPECT_EQ(stats.Max(), 9.0);
    EXPECT_EQ(stats.PeakToPeak(), 7.0);
}

TEST(Statistics, NothingToReportIsNaN)
{
    // Without values the count is 0 but the figures are NaN, so that "no data" cannot be mistaken
    // for a measured 0.
    const Statistics empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(std::isnan(empty.Mean()));
    EXPECT_TRUE(std::isnan(empty.Min()));
    EXPECT_TRUE(std::isnan(empty.PeakToPeak()));
    EXPECT_TRUE(std::isnan(empty.StdDev()));

    // One value has a mean and extremes but no variance, as n - 1 is 0. The value is negative so
    // that a maximum wrongly started at 0 would show.
    const Statistics one = Of({-0.25});
    EXPECT_EQ(one.Mean(), -0.25);
    EXPECT_EQ(one.Min(), -0.25);
    EXPECT_EQ(one.Max(), -0.25);
    EXPECT_EQ(one.PeakToPeak(), 0.0);
    EXPECT_TRUE(std::isnan(one.Variance()));
}

// A large offset with small differences: a sum of squares in doubles loses the variance entirely.
TEST(Statistics, KeepsPrecisionBesideALargeOffset)
{
    // The deviations from the mean are -6, -3, 3 and 6, so the variance is 90 / 3 = 30. The
    // squares of the values lie near 1e18, where neighbouring doubles are 128 apart.
    const Statistics stats = Of({1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16});
    EXPECT_DOUBLE_EQ(stats.Mean(), 1e9 + 10);
    EXPECT_NEAR(stats.Variance(), 30.0, 1e-6);
}

TEST(Statistics, MergedPartsEqualTheWhole)
{
    const std::vector<double> values = {0.002, -0.004, 0.010, 0.006, 0.0, -0.002, 0.008};
    const Statistics whole = Of(values);
    // Both ends are included: split 0 merges everything into an empty part, and the last split
    // merges an empty part into the whole.
    for (size_t split = 0; split <= values.size(); ++split) {
        Statistics first = Of(std::vector<double>(values.begin(), values.begin() + split));
        first.Merge(Of(std::vector<double>(values.begin() + split, values.end())));
        EXPECT_EQ(first.Count(), whole.Count()) << split;
        EXPECT_NEAR(first.Mean(), whole.Mean(), 1e-15) << split;
        EXPECT_NEAR(first.Variance(), whole.Variance(), 1e-15) << split;
        EXPECT_EQ(first.Min(), whole.Min()) << split;
        EXPECT_EQ(first.Max(), whole.Max()) << split;
    }
}

// All values at once (two passes) must agree with one at a time, also beside a large offset.
TEST(Statistics, AllAtOnceEqualsOneAtATime)
{
    const std::vector<std::vector<double>> series = {
        {}, {-0.25}, {2, 4, 4, 4, 5, 5, 7, 9}, {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16},
        {2048, 2049, 2047, 2048, 2050, 2046, 2048, 2048}, {0.002, -0.004, 0.010, 0.006, 0.0, -0.002, 0.008}};
    for (const std::vector<double> &values : series) {
        const Statistics once = Statistics::Of(values.data(), values.size());
        const Statistics each = Of(values);
        EXPECT_EQ(once.Count(), each.Count()) << values.size();
        // The mean and extremes of an empty series are NaN, which equals nothing, itself included,
        // so only the count can be compared.
        if (values.empty())
            continue;
        // The tolerance scales with the mean: about 1e-3 for the series beside 1e9, but 2.5e-13
        // for the single value -0.25.
        EXPECT_NEAR(once.Mean(), each.Mean(), 1e-12 * std::fabs(each.Mean())) << values.size();
        EXPECT_EQ(once.Min(), each.Min()) << values.size();
        EXPECT_EQ(once.Max(), each.Max()) << values.size();
        if (values.size() > 1)
            EXPECT_NEAR(once.Variance(), each.Variance(), 1e-9 * each.Variance() + 1e-18) << values.size();
        else
            EXPECT_TRUE(std::isnan(once.Variance()));
    }
}

TEST(Statistics, NoiseFreeBits)
{
    // The result is log2(4096 / x): 4096 / 16 = 256 gives 8 bits. An x of 0 gives infinity; a
    // negative or NaN x gives NaN.
    EXPECT_DOUBLE_EQ(NoiseFreeBits(1), 12.0);
    EXPECT_DOUBLE_EQ(NoiseFreeBits(16), 8.0);
    EXPECT_DOUBLE_EQ(NoiseFreeBits(4096), 0.0);
    EXPECT_DOUBLE_EQ(NoiseFreeBits(3), std::log2(4096.0 / 3.0));
    EXPECT_EQ(NoiseFreeBits(0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(NoiseFreeBits(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(NoiseFreeBits(-1)));
}

struct AllanCase {
    const char *name;
    std::vector<double> values;
    double tau0;
    // Points of tau, deviation and number of terms, for m = 1, 2, 4 and so on while 2 * m values
    // fit.
    std::vector<AllanPoint> expected;
};

// Must stay above ALLAN_CASES, which reads it: objects at namespace scope are initialised in the
// order they are defined.
const double R2 = std::sqrt(2.0);

// Worked by hand: the deviation is sqrt(sum of (next mean - this mean)^2 / (2 * terms)).
const std::vector<AllanCase> ALLAN_CASES = {
    {"ramp", {1, 2, 3, 4}, 0.5, {{0.5, std::sqrt(0.5), 3}, {1.0, R2, 1}}},
    {"constant", {5, 5, 5, 5, 5, 5, 5, 5}, 1.0, {{1, 0, 7}, {2, 0, 5}, {4, 0, 1}}},
    {"alternating", {1, -1, 1, -1, 1, -1, 1, -1}, 1.0, {{1, R2, 7}, {2, 0, 5}, {4, 0, 1}}},
    {"alternating near the zero point",
     {2049, 2047, 2049, 2047, 2049, 2047, 2049, 2047},
     0.94,
     {{0.94, R2, 7}, {1.88, 0, 5}, {3.76, 0, 1}}},
    // m = 1: differences 2, -1, 4, -2; m = 2: means 2 -> 4 and 2.5 -> 5; m = 4 needs 8 values.
    {"five values", {1, 3, 2, 6, 4}, 2.0, {{2, std::sqrt(25.0 / 8.0), 4}, {4, std::sqrt(10.25 / 4.0), 2}}},
    {"two values", {0, 3}, 1.0, {{1, 3 / R2, 1}}},
    {"one value", {7}, 1.0, {}},
    {"no values", {}, 1.0, {}},
    {"no interval", {1, 2, 3}, 0.0, {}},
};

TEST(Statistics, OverlappingAllanDeviation)
{
    for (const AllanCase &c : ALLAN_CASES) {
        const std::vector<AllanPoint> points = OverlappingAllanDeviation(c.values, c.tau0);
        // Asserted rather than expected, because the loop indexes both lists with the same i.
        ASSERT_EQ(points.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(points[i].tau, c.expected[i].tau) << c.name << " #" << i;
            EXPECT_NEAR(points[i].deviation, c.expected[i].deviation, 1e-12) << c.name << " #" << i;
            EXPECT_EQ(points[i].terms, c.expected[i].terms) << c.name << " #" << i;
        }
    }
}

// The definition term by term, one m at a time, as the routine was first written: the fast
// one reorders the sums and visits the octaves a tile at a time, which must not change the result.
std::vector<AllanPoint> AllanByDefinition(const std::vector<double> &values, double tau0)
{
    std::vector<AllanPoint> points;
    const size_t n = values.size();
    // Prefix sums: the values from a up to b add up to sums[b] - sums[a]. Taking values[0] off
    // each value keeps the sums small and changes no result, because the constant cancels in the
    // difference below.
    std::vector<double> sums(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + (values[i] - values[0]);
    for (size_t m = 1; 2 * m <= n; m *= 2) {
        const size_t terms = n - 2 * m + 1;
        double total = 0.0;
        for (size_t j = 0; j < terms; ++j) {
            // The next mean minus this one. For {1, 3, 2, 6, 4} the sums are 0, 0, 2, 3, 8, 11;
            // with m = 2 and j = 0 this is (8 - 2 * 2 + 0) / 2 = 2, the step from mean 2 to mean
            // 4.
            const double difference = (sums[j + 2 * m] - 2.0 * sums[j + m] + sums[j]) / static_cast<double>(m);
            total += difference * difference;
        }
        points.push_back({static_cast<double>(m) * tau0, std::sqrt(total / (2.0 * static_cast<double>(terms))), terms});
    }
    return points;
}

TEST(Statistics, OverlappingAllanDeviationMatchesTheDefinitionOnARandomSeries)
{
    // Noise, drift and steps near the zero point, over lengths that end mid-tile and mid-lane.
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.008);
    // One generator runs through all the lengths, so each series depends on those before it.
    for (size_t n : {size_t{37}, size_t{8195}, size_t{100003}}) {
        std::vector<double> values(n);
        // The step lifts the first 5000 of every 15000 values by 0.12; a series of 37 lies wholly
        // on the raised level.
        for (size_t i = 0; i < n; ++i)
            values[i] = 0.4 + noise(generator) + 1e-6 * static_cast<double>(i) + (i / 5000 % 3 == 0 ? 0.12 : 0.0);
        const std::vector<AllanPoint> expected = AllanByDefinition(values, 0.588);
        const std::vector<AllanPoint> points = OverlappingAllanDeviation(values, 0.588);
        ASSERT_EQ(points.size(), expected.size()) << n;
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].tau, expected[i].tau) << n << " #" << i;
            EXPECT_EQ(points[i].terms, expected[i].terms) << n << " #" << i;
            // A relative error, as the deviations differ in size between octaves. It needs an
            // expected deviation other than 0, which the noise provides.
            EXPECT_LT(std::fabs(points[i].deviation / expected[i].deviation - 1.0), 1e-9) << n << " #" << i;
        }
    }
}

} // namespace
