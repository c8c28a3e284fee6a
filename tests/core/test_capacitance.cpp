/*
 * Checks with tables of cases that raw readings turn into the right picofarad texts, and that
 * picofarad limits turn into raw values and back into text.
 */
#include <gtest/gtest.h>

#include "Capacitance.h"
#include "NumberParse.h"
#include "TextFormat.h"

namespace {

using namespace qtx;

TEST(Capacitance, RawToPicofarads)
{
    struct Case {
        uint16_t raw;
        const char *singleEnded;
        const char *differential;
    };
    // One raw step is 0.002 pF single-ended and 0.001 pF differential. 0xFFFF is 63487 steps above
    // the zero point 0x0800, hence 126.974 and 63.487.
    const Case cases[] = {
        {0x0800, "0.000", "0.000"},   {0x0801, "0.002", "0.001"},
        {0x0000, "-4.096", "-2.048"}, {0x0FFF, "4.094", "2.047"},
        {0x07FF, "-0.002", "-0.001"}, {0xFFFF, "126.974", "63.487"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(FormatPf(RawToCapacitance(c.raw, RAW_ZERO, false)), c.singleEnded);
        EXPECT_EQ(FormatPf(RawToCapacitance(c.raw, RAW_ZERO, true)), c.differential);
    }
    EXPECT_DOUBLE_EQ(RawToCapacitance(0, RAW_ZERO, false), -4.096);
}

TEST(Capacitance, LimitsQuantiseTowardZero)
{
    struct Case {
        double pf;
        bool singleEnded;
        int32_t raw;
        const char *shown;
    };
    // 1.2345 pF differential is 1234.5 steps, cut to 1234, so the raw limit is 2048 + 1234 = 3282.
    // -0.003 pF single-ended is -1.5 steps, cut to -1, which gives 2047.
    const Case cases[] = {
        {1.5, true, 2798, "1.500"},     {-0.003, true, 2047, "-0.002"},
        {0.0019, true, 2048, "0.000"},  {1.2345, false, 3282, "1.234"},
        {-4.0, true, 48, "-4.000"},     {4.0, true, 4048, "4.000"},
        {-1.0, true, 1548, "-1.000"},   {1.0, true, 2548, "1.000"},
        {-4.0, false, -1952, "-4.000"}, {0.5, true, 2298, "0.500"},
        {0.0, false, 2048, "0.000"},    {-0.0, true, 2048, "0.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pf);
        const int32_t raw = LimitToRaw(c.pf, c.singleEnded);
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(RawLimitText(raw, c.singleEnded), c.shown);
    }
    // A limit the checks let through never reaches here as NaN, but it must not misbehave.
    EXPECT_EQ(LimitToRaw(ParseDoubleText("nan"), true), 2048);
}

} // namespace
