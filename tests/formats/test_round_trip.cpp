// Every format the program writes, read back by the parser the plot opens files with: a normal
// series of one and of two channels and an interrupt watch, written by each writer, parsed, and
// compared reading by reading with what the format holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Json.h"
#include "MeasureCycle.h"
#include "ReadingSeries.h"
#include "ResultsFile.h"
#include "RunFileParse.h"
#include "RunText.h"
#include "SampleReadings.h"
#include "TidyFormats.h"

namespace {

using namespace qtx;

// A normal series of `count` results, with or without channel Y.
std::vector<Reading> Series(int count, bool withY)
{
    std::vector<Reading> readings;
    for (int i = 0; i < count; ++i)
        readings.push_back(formatstest::Sample(i, withY));
    return readings;
}

// An interrupt watch on both channels: readings inside the window, then the detection on X+Y.
std::vector<Reading> Watch()
{
    std::vector<Reading> readings = Series(4, true);
    for (Reading &r : readings) {
        r.measure = 0;
        r.kind = Reading::Kind::Watch;
    }
    readings.back().kind = Reading::Kind::Detection;
    readings.back().hit = InterruptHit::XY;
    return readings;
}

// What a format writes of a run, and what of a reading it keeps.
struct Format {
    const char *name;
    const char *file; // the name it is parsed under
    std::function<std::string(const std::vector<Reading> &)> write;
    bool allReadings; // a watch's readings inside its window too (else results only)
    bool timed;       // it holds the times (else measure numbers only)
};

std::string WithWriter(OutputFormat format, const std::vector<Reading> &readings, bool engineLines)
{
    const RunTextWriter writer(format);
    ResultsFileData head;
    head.channelYActive = readings.front().hasY;
    RunSummary summary;
    std::string text = writer.Head(head);
    for (const Reading &r : readings) {
        if (r.IsResult())
            summary.Add(r);
        // The logger hands the engine's lines on; the store's export makes them from the reading.
        text += writer.Row(r, engineLines ? ResultLine(r) : std::string());
    }
    return text + writer.Tail(summary);
}

const std::vector<Format> &Formats()
{
    static const std::vector<Format> formats = {
        {"Save To File", "saved.csv",
         [](const std::vector<Reading> &readings) {
             ResultsFileData data;
             data.channelYActive = readings.front().hasY;
             for (const Reading &r : readings)
                 data.csvResults += ResultLine(r);
             return BuildResultsFile(data);
         },
         false, false},
        {"logger qtx", "run.qtx", [](const auto &r) { return WithWriter(OutputFormat::Qtx, r, true); }, false, false},
        {"export qtx", "run.qtx", [](const auto &r) { return WithWriter(OutputFormat::Qtx, r, false); }, false,
         false},
        {"csv", "run.csv", [](const auto &r) { return WithWriter(OutputFormat::Csv, r, false); }, false, true},
        {"jsonl", "run.jsonl", [](const auto &r) { return WithWriter(OutputFormat::Jsonl, r, false); }, false, true},
        {"plot data export", "plot.csv",
         [](const std::vector<Reading> &readings) {
             ReadingSeries series;
             for (const Reading &r : readings)
                 series.Append(r);
             return TidyCsvText(series);
         },
         true, true},
    };
    return formats;
}

TEST(RoundTrip, EveryFormatReadsBackWhatItWrote)
{
    const std::vector<std::pair<const char *, std::vector<Reading>>> runs = {
        {"series X", Series(300, false)},
        {"series XY", Series(300, true)},
        {"watch XY", Watch()},
    };
    for (const Format &format : Formats()) {
        for (const auto &[runName, readings] : runs) {
            const std::string where = std::string(format.name) + ", " + runName;
            std::vector<Reading> kept;
            for (const Reading &r : readings)
                if (format.allReadings || r.IsResult())
                    kept.push_back(r);
            ReadProgress progress;
            const ReadResult result = ParseRunText(format.file, format.write(readings), progress);
            ASSERT_TRUE(result.ok) << where << ": " << result.message;
            EXPECT_EQ(result.timed, format.timed) << where;
            const ReadingSeries &read = result.series->readings;
            ASSERT_EQ(read.Size(), kept.size()) << where;
            for (size_t i = 0; i < kept.size(); ++i) {
                Reading written = kept[i];
                // The tidy formats have no column for which channel left the window.
                if (format.timed && written.kind == Reading::Kind::Detection)
                    written.hit = InterruptHit::None;
                const std::string reading = where + ", reading " + std::to_string(i);
                formatstest::ExpectSameReading(read.At(i), written, format.timed, reading);
                EXPECT_EQ(read.At(i).hit, written.hit) << where;
            }
        }
    }
}

// The logger's results and a stored run's export are the same text, whoever makes the lines.
TEST(RoundTrip, TheResultsFileRowsAreTheEnginesLines)
{
    for (const auto &readings : {Series(20, false), Series(20, true), Watch()})
        EXPECT_EQ(WithWriter(OutputFormat::Qtx, readings, true), WithWriter(OutputFormat::Qtx, readings, false));
}

TEST(OutputFormats, NamesReadBackAndNothingElseIsAFormat)
{
    for (OutputFormat format : {OutputFormat::Qtx, OutputFormat::Csv, OutputFormat::Jsonl}) {
        OutputFormat parsed = format == OutputFormat::Qtx ? OutputFormat::Csv : OutputFormat::Qtx;
        EXPECT_TRUE(ParseOutputFormat(OutputFormatName(format), parsed));
        EXPECT_EQ(parsed, format);
    }
    EXPECT_EQ(OutputFormatNames(), (std::vector<std::string>{"qtx", "csv", "jsonl"}));
    OutputFormat unchanged = OutputFormat::Csv;
    for (const char *text : {"", "QTX", "json", "csv ", "jsonl\n"})
        EXPECT_FALSE(ParseOutputFormat(text, unchanged)) << text;
    EXPECT_EQ(unchanged, OutputFormat::Csv);
}

TEST(Json, StringsAreQuotedSoAnyTextStaysOneValidString)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\runs\\", "\"C:\\\\runs\\\\\""},
        {"line\nend\r\ttab", "\"line\\nend\\r\\ttab\""},
        {std::string("\x00\x01\x08\x0c\x1f\x7f", 6), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\""},
        {"M\xc3\xa4\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x88", "\"M\xc3\xa4\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\x88\""},
        // Bytes that are no UTF-8: a lone continuation, a cut sequence, an overlong slash.
        {"a\x80z", "\"a\xef\xbf\xbdz\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf\\", "\"\xef\xbf\xbd\xef\xbf\xbd\\\\\""},
    };
    for (const auto &[text, quoted] : cases)
        EXPECT_EQ(JsonString(text), quoted) << text;
}

} // namespace
