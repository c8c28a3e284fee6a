#include "LineParse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>


#include "Capacitance.h"
#include "MappedFile.h"

namespace qtx::parse {

namespace {

bool Digits(std::string_view text, size_t at, size_t count, int &value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool LeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month)
{
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : DAYS[month - 1];
}

// The end of the line starting at `at`: the index after its '\n', or the text's end for an
// unfinished line; npos when no line end comes within MAX_LINE characters.
size_t LineEnd(std::string_view text, size_t at, size_t end)
{
    const size_t window = std::min(end - at, MAX_LINE + 1);
    const void *newline = std::memchr(text.data() + at, '\n', window);
    if (newline)
        return static_cast<size_t>(static_cast<const char *>(newline) - text.data()) + 1;
    return end - at <= MAX_LINE ? end : std::string_view::npos;
}

struct Part {
    size_t begin = 0;
    size_t end = 0;
    ReadingSeries readings;
    bool bad = false;
    bool cancelled = false;
    size_t badLine = 0; // lines from the part's start
    std::string expected;
    std::string_view found;
};

// Readings in text[begin, end) judged by the length of lines from its middle (times and
// numbers grow longer along a file), so the columns are allocated once and need no shrinking.
size_t EstimateLines(std::string_view text, size_t begin, size_t end)
{
    size_t at = begin + (end - begin) / 2;
    const void *start = std::memchr(text.data() + at, '\n', std::min(end - at, MAX_LINE + 1));
    if (!start)
        return 0;
    at = static_cast<size_t>(static_cast<const char *>(start) - text.data()) + 1;
    const size_t from = at;
    size_t lines = 0;
    while (lines < 256 && at < end) {
        const void *newline = std::memchr(text.data() + at, '\n', std::min(end - at, MAX_LINE + 1));
        if (!newline)
            break;
        at = static_cast<size_t>(static_cast<const char *>(newline) - text.data()) + 1;
        ++lines;
    }
    if (lines == 0)
        return 0;
    return static_cast<size_t>(static_cast<double>(end - begin) / (static_cast<double>(at - from) / lines) * 1.02) +
           16;
}

// The pages of a mapped file ahead of the parser, faulted in one call per window instead of one
// fault per page; only as far as the parser gets, so an over-long line is never read whole.
void PopulateAhead(std::string_view text, size_t at, size_t end, size_t &populated)
{
    const size_t WINDOW = 8u << 20;
    if (at + WINDOW / 2 < populated || populated >= end)
        return;
    const size_t from = std::max(at, populated);
    const size_t to = std::min(end, from + WINDOW);
    os::PrefetchMapped(text.data() + from, to - from);
    populated = to;
}

void ParsePart(std::string_view text, Part &part, LineParser parser, bool dropUnfinished, ReadProgress &progress)
{
    size_t populated = part.begin;
    size_t at = part.begin;
    size_t line = 0;
    size_t reported = at;
    Reading reading;
    for (; at < part.end; ++line) {
        const size_t next = LineEnd(text, at, part.end);
        const auto fail = [&](std::string expected, std::string_view found) {
            part.bad = true;
            part.badLine = line;
            part.expected = std::move(expected);
            part.found = found;
        };
        if (next == std::string_view::npos)
            return fail("a line of at most " + std::to_string(MAX_LINE) + " characters", text.substr(at, 40));
        const bool unfinished = text[next - 1] != '\n';
        if (unfinished && dropUnfinished)
            break;
        const std::string_view current = WithoutLineEnd(text.substr(at, next - at));
        std::string expected;
        const LineKind kind = parser(current, reading, expected);
        if (kind == LineKind::Bad)
            return fail(expected, current);
        if (kind == LineKind::Reading && !part.readings.Append(reading))
            return fail("times in order, none before the line above (and gaps under 49 days)", current);
        at = next;
        if ((line & 4095) == 0) {
            PopulateAhead(text, at, part.end, populated);
            progress.done += at - reported;
            reported = at;
            if (progress.cancel) {
                part.cancelled = true;
                return;
            }
        }
    }
    progress.done += at - reported;
}

} // namespace

bool Integer(std::string_view text, int64_t &value)
{
    // Up to nine plain digits (every measure number and raw value) without the general routine.
    if (!text.empty() && text.size() <= 9) {
        int64_t v = 0;
        unsigned notDigit = 0;
        for (char c : text) {
            notDigit |= static_cast<unsigned>(c - '0') > 9 ? 1u : 0u;
            v = v * 10 + (c - '0');
        }
        if (notDigit == 0) {
            value = v;
            return true;
        }
    }
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool Raw16(std::string_view text, uint16_t &value)
{
    int64_t v = 0;
    if (!Integer(text, v) || v < 0 || v > 0xFFFF)
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool HexRaw16(std::string_view text, uint16_t &value)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + 2, end, value, 16);
    return result.ec == std::errc() && result.ptr == end;
}

namespace {

// The common "%.3f" (up to 15 whole digits) as a whole number of thousandths; false for any
// other shape, which the general routes then read.
bool Thousandths(std::string_view text, int64_t &milli)
{
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    int64_t whole = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 15; ++i, ++digits)
        whole = whole * 10 + (text[i] - '0');
    int fraction = 0;
    if (digits == 0 || i + 4 != text.size() || text[i] != '.' || !Digits(text, i + 1, 3, fraction))
        return false;
    milli = whole * 1000 + fraction;
    if (text[0] == '-')
        milli = -milli;
    return true;
}

} // namespace

