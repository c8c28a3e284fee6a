// The tidy CSV and JSON lines of TidyFormats.h, read back a line at a time.
#include <array>
#include <cstdint>
#include <cstring>

#include "LineParse.h"

namespace qtx::parse {

namespace {

const char *const CSV_ROW = "a row time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf such as "
                            "\"2026-12-16T06:27:08.123Z,1.250,1,2049,0.002,,\"";

// The seven fields common to both formats; y empty (CSV) or null (JSON) without channel Y.
bool FillReading(const std::array<std::string_view, 7> &f, bool yAbsent, Reading &reading, std::string &expected)
{
    int64_t ms = 0;
    int64_t measure = 0;
    if (!IsoUtc(f[0], reading.utcMs))
        return expected = "time as 2026-12-16T06:27:08.123Z", false;
    if (!Milliseconds(f[1], ms) || ms < 0)
        return expected = "elapsed_s, seconds since Start such as 1.250", false;
    if (!Integer(f[2], measure) || measure < 0 || measure > INT32_MAX)
        return expected = "measure, a whole number from 0", false;
    if (!Raw16(f[3], reading.rawX))
        return expected = "x_raw, a whole number from 0 to 65535", false;
    if (!Capacitance(f[4], reading.pfX))
        return expected = "x_pf, a capacitance in pF such as 0.002 (at most 131.07 either way)", false;
    reading.elapsedS = static_cast<double>(ms) / 1000.0;
    reading.measure = static_cast<int32_t>(measure);
    reading.kind = measure > 0 ? Reading::Kind::Result : Reading::Kind::Watch;
    reading.hit = InterruptHit::None;
    reading.hasY = !yAbsent;
    if (yAbsent) {
        reading.rawY = 0;
        reading.pfY = 0.0;
        return true;
    }
    if (!Raw16(f[5], reading.rawY))
        return expected = "y_raw, a whole number from 0 to 65535 or nothing", false;
    if (!Capacitance(f[6], reading.pfY))
        return expected = "y_pf, a capacitance in pF such as -0.001 (at most 131.07 either way) or nothing", false;
    return true;
}

// JSON's white space between tokens, which other tools' writers put after ':' and ','.
void SkipSpace(std::string_view line, size_t &at)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
}

// A JSON string value without escapes (the program writes none) or a bare value up to , or }.
bool JsonValue(std::string_view line, size_t &at, std::string_view &value, bool &isString)
{
    SkipSpace(line, at);
    isString = at < line.size() && line[at] == '"';
    if (isString) {
        const size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos || line.substr(at + 1, close - at - 1).find('\\') != std::string_view::npos)
            return false;
        value = line.substr(at + 1, close - at - 1);
        at = close + 1;
        SkipSpace(line, at);
        return true;
    }
    const size_t end = line.find_first_of(",}", at);
    if (end == std::string_view::npos)
        return false;
    value = Trim(line.substr(at, end - at));
    at = end;
    return !value.empty();
}

} // namespace

namespace {

// A row split at its commas into `fields`: how many there are, or fields.size() + 1 for more.
size_t SplitRow(std::string_view line, std::array<std::string_view, 7> &fields)
{
    size_t count = 0;
    size_t start = 0;
    const auto take = [&](size_t end) {
        if (count == fields.size()) {
            count = fields.size() + 1;
            return false;
        }
        fields[count++] = line.substr(start, end - start);
        start = end + 1;
        return true;
    };
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight characters a word: a byte equal to ',' becomes 0, and the exact zero-byte test
    // (no carry between bytes) marks its top bit; a loop per character costs several times more.
    const uint64_t COMMAS = 0x2C2C2C2C2C2C2C2Cull;
    const uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    for (; i + 8 <= line.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, line.data() + i, 8);
        const uint64_t x = word ^ COMMAS;
        uint64_t zeros = ~(((x & LOW7) + LOW7) | x | LOW7);
        for (; zeros != 0; zeros &= zeros - 1)
            if (!take(i + static_cast<size_t>(__builtin_ctzll(zeros)) / 8))
                return count;
    }
#endif
    for (; i < line.size(); ++i)
        if (line[i] == ',' && !take(i))
            return count;
    take(line.size());
    return count;
}

} // namespace

LineKind TidyCsvLine(std::string_view line, Reading &reading, std::string &expected)
{
    std::array<std::string_view, 7> fields;
    if (SplitRow(line, fields) != fields.size()) {
        expected = CSV_ROW;
        return LineKind::Bad;
    }
    const bool yAbsent = fields[5].empty() && fields[6].empty();
    if (!FillReading(fields, yAbsent, reading, expected))
        return LineKind::Bad;
    return LineKind::Reading;
}

LineKind JsonLine(std::string_view line, Reading &reading, std::string &expected)
{
    static const char *const KEYS[7] = {"time", "elapsed_s", "measure", "x_raw", "x_pf", "y_raw", "y_pf"};
    expected = "a JSON object {\"time\":\"...\",\"elapsed_s\":...,\"measure\":...,\"x_raw\":...,\"x_pf\":...,"
               "\"y_raw\":...,\"y_pf\":...} or the summary line";
    line = Trim(line);
    if (line.size() < 2 || line.front() != '{' || line.back() != '}')
        return LineKind::Bad;
    std::array<std::string_view, 7> fields;
    unsigned seen = 0;
    bool yNull = false;
    size_t at = 1;
    SkipSpace(line, at);
    while (at < line.size() - 1) {
        std::string_view key;
        std::string_view value;
        bool quoted = false;
        if (!JsonValue(line, at, key, quoted) || !quoted || at >= line.size() || line[at] != ':')
            return LineKind::Bad;
        // The run's summary closes the file; its object is not looked into.
        if (seen == 0 && key == "summary")
            return LineKind::Skip;
        ++at;
        if (!JsonValue(line, at, value, quoted))
            return LineKind::Bad;
        size_t k = 0;
        while (k < 7 && key != KEYS[k])
            ++k;
        if (k == 7 || (seen & (1u << k)) != 0 || quoted != (k == 0))
            return LineKind::Bad;
        seen |= 1u << k;
        yNull = yNull || (k >= 5 && value == "null");
        fields[k] = value;
        if (line[at] == ',') {
            ++at;
            SkipSpace(line, at);
        } else if (at != line.size() - 1) {
            return LineKind::Bad;
        }
    }
    if (seen != 0x7Fu)
        return LineKind::Bad;
    if (yNull && !(fields[5] == "null" && fields[6] == "null")) {
        expected = "y_raw and y_pf both null or both numbers";
        return LineKind::Bad;
    }
    return FillReading(fields, yNull, reading, expected) ? LineKind::Reading : LineKind::Bad;
}

} // namespace qtx::parse
