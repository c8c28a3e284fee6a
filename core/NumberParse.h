// Reading numbers from the text fields and the range-violation texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qtx {

// strtol with base 0 (blanks skipped, sign, 0x hex, leading 0 octal), stopping at the first
// character that does not fit; no digits gives 0; values beyond 32 bits saturate to
// INT32_MIN / INT32_MAX.
int32_t ParseIntText(const std::string &text);

// strtod in the "C" locale whatever the process locale is ("1,5" gives 1.0); no number gives 0.
double ParseDoubleText(const std::string &text);

// The strict forms, for numbers typed where nothing can be corrected afterwards (the headless
// logger's command line): the whole text is one number or it is refused, never read in part.
enum class WholeParse { Ok, NotANumber, OutOfRange };
// A decimal integer: an optional sign and digits (leading zeros are decimal, not octal); with
// `hexAllowed` also 0x followed by hex digits. OutOfRange beyond 64 bits.
WholeParse ParseWholeInteger(std::string_view text, int64_t &value, bool hexAllowed = false);
// A decimal number: an optional sign, digits with an optional point, an optional exponent
// (e-1, E+2); no hex, inf or nan. OutOfRange beyond what a double holds.
WholeParse ParseWholeDecimal(std::string_view text, double &value);

// Bounds inclusive, signed comparison.
bool IntInRange(int32_t value, int minimum, int maximum);
// Bounds inclusive. NaN (text "nan") counts as out of range.
bool DoubleInRange(double value, double minimum, double maximum);

// "Violation: %s must be between %i and %i!"
std::string IntRangeViolation(const std::string &name, int minimum, int maximum);
// "Violation: %s must be between %.3f and %.3f %s!"
std::string DoubleRangeViolation(const std::string &name, double minimum, double maximum,
                                 const std::string &unit);

} // namespace qtx
