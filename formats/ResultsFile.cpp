/*
 * Builds the semicolon-separated results file from a snapshot of the settings: a head of fixed CR
 * LF rows, the collected result lines unchanged, and an empty last line. The first line, the
 * results head line and the interval label come from constants that the parser also matches, so
 * writer and parser change together. Single readings become result lines through the shared
 * measurement formatters, separately from the head.
 */
#include "ResultsFile.h"

#include "MeasureCycle.h"
#include "MeasureReports.h"
#include "NumberParse.h"
#include "Os.h"
#include "TextFormat.h"

namespace qtx {

namespace {

// Takes the text by the returned length. The longest format used here, the default file name,
// gives 34 characters with a four-digit year, well within the buffer.
std::string FormatTime(const char *format, const std::tm &time)
{
    char buffer[64];
    const size_t length = os::FormatTimeInCLocale(buffer, sizeof buffer, format, time);
    return std::string(buffer, length);
}

// An adjust capacitance as "%.3f pF" followed by `end`.
std::string CapacitanceCell(const std::string &text, const char *end)
{
    return FormatText("%.3f pF", ParseDoubleText(text)) + end;
}

// Fills the X and Y cells of an on/off row. Enabled without channel Y leaves the Y cell empty
// ("enable;;"); disabled without it, the caller supplies both cells, because the rows differ
// there.
std::string AutomaticRow(const char *label, bool enabled, bool channelYActive,
                         const char *disabledWithoutY)
{
    std::string row = label;
    if (enabled) {
        row += channelYActive ? "enable;enable;" : "enable;;";
    } else {
        row += channelYActive ? "disable;disable;" : disabledWithoutY;
    }
    return row + "\r\n";
}

// The Y text is not read while channel Y is inactive: an X text of 1.5 then gives "1.500 pF; not
// active" after the label.
std::string LimitRow(const char *label, const std::string &textX, const std::string &textY,
                     bool channelYActive)
{
    if (channelYActive) {
        return label + FormatText("%.3f pF; %.3f pF", ParseDoubleText(textX),
                                  ParseDoubleText(textY)) + "\r\n";
    }
    return label + FormatText("%.3f pF; not active", ParseDoubleText(textX)) + "\r\n";
}

} // namespace

std::string BuildResultsFileHead(const ResultsFileData &data)
{
    const bool yActive = data.channelYActive;
    std::string file;
    file += std::string(RESULTS_FILE_FIRST_LINE) + "\r\n";
    file += FormatTime("Date:;%d.%m.%Y\r\n", data.now);
    file += FormatTime("Time:;%H:%M\r\n", data.now);
    file += "\r\n";
    file += ";CHANNEL X;CHANNEL Y;\r\n";
    file += "Setup Settings:\r\n";

    file += std::string("Status:;active;") + (yActive ? "active;" : "not active") + "\r\n";
    // Without channel Y a disabled calibration still fills both cells; the capacitance row
    // leaves a blank cell instead.
    file += AutomaticRow("Automatic Calibration:;", data.autoCalibration, yActive,
                         "disable;disable;");
    // A mode still selected for Y is left out while channel Y is inactive.
    file += "Sensor mode:;" + data.modeTextX + ";" + (yActive ? data.modeTextY : "") + "\r\n";
    // The # flag adds 0x to nonzero values only: 2560 is written as 0x0a00, but 0 as 0000.
    file += "Calibration Constant:;" + FormatText("%#.4x;", data.calibConstX) +
            (yActive ? FormatText("%#.4x", data.calibConstY) : "") + "\r\n";
    file += AutomaticRow("Automatic Adjust Capacitance:;", data.autoCapacitance, yActive,
                         "disable; ;");

    // An active box wins over the channel state: Y's value is written even if channel Y is
    // inactive. Only without the box does the channel decide between "not active" and "disable".
    file += "Positive Adjust Capacitance:;";
    file += data.posCapXActive ? CapacitanceCell(data.posCapXText, ";") : "not active;";
    if (data.posCapYActive) {
        file += CapacitanceCell(data.posCapYText, "\r\n");
    } else {
        file += yActive ? "not active\r\n" : "disable\r\n";
    }

    // The negative cells follow the mode choices, not whether channel Y is active.
    file += "Negative Adjust Capacitance:;";
    if (data.negCapXActive) {
        file += CapacitanceCell(data.negCapXText, ";");
    } else {
        file += data.modeTextX == SINGLE_ENDED_MODE_TEXT ? "disable;" : "not active;";
    }
    if (data.negCapYActive) {
        file += CapacitanceCell(data.negCapYText, "\r\n");
    } else {
        file += data.modeTextY == SINGLE_ENDED_MODE_TEXT ? "disable\r\n" : "not active\r\n";
    }
    file += "\r\n";
    file += "\r\n";

    // Both branches write the same rows in the same order. In interrupt mode the interval row has
    // no "[s]", so the parser does not take it for an interval and falls back to one second.
    if (!data.interruptModeChecked) {
        file += "Normal Mode;enable\r\n";
        // Each stored word carries two settings: the number and average in measureConfig, the
        // start-up time and interval in measureTiming.
        file += FormatText("Number of Measurements;%d\r\n", ConfigNumber(data.measureConfig));
        file += FormatText("StartUp Time[s];%d\r\n", TimingStartup(data.measureTiming));
        file += MEASURE_INTERVAL_LABEL + FormatText("%d\r\n", TimingInterval(data.measureTiming));
        file += FormatText("Average;%d\r\n", ConfigAverage(data.measureConfig));
        file += "\r\n";
        file += "Interrupt Mode;disable\r\n";
    } else {
        file += "Normal Mode;disable\r\n";
        file += "Number of Measurements;not active\r\n";
        file += "StartUp Time;not active\r\n";
        file += "Measure Interval;not active\r\n";
        file += "Average;not active\r\n";
        file += "\r\n";
        file += "Interrupt Mode;enable\r\n";
        file += FormatText("Interrupt Time;%i ms\r\n", data.interruptTime);
        file += LimitRow("Lower Interrupt Limit;", data.lowerLimitXText, data.lowerLimitYText,
                         yActive);
        file += LimitRow("Upper Interrupt Limit;", data.upperLimitXText, data.upperLimitYText,
                         yActive);
    }
    file += "\r\n";
    file += "\r\n";
    // Result lines must follow directly: the parser takes an empty line as the end of the results.
    file += std::string(RESULTS_HEAD_LINE) + "\r\n";
    return file;
}

std::string BuildResultsFile(const ResultsFileData &data)
{
    std::string file = BuildResultsFileHead(data);
    // Reserving the final size lets both appends run without reallocating, which counts when many
    // results were collected.
    file.reserve(file.size() + data.csvResults.size() + RESULTS_FILE_TAIL.size());
    file += data.csvResults;
    file += RESULTS_FILE_TAIL;
    return file;
}

// The kind picks the formatter. A normal line shows Y according to hasY, while a detection line
// goes by which channel was hit.
std::string ResultLine(const Reading &reading)
{
    const ChannelResult x{reading.rawX, reading.pfX};
    const ChannelResult y{reading.rawY, reading.pfY};
    switch (reading.kind) {
    case Reading::Kind::Result:
        return NormalResultCsv(reading.hasY, reading.measure, x, y);
    case Reading::Kind::Detection:
        return InterruptResultCsv(reading.hit, x, y);
    case Reading::Kind::Watch:
        break;
    }
    // Watch readings end up here and add no line to the file.
    return std::string();
}

std::tm LocalTimeOfMs(int64_t utcMs)
{
    // Whole seconds are enough for the file's head: 1999 ms becomes second 1. localtime_r fills
    // the caller's own tm instead of a buffer shared between threads.
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// The name resolves to the minute, so two saves within the same minute get the same name.
std::string DefaultResultsFileName(const std::tm &now)
{
    return FormatTime("QTX4720_SensData_%Y%m%d_%H%M.csv", now);
}

} // namespace qtx
