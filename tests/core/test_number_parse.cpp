/*
 * Checks that text is parsed and formatted the same way whatever locale the process runs in, and
 * that range checks accept their bounds and word their messages exactly. Two case tables feed a
 * shared routine, which compares each parse with a fixed expectation and with what the C library
 * gave. Those library results must be gathered in the "C" locale before the switch to German,
 * because strtod follows the process locale. The later tests cover long messages and integer and
 * decimal limits.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "NumberParse.h"
#include "TextFormat.h"
#include "ValueChecks.h"

namespace {

using namespace qtx;

struct IntCase {
    const char *text;
    int32_t expected;
};

struct DoubleCase {
    const char *text;
    double expected;
};

// The prefix selects the base: 0x means hexadecimal, a leading 0 octal, otherwise decimal. Parsing
// stops at the first character that does not fit, so "0800" yields 0 and "12abc" yields 12, and a
// text without digits gives 0. Values outside 32 bits saturate, so 4294967296 must not wrap round
// to 0.
const std::vector<IntCase> INT_CASES = {
    {"0x0800", 2048},     {"2048", 2048},  {"0800", 0},   // 8 is no octal digit
    {"010", 8},           {"12abc", 12},   {"abc", 0},    {"", 0},
    {" 42", 42},          {"-7", -7},      {"+0X1f", 31}, {"1,5", 1},
    {"2147483647", 2147483647},            {"2147483648", std::numeric_limits<int32_t>::max()},
    {"4294967296", std::numeric_limits<int32_t>::max()},
    {"-2147483649", std::numeric_limits<int32_t>::min()},
    {"99999999999999999999999", std::numeric_limits<int32_t>::max()},
};

// A comma ends the number even under a German locale, so "1,5" is 1.0 and not 1.5.
const std::vector<DoubleCase> DOUBLE_CASES = {
    {"1,5", 1.0},  {"-0.1", -0.1}, {" 42", 42.0},     {"11.34", 11.34}, {"abc", 0.0},
    {"", 0.0},     {"1e3", 1000.0}, {"1.2345x", 1.2345}, {".5", 0.5},    {"-4", -4.0},
};

// What the C library gives in the "C" locale, with the 32-bit saturation of the fields.
int32_t ReferenceInt(const char *text)
{
    // Base 0 makes strtol pick the base from the prefix. A long may be wider than 32 bits, so the
    // two comparisons clamp before the cast; where it has 32 bits, strtol has already saturated.
    const long value = std::strtol(text, nullptr, 0);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Entry i of each vector belongs to entry i of INT_CASES or DOUBLE_CASES, so both must be filled
// in table order.
struct Reference {
    std::vector<int32_t> ints;
    std::vector<double> doubles;
};

// Taken while the process is in the "C" locale.
Reference CLocaleReference()
{
    // This changes the locale of the whole process and does not put the earlier one back.
    std::setlocale(LC_ALL, "C");
    Reference reference;
    for (const IntCase &c : INT_CASES) reference.ints.push_back(ReferenceInt(c.text));
    for (const DoubleCase &c : DOUBLE_CASES) reference.doubles.push_back(std::strtod(c.text, nullptr));
    return reference;
}

void ExpectParsing(const Reference &reference)
{
    for (size_t i = 0; i < INT_CASES.size(); ++i) {
        SCOPED_TRACE(INT_CASES[i].text);
        EXPECT_EQ(ParseIntText(INT_CASES[i].text), INT_CASES[i].expected);
        EXPECT_EQ(ParseIntText(INT_CASES[i].text), reference.ints[i]);
    }
    for (size_t i = 0; i < DOUBLE_CASES.size(); ++i) {
        SCOPED_TRACE(DOUBLE_CASES[i].text);
        EXPECT_EQ(ParseDoubleText(DOUBLE_CASES[i].text), DOUBLE_CASES[i].expected);
        EXPECT_EQ(ParseDoubleText(DOUBLE_CASES[i].text), reference.doubles[i]);
    }
}

void ExpectFormatting()
{
    // Zero is shown without the 0x prefix here, while FormatRaw below keeps the prefix for zero.
    EXPECT_EQ(FormatRegister16(0), "0000");
    EXPECT_EQ(FormatRegister16(2048), "0x0800");
    EXPECT_EQ(FormatRegister16(0x0ABC), "0x0abc");
    EXPECT_EQ(FormatRegister16(0xFFFF), "0xffff");
    EXPECT_EQ(FormatRaw(0), "0x0000");
    EXPECT_EQ(FormatRaw(2048), "0x0800");
    EXPECT_EQ(FormatRaw(2794), "0x0aea");
    EXPECT_EQ(FormatPf(0.9), "0.900");
    EXPECT_EQ(FormatPf(-0.002), "-0.002");
    EXPECT_EQ(FormatPf(11.34), "11.340");
    // Four digits are a minimum width: a larger number grows instead of being cut.
    EXPECT_EQ(FormatMeasureNumber(7), "0007");
    EXPECT_EQ(FormatMeasureNumber(12345), "12345");
    EXPECT_EQ(DoubleRangeViolation("Positive Capacitance Channel X", 0.0, 11.34, "pF"),
              "Violation: Positive Capacitance Channel X must be between 0.000 and 11.340 pF!");
}

TEST(NumberParse, ReadsAsTheCLibraryInTheCLocale)
{
    const Reference reference = CLocaleReference();
    ExpectParsing(reference);
    ExpectFormatting();
}

TEST(NumberParse, GermanProcessLocaleChangesNothing)
{
    const Reference reference = CLocaleReference();
    std::string why;
    // The German locale may not be available; the skip returns from the test, so the comma checks
    // below do not run without it.
    if (!qtxtest::EnterGermanLocale(why)) {
        GTEST_SKIP() << why;
    }
    ExpectParsing(reference);
    ExpectFormatting();
    // The formatting switches only briefly: the process keeps its own decimal comma.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    EXPECT_STREQ(text, "0,5");
    // The checks above are EXPECTs, which carry on after a failure, so this call is still reached
    // and later tests do not inherit the decimal comma.
    qtxtest::LeaveGermanLocale();
}

TEST(NumberParse, LongTextsAreFormattedWhole)
{
    // 300 characters make a message that a small fixed buffer would cut short.
    const std::string name(300, 'n');
    EXPECT_EQ(IntRangeViolation(name, 1, 15), "Violation: " + name + " must be between 1 and 15!");
}

TEST(ValueChecks, BoundsAreInclusiveAndMessagesExact)
{
    struct Case {
        IntCheck check;
        int32_t value;
        bool passes;
    };
    // Ranges are probed at an edge or just past it, for example 599 and 600, 1000 and 1001. The
    // int32_t minimum checks that a far negative value is not wrapped into the range.
    const Case cases[] = {
        {CHECK_NUM_MEASUREMENTS, 0, false}, {CHECK_NUM_MEASUREMENTS, 1, true},
        {CHECK_NUM_MEASUREMENTS, 4095, true}, {CHECK_NUM_MEASUREMENTS, 4096, false},
        {CHECK_AVERAGE, 15, true},          {CHECK_AVERAGE, 16, false},
        {CHECK_MEASURE_INTERVAL, 256, false}, {CHECK_STARTUP_TIME, -1, false},
        {CHECK_INTERRUPT_TIME, 599, false}, {CHECK_INTERRUPT_TIME, 600, true},
        {CHECK_INTERRUPT_TIME, 1000, true}, {CHECK_INTERRUPT_TIME, 1001, false},
        {CHECK_CALIB_X, 4096, false},       {CHECK_CALIB_Y, 0, true},
        {CHECK_CALIB_X, std::numeric_limits<int32_t>::min(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.check.name) + " " + std::to_string(c.value));
        EXPECT_EQ(Passes(c.check, c.value), c.passes);
    }
    EXPECT_EQ(ViolationText(CHECK_CALIB_X), "Violation: CalibX must be between 0 and 4095!");
    EXPECT_EQ(ViolationText(CHECK_NUM_MEASUREMENTS),
              "Violation: Number of Measurements must be between 1 and 4095!");
    EXPECT_EQ(ViolationText(CHECK_MEASURE_INTERVAL),
              "Violation: Time Intervall must be between 0 and 255!");
}

TEST(ValueChecks, DecimalChecks)
{
    EXPECT_TRUE(Passes(CHECK_POS_CAP_X, 0.0));
    EXPECT_TRUE(Passes(CHECK_POS_CAP_X, ParseDoubleText("11.34")));
    EXPECT_FALSE(Passes(CHECK_POS_CAP_X, ParseDoubleText("11.35")));
    EXPECT_FALSE(Passes(CHECK_NEG_CAP_Y, ParseDoubleText("-0.1")));
    // NaN compares false with both bounds, so a check written as "reject when below or above"
    // would let it through; it has to fail.
    EXPECT_FALSE(Passes(CHECK_POS_CAP_Y, ParseDoubleText("nan")));
    EXPECT_FALSE(Passes(CHECK_NEG_CAP_X, ParseDoubleText("inf")));
    EXPECT_EQ(ViolationText(CHECK_POS_CAP_X),
              "Violation: Positive Capacitance Channel X must be between 0.000 and 11.340 pF!");

    // The channel X limit range depends on channel Y.
    EXPECT_FALSE(Passes(LowLimitXCheck(false), 2.5));
    // 2.5 pF lies outside the -2 to 2 pF range used with false, but passes with true.
    EXPECT_TRUE(Passes(LowLimitXCheck(true), 2.5));
    EXPECT_TRUE(Passes(HighLimitXCheck(false), -2.0));
    EXPECT_FALSE(Passes(HighLimitXCheck(false), -2.001));
    EXPECT_EQ(ViolationText(HighLimitXCheck(false)),
              "Violation: X High Limits must be between -2.000 and 2.000 pF!");
    EXPECT_EQ(ViolationText(CHECK_LOW_LIMIT_Y),
              "Violation: Y Low Limits must be between -4.000 and 4.000 pF!");
}

} // namespace
