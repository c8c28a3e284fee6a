// The trace line format both board libraries write and the simulated board replays.
#include "Trace.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

TEST(TraceFormat, EveryFunctionsLineReadsBackAsWritten)
{
    // The formatted text must equal the input, so each line is in the exact form FormatTraceLine
    // writes: three decimals of time, lower-case hex, "-" where a function has no result.
    // Identifier 10000 shows that four digits are a minimum width and nothing is cut off.
    const std::vector<std::string> lines = {
        "0.000 findHidDevice 03eb 2013 -> 1",
        "12.345 closeDevice -> -",
        "250.113 writeData 00 11 20 0a 03 00 00 00 -> 1",
        "270.402 readData 0c 7e 06 89 00 00 00 00 -> 1",
        "370.500 readData -> 0",
        "1.000 getInputReportLength -> 9",
        "1.000 getOutputReportLength -> 9",
        "1.000 getFeatureReportLength -> 0",
        "2.000 setFeature -> 0",
        "2.000 setFeature 05 01 02 -> 1",
        "3.000 hidRegisterDeviceNotification -> 1",
        "3.000 hidUnregisterDeviceNotification -> -",
        "3.000 isMyDeviceNotification 8004 -> 0",
        "3.000 findHidDevice 10000 2013 -> 0",
    };
    for (const std::string &line : lines) {
        atusbhid::TraceCall call;
        bool isCall = false;
        std::string problem;
        ASSERT_TRUE(atusbhid::ParseTraceLine(line, call, isCall, problem)) << line << ": " << problem;
        // Success alone does not say that a call was read; the flag starts false, so the parser
        // has to set it.
        EXPECT_TRUE(isCall);
        EXPECT_EQ(atusbhid::FormatTraceLine(call), line);
    }
}

TEST(TraceFormat, BrokenLinesSayWhatIsWrong)
{
    // The result decides how many values belong on the line: readData takes 8 with result 1 and
    // none with 0. Values are read as hex but a byte that is too large is reported in decimal, so
    // 100 becomes 256. That line has its full 8 values, so it gets past the count and fails on the
    // byte.
    const std::pair<const char *, const char *> cases[] = {
        {"abc findHidDevice 03eb 2013 -> 1", "\"abc\" is not a time in milliseconds"},
        {"-1.0 closeDevice -> -", "\"-1.0\" is not a time in milliseconds"},
        {"1.0", "no function after the time"},
        {"1.0 fooBar -> 1", "unknown function \"fooBar\""},
        {"1.0 findHidDevice 03eb 2013", "\"findHidDevice\": expected \"-> result\" at the end"},
        {"1.0 findHidDevice 03eb 2013 -> 1 1", "\"findHidDevice\": expected \"-> result\" at the end"},
        {"1.0 findHidDevice 03eb zz -> 1", "\"findHidDevice\": \"zz\" is not a hex value"},
        {"1.0 writeData 00 11 -> 1", "\"writeData\" with result 1 takes 8 values, found 2"},
        {"1.0 readData 01 02 03 04 05 06 07 08 -> 0", "\"readData\" with result 0 takes 0 values, found 8"},
        {"1.0 readData -> 1", "\"readData\" with result 1 takes 8 values, found 0"},
        {"1.0 writeData 00 11 20 0a 03 00 00 100 -> 1", "\"writeData\": 256 is not a byte"},
        {"1.0 closeDevice -> 1", "\"closeDevice\" has no result; expected \"-\", found \"1\""},
        {"1.0 readData -> x", "\"readData\": result \"x\" is not a number"},
        {"1.0 findHidDevice 0 b3e20629113 -> 1", "\"findHidDevice\": identifier b3e20629113 is above ffffffff"},
    };
    for (const auto &[line, expected] : cases) {
        atusbhid::TraceCall call;
        bool isCall = false;
        std::string problem;
        EXPECT_FALSE(atusbhid::ParseTraceLine(line, call, isCall, problem)) << line;
        EXPECT_EQ(problem, expected) << line;
    }
}

TEST(TraceFormat, AFileNamesTheLineAndKeepsWhatItHad)
{
    const std::string path = simtest::TempPath("broken.trace");
    {
        // The block closes the stream, which flushes the text to disk before LoadTraceFile opens
        // it.
        std::ofstream out(path);
        out << "# recorded on the bench\n\n0.5 findHidDevice 03eb 2013 -> 1\n0.6 writeData 00 11 -> 1\n";
    }
    std::vector<atusbhid::TraceCall> calls(1);
    std::string error;
    EXPECT_FALSE(atusbhid::LoadTraceFile(path, calls, error));
    EXPECT_EQ(error, path + ":4: \"writeData\" with result 1 takes 8 values, found 2");
    EXPECT_EQ(calls.size(), 1u);

    EXPECT_FALSE(atusbhid::LoadTraceFile(path + ".missing", calls, error));
    EXPECT_EQ(error, path + ".missing: cannot be read");

    // A successful parse replaces the list: it held one call and now has the two from the text,
    // not three.
    ASSERT_TRUE(atusbhid::ParseTrace("# note\n0.5 findHidDevice 03eb 2013 -> 1\n\n0.7 closeDevice -> -\n", calls, error));
    ASSERT_EQ(calls.size(), 2u);
    // Numbered by position in the text from 1, with the note and the blank line counted, hence 2
    // and 4 rather than 1 and 2.
    EXPECT_EQ(calls[0].line, 2);
    EXPECT_EQ(calls[1].line, 4);
    std::remove(path.c_str());
}

} // namespace
