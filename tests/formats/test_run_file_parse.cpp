#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LineParse.h"
#include "MeasureCycle.h"
#include "ResultsFile.h"
#include "RunFileParse.h"
#include "SampleReadings.h"
#include "ScratchDir.h"
#include "TidyFormats.h"

namespace {

using namespace qtx;
using formatstest::ExpectSameReading;
using formatstest::Sample;

// A temporary folder for the files of one test, removed with it.
class ParsedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.Ok());
        m_dir = m_scratch.Path();
    }
    std::string Write(const std::string &name, const std::string &text)
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ScratchDir m_scratch;
    std::string m_dir;
};

ReadResult Read(const std::string &name, const std::string &text)
{
    ReadProgress progress;
    return ParseRunText(name, text, progress);
}

TEST(RunFileParse, ResultsFilesOfBothModes)
{
    // Save To File's own text, a normal series of two channels.
    ResultsFileData data;
    data.channelYActive = true;
    data.measureConfig = 0;
    data.csvResults = NormalResultCsv(true, 1, {0x0801, 0.002}, {0x07ff, -0.001}) +
                      NormalResultCsv(true, 2, {0x0800, 0.0}, {0x0aea, 0.746});
    ReadResult result = Read("saved.csv", BuildResultsFile(data));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(result.timed);
    ASSERT_EQ(result.series->readings.Size(), 2u);
    EXPECT_EQ(result.series->readings.At(1).measure, 2);
    EXPECT_EQ(result.series->readings.At(1).rawY, 0x0aea);
    EXPECT_EQ(result.series->readings.At(1).pfY, 0.746);

    // The committed files of both modes, as the window wrote them.
    for (const char *name : {"normal_series_xy.csv", "interrupt_run_xy.csv"}) {
        std::ifstream in(std::string(QTX_FORMATS_FIXTURES_DIR) + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        result = Read(name, text.str());
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_GE(result.series->readings.Size(), 1u) << name;
    }
    // The interrupt file's only line is a detection on Y: X has no value.
    const Reading detection = result.series->readings.At(0);
    EXPECT_EQ(detection.kind, Reading::Kind::Detection);
    EXPECT_EQ(detection.hit, InterruptHit::Y);
    EXPECT_EQ(detection.rawY, 0x0a00);
    EXPECT_TRUE(std::isnan(detection.pfX));
    EXPECT_EQ(result.series->readings.Statistics(PlotChannel::X, {0, 1}).counts.Count(), 0);
}

TEST(RunFileParse, PartFileOfAnInterruptedRunDropsItsUnfinishedLine)
{
    const std::string text = TidyCsvHeader() + TidyCsvRow(Sample(0, false)) + TidyCsvRow(Sample(1, false)) +
                             "2026-12-16T06:27:08.6";
    const ReadResult part = Read("run.csv.part", text);
    ASSERT_TRUE(part.ok) << part.message;
    EXPECT_EQ(part.series->readings.Size(), 2u);
    // The same text under a finished file's name is a truncated line.
    const ReadResult whole = Read("run.csv", text);
    EXPECT_FALSE(whole.ok);
    EXPECT_NE(whole.message.find("run.csv, line 4: expected a row"), std::string::npos) << whole.message;

    // A results file's .part has no closing empty line yet.
    ResultsFileData data;
    const std::string head = BuildResultsFileHead(data) + NormalResultCsv(false, 1, {0x0801, 0.002}, {}) + "Meas";
    const ReadResult results = Read("qtx.part", head);
    ASSERT_TRUE(results.ok) << results.message;
    EXPECT_EQ(results.series->readings.Size(), 1u);
}

TEST(RunFileParse, BadTextNamesTheLineAndWhatWasExpected)
{
    // A real day: Windows' strftime writes nothing at all for the zeroed date of a default tm.
    ResultsFileData someDay;
    someDay.now.tm_year = 126;
    someDay.now.tm_mday = 16;
    const std::string resultsHead = BuildResultsFileHead(someDay);
    const std::string header = TidyCsvHeader();
    const std::string row = TidyCsvRow(Sample(0, true));
    std::string random(3000, '\0');
    std::mt19937 generator(7);
    for (char &c : random)
        c = static_cast<char>(generator());
    struct Case {
        std::string text;
        std::string message; // part of the message
    };
    const std::vector<Case> cases = {
        {random, "bad.csv, line 1: expected a results file"},
        {"", "bad.csv: is empty"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,2049,abc,,\n", "line 3: expected x_pf"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,2049\n", "line 3: expected a row time,elapsed_s"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,2049,0.002,,,\n", "line 3: expected a row time,elapsed_s"},
        {header + row + std::string(20, ',') + "\n", "line 3: expected a row time,elapsed_s"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,70000,0.1,,\n", "line 3: expected x_raw"},
        {header + "2026-12-16T06:27:08.123Z,5.000,1,2049,0.1,,\n" + row, "line 3: expected times in order"},
        {header, "holds no readings"},
        {header + std::string(5000, '1') + "\n", "line 2: expected a line of at most 4096"},
        {"{\"time\":\"2026-12-16T06:27:08.123Z\",\"elapsed_s\":1.0}\n", "line 1: expected a JSON object"},
        {TidyJsonLine(Sample(0, true)) + "{\"time\":1}\n", "line 2: expected a JSON object"},
        {"QTX4720 v1.0\r\nDate:;01.02.2011\r\n", "line 3: expected the results' head line"},
        {resultsHead + "Measure 0001:; 0x0801; zero; \r\n\r\n", "line 26: expected a result line"},
        {resultsHead + "Measure 0001:; 0x0801; 0.002; \r\n\r\nmore\r\n", "expected nothing after"},
        // Impossible dates and capacitances no board gives, with their line.
        {header + row + "2026-02-31T06:27:08.123Z,1.250,1,2049,0.002,,\n", "line 3: expected time"},
        {header + row + "2025-02-29T06:27:08.123Z,1.250,1,2049,0.002,,\n", "line 3: expected time"},
        {header + row + "2026-04-31T06:27:08.123Z,1.250,1,2049,0.002,,\n", "line 3: expected time"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,2049,1e308,,\n", "line 3: expected x_pf"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,2049,0.002,2000,-1e308\n", "line 3: expected y_pf"},
        {header + row + "2026-12-16T06:27:08.123Z,1.250,1,2049,131.072,,\n", "line 3: expected x_pf"},
        {"{\"time\":\"2026-12-16T06:27:08.123Z\",\"elapsed_s\":1.0,\"measure\":1,\"x_raw\":2049,\"x_pf\":1e308,"
         "\"y_raw\":null,\"y_pf\":null}\n",
         "line 1: expected x_pf"},
        {resultsHead + "Measure 0001:; 0x0801; 1e308; \r\n\r\n", "line 26: expected a result line"},
        // One blank last line is what editors add; more is not.
        {header + row + "\n\n", "line 3: expected a row"},
        {header + "\n" + row, "line 2: expected a row"},
    };
    for (const Case &c : cases) {
        const ReadResult result = Read("bad.csv", c.text);
        EXPECT_FALSE(result.ok) << c.message;
        EXPECT_FALSE(result.series) << c.message;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
}

TEST_F(ParsedFiles, FoldersPipesEmptyAndHugeFilesAreRefusedWithoutWaiting)
{
    ReadProgress progress;
    EXPECT_NE(ParseRunFile(m_dir, progress).message.find("is a folder"), std::string::npos);
#ifndef _WIN32
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(ParseRunFile(fifo, progress).message.find("is not a regular file"), std::string::npos);
#endif
    EXPECT_NE(ParseRunFile(Write("empty.csv", ""), progress).message.find("is empty"), std::string::npos);
    EXPECT_NE(ParseRunFile(m_dir + "/missing.csv", progress).message.find("No such file"), std::string::npos);

    // A 2 GB line (a sparse file: no disk used) is refused after its first few kilobytes.
    const std::string huge = Write("huge.csv", TidyCsvHeader() + "2026");
    std::filesystem::resize_file(huge, 2147483648ULL);
    const ReadResult result = ParseRunFile(huge, progress);
    EXPECT_NE(result.message.find("huge.csv, line 2: expected a line of at most 4096"), std::string::npos)
        << result.message;

    const std::string good = Write("good.csv", TidyCsvHeader() + TidyCsvRow(Sample(0, false)));
    ReadProgress fresh;
    const ReadResult read = ParseRunFile(good, fresh);
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.series->name, "good.csv");
    EXPECT_EQ(fresh.done.load(), fresh.total.load());
}

// Another program cuts a file short while it is read: one message, not the end of the program
// (the pages past the new end would raise SIGBUS).
TEST_F(ParsedFiles, AFileCutShortWhileItIsReadGivesAMessage)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to cut short a file while a view of it is mapped";
#endif
    std::string row = TidyCsvRow(Sample(0, true));
    std::string csv = TidyCsvHeader();
    csv.reserve(60u << 20);
    while (csv.size() < (60u << 20))
        csv += row;
    bool cut = false;
    // The reading may win the race on a busy machine: then it read the whole file, and again.
    for (int attempt = 0; attempt < 5 && !cut; ++attempt) {
        const std::string path = Write("cut.csv", csv);
        ReadProgress progress;
        ReadResult result;
        std::atomic<bool> finished{false};
        std::thread reader([&] {
            result = ParseRunFile(path, progress);
            finished = true;
        });
        while (progress.done == 0 && !finished)
            std::this_thread::yield();
        std::error_code error;
        std::filesystem::resize_file(path, 4096, error);
        ASSERT_FALSE(error) << error.message();
        reader.join();
        if (result.ok)
            continue;
        cut = true;
        EXPECT_EQ(result.message, path + ": was cut short by another program while it was read; expected it to "
                                         "stay as it was until read");
    }
    EXPECT_TRUE(cut);
}

TEST(RunFileParse, LongFilesAreReadOnBothCoresInOrderAndCanBeCancelled)
{
    std::string csv = TidyCsvHeader();
    for (int i = 0; i < 200000; ++i)
        csv += TidyCsvRow(Sample(i, true));
    const ReadResult result = Read("long.csv", csv);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.series->readings.Size(), 200000u);
    for (int i : {0, 99999, 100000, 100001, 199999})
        ExpectSameReading(result.series->readings.At(i), Sample(i, true), true, std::to_string(i));

    // A bad line in the second half still names its own line.
    std::string bad = csv;
    bad.replace(bad.size() - 10, 3, "x,y");
    EXPECT_NE(Read("long.csv", bad).message.find("line 200001:"), std::string::npos);

    ReadProgress cancelled;
    cancelled.cancel = true;
    const ReadResult stopped = ParseRunText("long.csv", csv, cancelled);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.cancelled);
}