bool Decimal(std::string_view text, double &value)
{
    // The common "%.3f" fast and exact: thousandths, divided once.
    int64_t milli = 0;
    if (Thousandths(text, milli)) {
        value = static_cast<double>(milli) / 1000.0;
        return true;
    }
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool Capacitance(std::string_view text, double &pf)
{
    return Decimal(text, pf) && std::fabs(pf) <= MAX_ABS_PF;
}

bool Milliseconds(std::string_view text, int64_t &ms)
{
    // "%.3f" below 2^50 thousandths: what rounding its seconds times 1000 gives, without doing so
    // (the two roundings on the way err by far less than half a millisecond there).
    constexpr int64_t EXACT = int64_t{1} << 50;
    if (Thousandths(text, ms) && ms < EXACT && ms > -EXACT)
        return true;
    double seconds = 0.0;
    if (!Decimal(text, seconds) || std::fabs(seconds) > 9e12)
        return false;
    ms = std::llround(seconds * 1000.0);
    return true;
}

bool IsoUtc(std::string_view text, int64_t &utcMs)
{
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return false;
    // The date and hour change seldom along a file: those of the last valid time read on this
    // thread are taken again when the text agrees, which saves most of the work of every row.
    constexpr size_t HEAD = 13; // "2026-12-16T06"
    thread_local char lastHead[HEAD] = {};
    thread_local int64_t lastHeadMs = 0;
    int64_t headMs = lastHeadMs;
    if (std::memcmp(text.data(), lastHead, HEAD) != 0) {
        int year = 0, month = 0, day = 0, hour = 0;
        if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
            !Digits(text, 11, 2, hour) || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
            hour > 23)
            return false;
        headMs = (DaysFromCivil(year, month, day) * 24 + hour) * 3600000;
        std::memcpy(lastHead, text.data(), HEAD);
        lastHeadMs = headMs;
    }
    int minute = 0, second = 0, milli = 0;
    if (!Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second) || !Digits(text, 20, 3, milli) || minute > 59 ||
        second > 60)
        return false;
    utcMs = headMs + minute * 60000 + second * 1000 + milli;
    return true;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string LineMessage(const std::string &name, size_t line, const std::string &expected, std::string_view found)
{
    std::string shown;
    for (char c : found.substr(0, 60))
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    if (found.size() > 60)
        shown += "...";
    return name + ", line " + std::to_string(line) + ": expected " + expected + ", found \"" + shown + "\"";
}

void ParseLines(const std::string &name, std::string_view text, size_t begin, size_t firstLine, LineParser parser,
                bool dropUnfinished, bool parallel, ReadProgress &progress, ReadResult &result)
{
    // Two parts split at a line start when the text is long enough to pay for a thread.
    std::vector<Part> parts(parallel && text.size() - begin > (4u << 20) ? 2 : 1);
    parts[0].begin = begin;
    parts.back().end = text.size();
    if (parts.size() == 2) {
        // Within one line's length of the middle; without a line end there, the first part's
        // own check refuses the over-long line.
        const size_t middle = begin + (text.size() - begin) / 2;
        const void *newline = std::memchr(text.data() + middle, '\n', std::min(MAX_LINE + 1, text.size() - middle));
        const size_t split = newline ? static_cast<size_t>(static_cast<const char *>(newline) - text.data()) + 1
                                     : text.size();
        parts[0].end = split;
        parts[1].begin = split;
    }
    // The first part becomes the series: room for all of it at once.
    parts[0].readings.Reserve(EstimateLines(text, begin, text.size()));
    parts[0].readings.DeferSummaries();
    if (parts.size() == 2) {
        parts[1].readings.Reserve(EstimateLines(text, parts[1].begin, text.size()));
        parts[1].readings.DeferSummaries();
    }
    std::thread second;
    if (parts.size() == 2)
        second = std::thread([&] { ParsePart(text, parts[1], parser, dropUnfinished, progress); });
    ParsePart(text, parts[0], parser, parts.size() == 2 ? false : dropUnfinished, progress);
    if (second.joinable())
        second.join();

    size_t lineOfPart = firstLine;
    for (size_t p = 0; p < parts.size(); ++p) {
        const Part &part = parts[p];
        if (part.cancelled || progress.cancel) {
            result.cancelled = true;
            return;
        }
        // Lines are counted only to name a bad one.
        if (part.bad) {
            result.message = LineMessage(name, lineOfPart + part.badLine, part.expected, part.found);
            return;
        }
        if (p + 1 < parts.size() && parts[p + 1].bad)
            lineOfPart += static_cast<size_t>(std::count(text.begin() + part.begin, text.begin() + part.end, '\n'));
    }
    auto series = std::make_shared<RunSeries>();
    series->readings = std::move(parts[0].readings);
    if (parts.size() == 2 && series->readings.AppendAll(parts[1].readings) != parts[1].readings.Size()) {
        const size_t line = firstLine + static_cast<size_t>(std::count(text.begin() + begin,
                                                                        text.begin() + parts[1].begin, '\n'));
        result.message = LineMessage(name, line, "times in order, none before the line above", "");
        return;
    }
    series->readings.BuildSummaries();
    series->readings.ShrinkToFit();
    result.series = std::move(series);
    result.ok = true;
}

} // namespace qtx::parse
