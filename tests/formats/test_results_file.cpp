/*
 * Checks the text BuildResultsFile makes from a ResultsFileData. Helper functions fill that struct
 * as the program would hold it at four moments, and the result must equal a stored fixture, also
 * under a German locale. Rows that the fixtures leave out are looked up line by line, and the
 * default file name is checked on its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Capacitance.h"
#include "GermanLocale.h"
#include "MeasureCycle.h"
#include "MeasureReports.h"
#include "ResultsFile.h"

namespace {

using namespace qtx;
using ::testing::Contains;

// Binary mode keeps each "\r\n" as stored, where Windows' text mode would turn it into "\n". A
// file that can't be opened is reported by name and gives an empty text, as ASSERT macros can't be
// used in a function that returns a value.
std::string ReadFixture(const std::string &name)
{
    std::ifstream file(std::string(QTX_FORMATS_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Takes calendar numbers, while tm counts years from 1900 and months from 0: 2010 and 9 become 110
// and 8. The weekday and day of the year stay 0, not worked out.
std::tm Time(int year, int month, int day, int hour, int minute)
{
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    return time;
}

// The capacitance is derived from the raw value, so the two agree; `differential` must match the
// channel's mode text in the same data.
ChannelResult Raw(uint16_t raw, bool differential)
{
    return ChannelResult{raw, RawToCapacitance(raw, RAW_ZERO, differential)};
}

// Right after connect: connect defaults, no Confirm, no Start.
ResultsFileData DefaultsAfterConnect()
{
    ResultsFileData data;
    data.now = Time(2010, 9, 22, 14, 5);
    data.modeTextX = "Single-ended";
    return data;
}

// A confirmed two-channel setup and a normal series of 10 readings averaged by 2, saved after
// two results.
ResultsFileData NormalSeriesXY()
{
    ResultsFileData data;
    data.now = Time(2011, 2, 1, 9, 7);
    data.channelYActive = true;
    data.autoCalibration = true;
    data.calibConstX = 0x081A;
    data.calibConstY = 0x07F0;
    data.modeTextX = "Single-ended";
    data.modeTextY = "Differential";
    data.posCapXActive = true;
    data.posCapXText = "1.8";
    data.negCapXText = "5"; // box unchecked: the text is not written
    data.posCapYActive = true;
    data.posCapYText = "1,5";
    data.negCapYActive = true;
    data.negCapYText = "0.18";
    data.measureConfig = MeasureConfigWord(2, 10);
    data.measureTiming = MeasureTimingWord(3, 0);
    // The measure numbers are 2 and 4 because each result averages two readings.
    data.csvResults = NormalResultCsv(true, 2, Raw(0x0801, false), Raw(0x07FF, true)) +
                      NormalResultCsv(true, 4, Raw(0x0800, false), Raw(0x0AEA, true));
    return data;
}

// A two-channel interrupt run that ended on channel Y.
ResultsFileData InterruptRunXY()
{
    ResultsFileData data;
    data.now = Time(2023, 12, 31, 23, 59);
    data.channelYActive = true;
    data.autoCapacitance = true;
    data.calibConstX = 0x0ABC;
    data.calibConstY = 0;
    data.modeTextX = "Differential";
    data.modeTextY = "Single-ended";
    data.posCapXActive = true;
    data.posCapXText = "0.900";
    data.negCapXActive = true;
    data.negCapXText = "0.36";
    data.interruptModeChecked = true;
    data.interruptTime = 600;
    data.lowerLimitXText = "-1.000";
    data.upperLimitXText = "1.000";
    data.lowerLimitYText = "-0.5";
    data.upperLimitYText = "0.500";
    data.measureConfig = MeasureConfigWord(2, 10); // an earlier normal start: not written
    // X's result is passed too, but the hit is on Y alone: read back from the fixture, X's
    // capacitance is NaN.
    data.csvResults = InterruptResultCsv(InterruptHit::Y, Raw(0x0800, true), Raw(0x0A00, false));
    return data;
}

// A series of 5 by 5 with a start-up wait, then Reset: the results are gone, the settings stay.
ResultsFileData AfterReset()
{
    ResultsFileData data;
    data.now = Time(2012, 3, 5, 0, 0);
    data.autoCalibration = true;
    data.calibConstY = 0x0123; // channel Y inactive: not written
    data.modeTextX = "Differential";
    data.modeTextY = "Differential";
    data.negCapXActive = true; // checked with an empty text
    data.lowerLimitXText = "1.5";
    data.measureConfig = MeasureConfigWord(5, 5);
    data.measureTiming = MeasureTimingWord(0, 2);
    return data;
}

// A change to the file's text needs the fixtures changed with it; the parser's tests read two of
// them as well.
TEST(ResultsFile, MatchesTheFixturesByteForByte)
{
    EXPECT_EQ(BuildResultsFile(DefaultsAfterConnect()), ReadFixture("defaults_no_start.csv"));
    EXPECT_EQ(BuildResultsFile(NormalSeriesXY()), ReadFixture("normal_series_xy.csv"));
    EXPECT_EQ(BuildResultsFile(InterruptRunXY()), ReadFixture("interrupt_run_xy.csv"));
    EXPECT_EQ(BuildResultsFile(AfterReset()), ReadFixture("after_reset.csv"));
}

// German writes a decimal comma, so a number formatted through the process locale would give
// "1,800" for 1.8. Skipped, with the reason, where the locale can't be entered.
TEST(ResultsFile, GermanProcessLocaleChangesNothing)
{
    std::string why;
    if (!qtxtest::EnterGermanLocale(why)) {
        GTEST_SKIP() << why;
    }
    // EXPECT, not ASSERT: a mismatch must not return before the locale is left, or later tests
    // would run in it.
    EXPECT_EQ(BuildResultsFile(NormalSeriesXY()), ReadFixture("normal_series_xy.csv"));
    EXPECT_EQ(BuildResultsFile(InterruptRunXY()), ReadFixture("interrupt_run_xy.csv"));
    qtxtest::LeaveGermanLocale();
}

// Splits at "\r\n" and drops any text after the last one: "a\r\n\r\nb" gives "a" and an empty
// line, without "b".
std::vector<std::string> Lines(const std::string &file)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(file.substr(start, end - start));
    }
    return lines;
}

TEST(ResultsFile, RowsWithoutChannelY)
{
    ResultsFileData data = DefaultsAfterConnect();
    data.modeTextX = "";
    data.autoCapacitance = true;
    data.interruptModeChecked = true;
    data.interruptTime = 1000;
    data.lowerLimitXText = "-2";
    // Not a number: the row below shows it as 0.000 pF.
    data.upperLimitXText = "abc";
    data.lowerLimitYText = "3"; // channel Y inactive: not written
    const std::vector<std::string> lines = Lines(BuildResultsFile(data));
    // Contains wants one whole line equal to the text, wherever it stands, so the order of rows
    // isn't checked here.
    EXPECT_THAT(lines, Contains("Sensor mode:;;"));
    EXPECT_THAT(lines, Contains("Automatic Adjust Capacitance:;enable;;"));
    EXPECT_THAT(lines, Contains("Negative Adjust Capacitance:;not active;not active"));
    EXPECT_THAT(lines, Contains("Interrupt Time;1000 ms"));
    EXPECT_THAT(lines, Contains("Lower Interrupt Limit;-2.000 pF; not active"));
    EXPECT_THAT(lines, Contains("Upper Interrupt Limit;0.000 pF; not active"));
}

TEST(ResultsFile, DefaultFileName)
{
    // The name goes down to the minute, so two saves within one minute get the same default.
    // Single digits are padded: 3:04 becomes 0304.
    EXPECT_EQ(DefaultResultsFileName(Time(2010, 9, 22, 14, 5)),
              "QTX4720_SensData_20100922_1405.csv");
    EXPECT_EQ(DefaultResultsFileName(Time(2024, 1, 2, 3, 4)), "QTX4720_SensData_20240102_0304.csv");
}

} // namespace
