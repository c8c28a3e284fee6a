// What the run file parsers share: one line's verdict, the number fields of the formats, and
// the driver that parses lines on both cores. Internal to formats/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Reading.h"
#include "RunFileParse.h"

namespace qtx::parse {

enum class LineKind { Reading, Skip, End, Bad };

// One line of a format, parsed; `expected` says what was wanted when the line is Bad.
using LineParser = LineKind (*)(std::string_view line, Reading &reading, std::string &expected);

// Numbers as the program writes them ("%d", "%.3f", "0x%04x"), the whole field or nothing.
bool Integer(std::string_view text, int64_t &value);
bool Raw16(std::string_view text, uint16_t &value);     // decimal 0..65535
bool HexRaw16(std::string_view text, uint16_t &value);  // "0x0801"
bool Decimal(std::string_view text, double &value);     // "-0.001", "12.5", also "1e-3"
bool Capacitance(std::string_view text, double &pf);    // a Decimal a reading can have: |pF| <= MAX_ABS_PF
bool Milliseconds(std::string_view text, int64_t &ms);  // seconds "1.250" -> 1250
bool IsoUtc(std::string_view text, int64_t &utcMs);     // "2026-12-16T06:27:08.123Z"

// Spaces and tabs off both ends.
std::string_view Trim(std::string_view text);
// Line ends: "\r\n" or "\n" taken off.
std::string_view WithoutLineEnd(std::string_view line);

// Parses the lines of text[begin, end) (begin at a line start) with `parser` into the result's
// series, on two threads when the text is long and `parallel` (the parser keeps no state from
// line to line), adding the bytes it gets through to progress.done. `firstLine` is the number
// of the line at begin. An unfinished last line (no line end) is parsed too unless
// `dropUnfinished`.
void ParseLines(const std::string &name, std::string_view text, size_t begin, size_t firstLine, LineParser parser,
                bool dropUnfinished, bool parallel, ReadProgress &progress, ReadResult &result);

// "NAME, line N: expected WHAT, found "TEXT"" with TEXT shortened and made printable.
std::string LineMessage(const std::string &name, size_t line, const std::string &expected, std::string_view found);

// The line parsers of the formats.
LineKind TidyCsvLine(std::string_view line, Reading &reading, std::string &expected);
LineKind JsonLine(std::string_view line, Reading &reading, std::string &expected);

// The results file: its head up to the results' head line, then its result lines.
void ReadResultsFile(const std::string &name, std::string_view text, bool dropUnfinished, ReadProgress &progress,
                     ReadResult &result);

} // namespace qtx::parse
