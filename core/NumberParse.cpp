/*
 * Turns text into numbers and words the messages for values outside their range. ParseIntText and
 * ParseDoubleText hand the text to the C-locale helpers and return a bare value, with no sign of
 * failure. ParseWholeInteger and ParseWholeDecimal are strict: the entire text must be the number,
 * blanks included in what is refused, and the outcome tells malformed text from a number too large
 * to hold.
 */
#include "NumberParse.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "Os.h"
#include "TextFormat.h"

namespace qtx {

int32_t ParseIntText(const std::string &text)
{
    const long value = os::ParseLongInCLocale(text.c_str(), 0);
    // long is 64 bits here; the fields hold 32-bit values and saturate like a 32-bit strtol.
    if (value > std::numeric_limits<int32_t>::max()) {
        // 3000000000 therefore becomes 2147483647 instead of wrapping to a negative number.
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

double ParseDoubleText(const std::string &text)
{
    return os::ParseDoubleInCLocale(text.c_str());
}

namespace {

// Unlike std::isdigit, this takes a negative char without undefined behaviour.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of decimal digits at `at`.
size_t DigitsAt(std::string_view text, size_t at)
{
    size_t end = at;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return end - at;
}

} // namespace

WholeParse ParseWholeInteger(std::string_view text, int64_t &value, bool hexAllowed)
{
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        at = 1;
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays decimal, stops at the x and
    // is refused.
    if (hexAllowed && text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // from_chars takes no sign of its own here: a second one ("--5") or "0x-5" is refused.
    if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at])))
        return WholeParse::NotANumber;
    // Parsed unsigned, because the magnitude of the lowest int64_t, 2^63, does not fit the signed
    // type.
    uint64_t magnitude = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + at, end, magnitude, base);
    // Leftover characters are tested before overflow, so an overlong number with a letter after it
    // is NotANumber, not OutOfRange.
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return WholeParse::NotANumber;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (error == std::errc::result_out_of_range || magnitude > limit)
        return WholeParse::OutOfRange;
    // Negating in unsigned arithmetic avoids signed overflow at -2^63. This is the only write to
    // value, so a refused text leaves it as it was.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return WholeParse::Ok;
}

// Checks the shape by hand before converting, since from_chars would also accept "inf" and "nan".
WholeParse ParseWholeDecimal(std::string_view text, double &value)
{
    size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    const size_t whole = DigitsAt(text, at);
    at += whole;
    size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = DigitsAt(text, at + 1);
        at += 1 + fraction;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    // Past this test the text cannot be empty, which reading text[0] below relies on.
    if (whole + fraction == 0)
        return WholeParse::NotANumber;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+'))
            ++exponent;
        const size_t digits = DigitsAt(text, exponent);
        if (digits == 0)
            return WholeParse::NotANumber;
        at = exponent + digits;
    }
    if (at != text.size())
        return WholeParse::NotANumber;
    // from_chars reads no leading '+' and ignores the process locale.
    const size_t from = text[0] == '+' ? 1 : 0;
    const auto [stop, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return WholeParse::OutOfRange;
    return error == std::errc() && stop == text.data() + text.size() ? WholeParse::Ok : WholeParse::NotANumber;
}

bool IntInRange(int32_t value, int minimum, int maximum)
{
    return value >= minimum && value <= maximum;
}

bool DoubleInRange(double value, double minimum, double maximum)
{
    // Written so that NaN fails both tests and is refused.
    return value >= minimum && value <= maximum;
}

std::string IntRangeViolation(const std::string &name, int minimum, int maximum)
{
    return FormatText("Violation: %s must be between %i and %i!", name.c_str(), minimum, maximum);
}

std::string DoubleRangeViolation(const std::string &name, double minimum, double maximum,
                                 const std::string &unit)
{
    return FormatText("Violation: %s must be between %.3f and %.3f %s!", name.c_str(), minimum,
                      maximum, unit.c_str());
}

} // namespace qtx
