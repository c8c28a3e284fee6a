/*
 * Checks the exact text written for measurement readings: CSV rows and JSON lines for single
 * readings, JSON and plain text for summaries, and the UTC timestamp that starts both row formats.
 * Two helpers build the readings from raw counts and convert them to pF through RawToCapacitance,
 * so a test states only raw values. The expected strings put zero at 0x0800, with a step of 0.002
 * pF on X and 0.001 pF on Y. The last test repeats the formatting under a German process locale,
 * where a decimal comma would split a CSV field in two.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Capacitance.h"
#include "GermanLocale.h"
#include "Reading.h"
#include "TidyFormats.h"

namespace {

using namespace qtx;

// Leaves hasY at its default; the row tests expect that to give empty Y fields in CSV and null in
// JSON.
Reading OneChannel(int32_t measure, double elapsedS, int64_t utcMs, uint16_t rawX)
{
    Reading reading;
    reading.measure = measure;
    reading.elapsedS = elapsedS;
    reading.utcMs = utcMs;
    reading.rawX = rawX;
    reading.pfX = RawToCapacitance(rawX, RAW_ZERO, false);
    return reading;
}

Reading TwoChannels(int32_t measure, double elapsedS, int64_t utcMs, uint16_t rawX, uint16_t rawY)
{
    Reading reading = OneChannel(measure, elapsedS, utcMs, rawX);
    reading.hasY = true;
    reading.rawY = rawY;
    reading.pfY = RawToCapacitance(rawY, RAW_ZERO, true);
    return reading;
}

TEST(TidyFormats, IsoUtcMilliseconds)
{
    // -1 needs rounding down: it is second -1 plus 999 ms, whereas plain truncation would give
    // second 0 and a negative remainder. 7 checks that milliseconds are padded to three digits.
    const std::vector<std::pair<int64_t, const char *>> cases = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1797402428123, "2026-12-16T06:27:08.123Z"},
        {1709251199999, "2024-02-29T23:59:59.999Z"}, // leap day, last millisecond
        {2147483648000, "2038-01-19T03:14:08.000Z"}, // past 32-bit seconds
        {-1, "1969-12-31T23:59:59.999Z"},
        {7, "1970-01-01T00:00:00.007Z"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(IsoUtcMilliseconds(ms), text) << ms;
}

TEST(TidyFormats, CsvRows)
{
    EXPECT_EQ(TidyCsvHeader(), "time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf\n");
    // 0.0706 s rounds to 0.071. Without channel Y the row still ends in two empty fields, so it
    // keeps the header's seven columns.
    EXPECT_EQ(TidyCsvRow(OneChannel(1, 0.0706, 1797402428123, 0x0801)),
              "2026-12-16T06:27:08.123Z,0.071,1,2049,0.002,,\n");
    EXPECT_EQ(TidyCsvRow(TwoChannels(12345, 3601.25, 1797402428123, 0x0000, 0x0FFF)),
              "2026-12-16T06:27:08.123Z,3601.250,12345,0,-4.096,4095,2.047\n");
}

TEST(TidyFormats, JsonLines)
{
    EXPECT_EQ(TidyJsonLine(OneChannel(2, 1.5, 0, 0x07FF)),
              "{\"time\":\"1970-01-01T00:00:00.000Z\",\"elapsed_s\":1.500,\"measure\":2,\"x_raw\":2047,"
              "\"x_pf\":-0.002,\"y_raw\":null,\"y_pf\":null}\n");
    EXPECT_EQ(TidyJsonLine(TwoChannels(0, 0.94, 1709251199999, 0x0800, 0x0AEA)),
              "{\"time\":\"2024-02-29T23:59:59.999Z\",\"elapsed_s\":0.940,\"measure\":0,\"x_raw\":2048,"
              "\"x_pf\":0.000,\"y_raw\":2794,\"y_pf\":0.746}\n");
}

TEST(TidyFormats, Summary)
{
    RunSummary summary;
    // The values are 0, 0.002 and 0 pF, and the repeated one counts again. The squared deviations
    // sum to about 2.667e-6; divided by n - 1 = 2, the root is 0.001155, while dividing by 3 would
    // give 0.000943.
    for (uint16_t raw : {0x0800, 0x0801, 0x0800})
        summary.Add(OneChannel(1, 0, 0, raw));
    EXPECT_EQ(TidyJsonSummary(summary), "{\"summary\":{\"x\":{\"count\":3,\"mean_pf\":0.000667,\"std_dev_pf\":0.001155,"
                                        "\"min_pf\":0.000000,\"max_pf\":0.002000,\"p2p_pf\":0.002000}}}\n");
    EXPECT_EQ(SummaryText(summary), "Channel X: count 3, mean 0.000667 pF, std dev 0.001155 pF, min 0.000000 pF, "
                                    "max 0.002000 pF, peak-to-peak 0.002000 pF\n");

    // One reading with channel Y: no standard deviation, which JSON writes as null.
    RunSummary two;
    two.Add(TwoChannels(1, 0, 0, 0x0800, 0x0700));
    EXPECT_EQ(TidyJsonSummary(two), "{\"summary\":{\"x\":{\"count\":1,\"mean_pf\":0.000000,\"std_dev_pf\":null,"
                                    "\"min_pf\":0.000000,\"max_pf\":0.000000,\"p2p_pf\":0.000000},"
                                    "\"y\":{\"count\":1,\"mean_pf\":-0.256000,\"std_dev_pf\":null,"
                                    "\"min_pf\":-0.256000,\"max_pf\":-0.256000,\"p2p_pf\":0.000000}}}\n");
    // Compares from "Channel Y" to the end of the text, so nothing may follow that line. If the
    // line were absent, substr would throw and the test would fail.
    EXPECT_EQ(SummaryText(two).substr(SummaryText(two).find("Channel Y")),
              "Channel Y: count 1, mean -0.256000 pF, std dev n/a, min -0.256000 pF, max -0.256000 pF, "
              "peak-to-peak 0.000000 pF\n");

    // No readings at all: every value but the count is null.
    EXPECT_EQ(TidyJsonSummary(RunSummary()),
              "{\"summary\":{\"x\":{\"count\":0,\"mean_pf\":null,\"std_dev_pf\":null,\"min_pf\":null,"
              "\"max_pf\":null,\"p2p_pf\":null}}}\n");
}

TEST(TidyFormats, GermanProcessLocaleChangesNothing)
{
    std::string why;
    if (!qtxtest::EnterGermanLocale(why)) {
        GTEST_SKIP() << why;
    }
    const Reading reading = TwoChannels(3, 2.5, 1797402428123, 0x0801, 0x07FF);
    // All strings are formatted before the locale is left and compared only afterwards, so the
    // checks themselves run outside the German locale.
    const std::string csv = TidyCsvRow(reading);
    const std::string json = TidyJsonLine(reading);
    RunSummary summary;
    summary.Add(reading);
    summary.Add(TwoChannels(4, 3.5, 1797402429123, 0x0803, 0x0800));
    const std::string jsonSummary = TidyJsonSummary(summary);
    const std::string text = SummaryText(summary);
    qtxtest::LeaveGermanLocale();
    EXPECT_EQ(csv, "2026-12-16T06:27:08.123Z,2.500,3,2049,0.002,2047,-0.001\n");
    EXPECT_EQ(json, "{\"time\":\"2026-12-16T06:27:08.123Z\",\"elapsed_s\":2.500,\"measure\":3,\"x_raw\":2049,"
                    "\"x_pf\":0.002,\"y_raw\":2047,\"y_pf\":-0.001}\n");
    // The first comma must be the one before mean_pf, followed by 0.004000, the mean of 0.002 and
    // 0.006 pF. A decimal comma in the mean would make the second search fail.
    EXPECT_EQ(jsonSummary.find(','), jsonSummary.find(",\"mean_pf\":0.004000"));
    EXPECT_NE(text.find("mean 0.004000 pF"), std::string::npos) << text;
}

} // namespace