// The wall clock of a long run is set by NTP or by hand: each reading's time is its own, as the
// file holds it, and the plot's data export writes the file's rows back unchanged.
TEST_F(ParsedFiles, EachReadingKeepsItsOwnTimeThroughTheDataExport)
{
    std::string csv = TidyCsvHeader();
    int64_t utc = 1797400028123;
    for (int i = 0; i < 700; ++i) {
        Reading r = Sample(i, i % 2 == 0);
        // The logger takes both clocks one after the other: they differ by a millisecond now
        // and then. Steps: an hour ahead, half a minute back, forty days ahead, and back to 1970.
        utc += 250 + (i % 7 == 3 ? 1 : 0) - (i % 11 == 5 ? 1 : 0);
        if (i == 100)
            utc += 3600000;
        if (i == 130)
            utc -= 30000;
        if (i == 200)
            utc += 40LL * 86400000;
        if (i == 201)
            utc = 5;
        r.utcMs = utc;
        csv += TidyCsvRow(r);
    }
    for (const bool split : {false, true}) {
        // Split: the same rows after 5 MiB of others, so the second thread reads them and they
        // are joined to the first part's readings.
        std::string text = csv;
        if (split) {
            std::string lead = TidyCsvHeader();
            for (int i = 0; lead.size() < (5u << 20); ++i) {
                Reading r = Sample(i, true);
                r.elapsedS = 0.0;
                r.measure = 1;
                lead += TidyCsvRow(r);
            }
            text = lead + csv.substr(TidyCsvHeader().size());
        }
        const std::string path = Write("logger.csv", text);
        ReadProgress progress;
        const ReadResult read = ParseRunFile(path, progress);
        ASSERT_TRUE(read.ok) << read.message;
        EXPECT_TRUE(TidyCsvText(read.series->readings) == text) << "split " << split;
    }
}

