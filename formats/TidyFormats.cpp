/*
 * Formats readings as tidy CSV rows or JSON lines, and their statistics as a JSON summary or
 * readable text. Both row formats share the same time text and write the fields in a fixed order,
 * which for CSV has to match the header constant. A RunSummary is fed one reading at a time and
 * rendered once the run is over.
 */
#include "TidyFormats.h"

#include <cmath>
#include <ctime>

#include "Os.h"
#include "TextFormat.h"

namespace qtx {

namespace {

// The cast matches %lld on platforms where int64_t is a plain long.
std::string Integer(int64_t value) { return FormatText("%lld", static_cast<long long>(value)); }

std::string ElapsedText(double seconds) { return FormatText("%.3f", seconds); }

// JSON has no NaN or infinity.
std::string JsonNumber(double value, const char *format)
{
    return std::isfinite(value) ? FormatText(format, value) : "null";
}

std::string TextNumber(double value)
{
    // Readable text shows "n/a" where JSON writes null.
    return std::isfinite(value) ? FormatText("%.6f", value) + " pF" : "n/a";
}

// All figures but the count pass through JsonNumber, so one that is not finite becomes null and
// the object keeps all its keys.
std::string JsonChannel(const Statistics &stats)
{
    return "{\"count\":" + Integer(stats.Count()) + ",\"mean_pf\":" + JsonNumber(stats.Mean(), "%.6f") +
           ",\"std_dev_pf\":" + JsonNumber(stats.StdDev(), "%.6f") + ",\"min_pf\":" + JsonNumber(stats.Min(), "%.6f") +
           ",\"max_pf\":" + JsonNumber(stats.Max(), "%.6f") + ",\"p2p_pf\":" + JsonNumber(stats.PeakToPeak(), "%.6f") +
           "}";
}

std::string TextChannel(const char *name, const Statistics &stats)
{
    return std::string("Channel ") + name + ": count " + Integer(stats.Count()) + ", mean " + TextNumber(stats.Mean()) +
           ", std dev " + TextNumber(stats.StdDev()) + ", min " + TextNumber(stats.Min()) + ", max " +
           TextNumber(stats.Max()) + ", peak-to-peak " + TextNumber(stats.PeakToPeak()) + "\n";
}

} // namespace

std::string IsoUtcMilliseconds(int64_t utcMs)
{
    // Floor division, so times before 1970 still get milliseconds in 0..999.
    int64_t seconds = utcMs / 1000;
    // The remainder takes the sign of the dividend: -1 ms gives 0 s and -1 ms, corrected below to
    // -1 s and 999 ms.
    int64_t milliseconds = utcMs % 1000;
    if (milliseconds < 0) {
        milliseconds += 1000;
        seconds -= 1;
    }
    // If the time cannot be converted the text is empty: the CSV row then starts with a comma, and
    // JSON gets an empty string.
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!os::UtcTime(time, utc))
        return "";
    // tm_year counts from 1900 and tm_mon from 0.
    return FormatText("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds));
}

std::string TidyCsvHeader() { return std::string(TIDY_CSV_COLUMNS) + "\n"; }

std::string TidyCsvRow(const Reading &reading)
{
    std::string row = IsoUtcMilliseconds(reading.utcMs) + "," + ElapsedText(reading.elapsedS) + "," +
                      Integer(reading.measure) + "," + Integer(reading.rawX) + "," + FormatPf(reading.pfX) + ",";
    // The X part already ends in a comma, so one more leaves both Y cells empty and the row keeps
    // its seven columns.
    if (reading.hasY)
        row += Integer(reading.rawY) + "," + FormatPf(reading.pfY);
    else
        row += ",";
    return row + "\n";
}

// An empty series gives the header alone.
std::string TidyCsvText(const ReadingSeries &readings)
{
    std::string text = TidyCsvHeader();
    for (size_t i = 0; i < readings.Size(); ++i)
        text += TidyCsvRow(readings.At(i));
    return text;
}

std::string TidyJsonLine(const Reading &reading)
{
    // The time is our own ASCII text: nothing in it to escape.
    std::string line = "{\"time\":\"" + IsoUtcMilliseconds(reading.utcMs) +
                       "\",\"elapsed_s\":" + JsonNumber(reading.elapsedS, "%.3f") +
                       ",\"measure\":" + Integer(reading.measure) + ",\"x_raw\":" + Integer(reading.rawX) +
                       ",\"x_pf\":" + JsonNumber(reading.pfX, "%.3f");
    // Without Y the keys stay, with null values, so every reading's line has the same keys.
    if (reading.hasY)
        line += ",\"y_raw\":" + Integer(reading.rawY) + ",\"y_pf\":" + JsonNumber(reading.pfY, "%.3f");
    else
        line += ",\"y_raw\":null,\"y_pf\":null";
    return line + "}\n";
}

void RunSummary::Add(const Reading &reading)
{
    x.Add(reading.pfX);
    // hasY stays set once any reading had Y, so later readings without it do not remove Y from the
    // summary. Y's count can therefore be lower than X's.
    if (reading.hasY) {
        hasY = true;
        y.Add(reading.pfY);
    }
}

std::string TidyJsonSummary(const RunSummary &summary)
{
    std::string line = "{\"summary\":{\"x\":" + JsonChannel(summary.x);
    // Unlike in the reading lines, a missing Y is left out here instead of written as null.
    if (summary.hasY)
        line += ",\"y\":" + JsonChannel(summary.y);
    // The two braces close the summary object and the line's outer object.
    return line + "}}\n";
}

std::string SummaryText(const RunSummary &summary)
{
    std::string text = TextChannel("X", summary.x);
    if (summary.hasY)
        text += TextChannel("Y", summary.y);
    return text;
}

} // namespace qtx
