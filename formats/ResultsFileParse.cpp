// The results file as ResultsFile.h writes it (Save To File, the logger's qtx format): its head
// up to "MEASUREMENT RESULTS;...", then one line per result or detection as MeasureCycle.h
// formats them, then an empty line. The file holds no times: a normal series is placed at its
// measure number times the measure interval, a watch's detections one second apart.
#include <algorithm>
#include <cstring>
#include <vector>

#include "LineParse.h"
#include "ResultsFile.h"

namespace qtx::parse {

namespace {

const size_t MAX_HEAD_LINES = 64;

// The head line up to its first cell ("MEASUREMENT RESULTS;"): the spacing of the cells after it
// is not checked.
std::string_view ResultsHeadStart()
{
    const std::string_view line = RESULTS_HEAD_LINE;
    return line.substr(0, line.find(';') + 1);
}

std::vector<std::string_view> Cells(std::string_view line)
{
    std::vector<std::string_view> cells;
    size_t at = 0;
    for (;;) {
        const size_t semicolon = line.find(';', at);
        cells.push_back(Trim(line.substr(at, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                 : semicolon - at)));
        if (semicolon == std::string_view::npos)
            return cells;
        at = semicolon + 1;
    }
}

// "0x0801; 0.002" from cells[at], cells[at + 1].
bool Pair(const std::vector<std::string_view> &cells, size_t at, uint16_t &raw, double &pf)
{
    return cells.size() > at + 1 && HexRaw16(cells[at], raw) && Capacitance(cells[at + 1], pf);
}

bool RestEmpty(const std::vector<std::string_view> &cells, size_t from)
{
    for (size_t i = from; i < cells.size(); ++i)
        if (!cells[i].empty())
            return false;
    return true;
}

bool MeasureLine(const std::vector<std::string_view> &cells, Reading &reading)
{
    const std::string_view label = cells[0];
    int64_t measure = 0;
    if (label.size() < 10 || label.substr(0, 8) != "Measure " || label.back() != ':' ||
        !Integer(label.substr(8, label.size() - 9), measure) || measure < 1 || measure > INT32_MAX)
        return false;
    reading = Reading();
    reading.measure = static_cast<int32_t>(measure);
    if (!Pair(cells, 1, reading.rawX, reading.pfX))
        return false;
    reading.hasY = cells.size() > 3 && !cells[3].empty();
    if (reading.hasY && !Pair(cells, 3, reading.rawY, reading.pfY))
        return false;
    return RestEmpty(cells, reading.hasY ? 5 : 3);
}

bool DetectionLine(const std::vector<std::string_view> &cells, Reading &reading)
{
    reading = Reading();
    reading.kind = Reading::Kind::Detection;
    const std::string_view label = cells[0];
    if (label == "Interrupt on Channel X detected!") {
        reading.hit = InterruptHit::X;
        return Pair(cells, 1, reading.rawX, reading.pfX) && RestEmpty(cells, 3);
    }
    if (label == "Interrupt on Channel Y detected!") {
        // Only Y has values; X has none to show.
        reading.hit = InterruptHit::Y;
        reading.hasY = true;
        reading.pfX = __builtin_nan("");
        return cells.size() > 4 && cells[1].empty() && cells[2].empty() && Pair(cells, 3, reading.rawY, reading.pfY) &&
               RestEmpty(cells, 5);
    }
    if (label == "Interrupt on Channel X+Y detected!") {
        reading.hit = InterruptHit::XY;
        reading.hasY = true;
        return Pair(cells, 1, reading.rawX, reading.pfX) && Pair(cells, 3, reading.rawY, reading.pfY) &&
               RestEmpty(cells, 5);
    }
    return false;
}

// The '\n' ending the line at `at`, looked for no further than a line may be long.
size_t FindLineEnd(std::string_view text, size_t at)
{
    const void *newline = std::memchr(text.data() + at, '\n', std::min(text.size() - at, MAX_LINE + 1));
    return newline ? static_cast<size_t>(static_cast<const char *>(newline) - text.data()) : std::string_view::npos;
}

struct Head {
    size_t lines = 0;     // lines up to and with the results' head line
    size_t end = 0;       // offset of the first result line
    int64_t intervalS = 0;
};

bool ReadHead(const std::string &name, std::string_view text, Head &head, ReadResult &result)
{
    size_t at = 0;
    while (head.lines < MAX_HEAD_LINES && at < text.size()) {
        const size_t newline = FindLineEnd(text, at);
        if (newline == std::string_view::npos)
            break;
        const std::string_view line = WithoutLineEnd(text.substr(at, newline + 1 - at));
        ++head.lines;
        at = newline + 1;
        if (head.lines == 1 && line.rfind(RESULTS_FILE_MAGIC, 0) != 0) {
            result.message =
                LineMessage(name, 1, std::string("the results file's first line \"") + RESULTS_FILE_FIRST_LINE + "\"",
                            line);
            return false;
        }
        const std::string_view intervalLabel = MEASURE_INTERVAL_LABEL;
        if (line.rfind(intervalLabel, 0) == 0) {
            int64_t interval = 0;
            if (Integer(line.substr(intervalLabel.size()), interval) && interval >= 0)
                head.intervalS = interval;
        }
        if (line.rfind(ResultsHeadStart(), 0) == 0) {
            head.end = at;
            return true;
        }
    }
    result.message = LineMessage(name, head.lines + 1,
                                 "the results' head line \"MEASUREMENT RESULTS; ChannelX [hex]; ...\"",
                                 text.substr(at, std::min<size_t>(60, text.size() - at)));
    return false;
}

// The line's reading placed in time: results by measure number, detections by their order.
thread_local int64_t t_intervalS = 0;
thread_local int64_t t_detections = 0;

LineKind ParseResultLine(std::string_view line, Reading &reading, std::string &expected)
{
    expected = "a result line such as \"Measure 0001:; 0x0801; 0.002; \" or \"Interrupt on Channel X detected!; "
               "0x0a00; 1.024;\", or the empty last line";
    if (Trim(line).empty())
        return LineKind::End;
    const std::vector<std::string_view> cells = Cells(line);
    if (MeasureLine(cells, reading)) {
        // In double: a file's interval can be any number, and the product must not overflow.
        reading.elapsedS = static_cast<double>(reading.measure) * static_cast<double>(t_intervalS > 0 ? t_intervalS : 1);
        return LineKind::Reading;
    }
    if (DetectionLine(cells, reading)) {
        reading.elapsedS = static_cast<double>(++t_detections);
        return LineKind::Reading;
    }
    return LineKind::Bad;
}

LineKind AfterEnd(std::string_view line, Reading &, std::string &expected)
{
    expected = "nothing after the empty line that ends the results";
    return Trim(line).empty() ? LineKind::Skip : LineKind::Bad;
}

} // namespace

void ReadResultsFile(const std::string &name, std::string_view text, bool dropUnfinished, ReadProgress &progress,
                     ReadResult &result)
{
    Head head;
    if (!ReadHead(name, text, head, result))
        return;
    result.timed = false;
    // The result lines end at the first empty line: parse up to there, then check the rest.
    size_t end = head.end;
    size_t lines = 0;
    while (end < text.size() && !(text[end] == '\n' || text.compare(end, 2, "\r\n") == 0)) {
        const size_t newline = FindLineEnd(text, end);
        if (newline == std::string_view::npos) {
            // The parser names an over-long or unfinished last line.
            end = text.size() - end <= MAX_LINE ? text.size() : end + MAX_LINE + 1;
            break;
        }
        end = newline + 1;
        ++lines;
    }
    t_intervalS = head.intervalS;
    t_detections = 0;
    progress.done += head.end;
    ParseLines(name, text.substr(0, end), head.end, head.lines + 1, ParseResultLine, dropUnfinished, false, progress,
               result);
    if (!result.ok || end >= text.size())
        return;
    ReadResult rest;
    ParseLines(name, text, end, head.lines + 1 + lines, AfterEnd, dropUnfinished, false, progress, rest);
    if (!rest.ok && !rest.cancelled) {
        result = rest;
        result.ok = false;
    }
}

} // namespace qtx::parse