// A file's measure interval can be any number: the readings' elapsed times are computed without
// overflowing (the fuzzer found the product of a huge interval and a measure number overflowing).
TEST(RunFileParse, AHugeMeasureIntervalGivesFiniteTimes)
{
    ResultsFileData data;
    data.now.tm_year = 126;
    data.now.tm_mday = 16;
    data.csvResults = NormalResultCsv(false, 6007, {0x0801, 0.002}, {});
    std::string file = BuildResultsFile(data);
    const std::string label = MEASURE_INTERVAL_LABEL;
    const size_t at = file.find(label);
    ASSERT_NE(at, std::string::npos) << file;
    file.replace(at + label.size(), file.find("\r\n", at) - at - label.size(), "111111111111111151");
    const ReadResult result = Read("huge.qtx", file);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(result.series->readings.Size(), 1u);
    EXPECT_TRUE(std::isfinite(result.series->readings.At(0).elapsedS));
}

TEST(RunFileParse, SmallThingsOfRealFilesAreAccepted)
{
    const std::string bom = "\xEF\xBB\xBF";
    std::string csv = TidyCsvHeader();
    std::string json;
    for (int i = 0; i < 3; ++i) {
        csv += TidyCsvRow(Sample(i, true));
        json += TidyJsonLine(Sample(i, true));
    }
    ResultsFileData data;
    data.csvResults = NormalResultCsv(false, 1, {0x0801, 0.002}, {}) + NormalResultCsv(false, 2, {0x0802, 0.004}, {});
    const std::string spaced =
        "{ \"time\": \"2026-12-16T06:27:08.123Z\", \"elapsed_s\": 1.250 , \"measure\": 1,\t\"x_raw\": 2049, "
        "\"x_pf\": 0.002, \"y_raw\": null, \"y_pf\": null }\n{\"summary\": {\"x\": {\"count\": 1}}}\n";
    struct Case {
        std::string name;
        std::string text;
        size_t readings;
        bool samples; // holds Sample(0, true), ...
    };
    const std::vector<Case> cases = {
        {"bom.csv", bom + csv, 3, true},
        {"bom.jsonl", bom + json, 3, true},
        {"bom.qtx", bom + BuildResultsFile(data), 2, false},
        {"blank.csv", csv + "\n", 3, true},
        {"blank-crlf.csv", csv + "\r\n", 3, true},
        {"blank.jsonl", json + "\n", 3, true},
        {"bom-blank.csv.part", bom + csv + "\n", 3, true},
        {"spaced.jsonl", spaced, 1, false},
    };
    for (const Case &c : cases) {
        ReadProgress progress;
        const ReadResult result = ParseRunText(c.name, c.text, progress);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.message;
        EXPECT_EQ(result.series->readings.Size(), c.readings) << c.name;
        EXPECT_EQ(progress.done.load(), c.text.size()) << c.name;
        if (c.samples)
            ExpectSameReading(result.series->readings.At(2), Sample(2, true), true, std::to_string(2));
    }
    ReadProgress progress;
    const ReadResult spacedRead = ParseRunText("spaced.jsonl", spaced, progress);
    ASSERT_TRUE(spacedRead.ok);
    EXPECT_EQ(spacedRead.series->readings.At(0).elapsedS, 1.25);
    EXPECT_EQ(spacedRead.series->readings.At(0).rawX, 2049);
}

