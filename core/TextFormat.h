// printf-style text building that always uses "." as decimal point, whatever the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <locale.h>

namespace qtx {

// vsnprintf under the "C" locale; the result has any length.
std::string FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Register words in the Setup and Info fields: "%#.4x" (2048 gives 0x0800, 0 gives 0000).
std::string FormatRegister16(uint16_t value);
// Raw results in the log and CSV texts: "0x%04x".
std::string FormatRaw(uint16_t value);
// Capacitances: "%.3f".
std::string FormatPf(double value);
// Measure numbers: "%04d".
std::string FormatMeasureNumber(int32_t value);
// Durations as a clock: "%02lld:%02lld:%02lld" hours, minutes, whole seconds (negative as 0).
std::string FormatDuration(int64_t ms);
// Text as valid UTF-8 for showing: a file name is bytes, and a byte that is no part of a valid
// sequence is shown as U+FFFD (the file is still opened by its real bytes).
std::string ShowableUtf8(std::string_view bytes);

} // namespace qtx
