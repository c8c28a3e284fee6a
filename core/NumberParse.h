// Reading numbers from the text fields and the range-violation texts.
#pragma once

#include <cstdint>
#include <string>

namespace qtx {

// strtol with base 0 (blanks skipped, sign, 0x hex, leading 0 octal), stopping at the first
// character that does not fit; no digits gives 0; values beyond 32 bits saturate to
// INT32_MIN / INT32_MAX.
int32_t ParseIntText(const std::string &text);

// strtod in the "C" locale whatever the process locale is ("1,5" gives 1.0); no number gives 0.
double ParseDoubleText(const std::string &text);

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