// Files as the logger writes them hold a watch's detection and nothing else of it; the plot's own
// export holds the readings of the watch's window too, the detection last.
TEST(RunFileParse, AWatchsDetectionIsReadBackAsADetection)
{
    Reading detection = Sample(5, true);
    detection.measure = 0;
    detection.kind = Reading::Kind::Detection;
    std::string watchCsv = TidyCsvHeader();
    std::string watchJson;
    for (int i = 0; i < 5; ++i) {
        Reading r = Sample(i, true);
        r.measure = 0;
        watchCsv += TidyCsvRow(r);
        watchJson += TidyJsonLine(r);
    }
    RunSummary summary;
    summary.Add(detection);
    struct Case {
        std::string name;
        std::string text;
        std::vector<size_t> detections;
    };
    const std::vector<Case> cases = {
        {"logger.csv", TidyCsvHeader() + TidyCsvRow(detection), {0}},
        {"logger.jsonl", TidyJsonLine(detection) + TidyJsonSummary(summary), {0}},
        {"logger.csv.part", TidyCsvHeader() + TidyCsvRow(detection) + "2026-12", {0}},
        {"export.csv", watchCsv + TidyCsvRow(detection), {5}},
        {"export.jsonl", watchJson + TidyJsonLine(detection), {5}},
        {"series.csv", TidyCsvHeader() + TidyCsvRow(Sample(0, true)) + TidyCsvRow(Sample(1, true)), {}},
    };
    for (const Case &c : cases) {
        const ReadResult result = Read(c.name, c.text);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.message;
        const ReadingSeries &store = result.series->readings;
        EXPECT_EQ(store.Detections(), c.detections) << c.name;
        for (size_t i = 0; i < store.Size(); ++i) {
            const bool detected = std::find(c.detections.begin(), c.detections.end(), i) != c.detections.end();
            const Reading::Kind kind = detected                ? Reading::Kind::Detection
                                       : store.Measure(i) == 0 ? Reading::Kind::Watch
                                                               : Reading::Kind::Result;
            EXPECT_EQ(store.At(i).kind, kind) << c.name << " " << i;
        }
    }
}

// The progress of a read reaches the file's size exactly, whatever the format: the window's
// gauge is given done / total.
TEST(RunFileParse, ProgressCountsEachByteOnce)
{
    ResultsFileData data;
    data.channelYActive = true;
    data.csvResults = NormalResultCsv(true, 1, {0x0801, 0.002}, {0x07ff, -0.001});
    const std::string results = BuildResultsFile(data);
    ReadProgress progress;
    ReadResult result;
    parse::ReadResultsFile("saved.qtx", results, false, progress, result);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(progress.done.load(), results.size());

    const std::string csv = TidyCsvHeader() + TidyCsvRow(Sample(0, true)) + TidyCsvRow(Sample(1, true));
    ReadProgress lines;
    ReadResult rows;
    parse::ParseLines("run.csv", csv, TidyCsvHeader().size(), 2, parse::TidyCsvLine, false, true, lines, rows);
    ASSERT_TRUE(rows.ok) << rows.message;
    EXPECT_EQ(lines.done.load(), csv.size() - TidyCsvHeader().size());
}

TEST(RunFileParse, NamesAreShownAsValidUtf8)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"plain.csv", "plain.csv"},
        {"M\xC3\xA4\xC3\x9F \xC3\xBC data.csv", "M\xC3\xA4\xC3\x9F \xC3\xBC data.csv"},
        {"caf\xE9.csv", "caf\xEF\xBF\xBD.csv"},                       // Latin-1
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // an overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                     // U+1F600
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShowableUtf8(c.bytes), c.shown) << c.bytes;
}

} // namespace
