/*
 * Gives the field parsers of LineParse.h single texts, good and bad. Each parser returns whether
 * it takes the whole text and stores the value through its second argument. Good values are
 * compared with the C library's conversion or a written number; for bad texts just the refusal is
 * checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "LineParse.h"

namespace {

using namespace qtx::parse;

// The short cuts for "%.3f" must give what the general reading gives: seconds rounded to the
// millisecond, and the nearest double to the decimal.
TEST(LineParse, NumberFieldsAgreeWithTheGeneralReading)
{
    // The last two are 2^50 - 1 and -(2^50 + 1) in thousandths, close to that power from both
    // sides. Others lack digits on one side of the point or use an exponent.
    const std::vector<std::string> good = {
        "0.000", "-0.000", "1.250", "0.588", "-0.480", "12.5", "1e-3", ".250", "1.", "6047999.412", "7.0005", "9",
        "123456789012.345", "999999999999.999", "1125899906842.623", "-1125899906842.625"};
    for (const std::string &text : good) {
        const double expected = std::strtod(text.c_str(), nullptr);
        double value = 0.0;
        ASSERT_TRUE(Decimal(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
        int64_t ms = 0;
        ASSERT_TRUE(Milliseconds(text, ms)) << text;
        EXPECT_EQ(ms, std::llround(expected * 1000.0)) << text;
    }
    // strtod alone would take "inf" and read 1.25 from "1.25a"; both parsers must refuse them.
    for (const char *text : {"", "-", "1.25a", "1..250", "1,250", "--1.250", "inf", "1.2.3"}) {
        double value = 0.0;
        int64_t ms = 0;
        EXPECT_FALSE(Decimal(text, value)) << text;
        EXPECT_FALSE(Milliseconds(text, ms)) << text;
    }
}

TEST(LineParse, WholeNumbers)
{
    struct Case {
        const char *text;
        bool ok;
        int64_t value;
    };
    for (const Case &c : std::vector<Case>{{"0", true, 0},
                                           {"2049", true, 2049},
                                           {"000000123", true, 123},
                                           {"123456789", true, 123456789},
                                           {"12345678901", true, 12345678901},
                                           {"-5", true, -5},
                                           {"", false, 0},
                                           {"12a", false, 0},
                                           {"1/", false, 0},
                                           {"+1", false, 0},
                                           {" 1", false, 0},
                                           {"1.0", false, 0}}) {
        // No good case expects -1, so a success that stored nothing would show.
        int64_t value = -1;
        EXPECT_EQ(Integer(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // A plain cast would turn 65536 into 0 and -1 into 65535.
    uint16_t raw = 0;
    EXPECT_TRUE(Raw16("65535", raw));
    EXPECT_EQ(raw, 65535);
    EXPECT_FALSE(Raw16("65536", raw));
    EXPECT_FALSE(Raw16("-1", raw));
}

TEST(LineParse, IsoUtcTimes)
{
    int64_t ms = 0;
    ASSERT_TRUE(IsoUtc("1970-01-01T00:00:00.000Z", ms));
    EXPECT_EQ(ms, 0);
    ASSERT_TRUE(IsoUtc("2026-12-16T06:27:08.123Z", ms));
    // 20803 days of 86400 s plus 23228 s make 1797402428 s; then come the 123 ms.
    EXPECT_EQ(ms, 1797402428123);
    ASSERT_TRUE(IsoUtc("2024-02-29T23:59:60.999Z", ms)); // a leap day and a leap second
    // Second 60 runs on into the next day: the same number as 2024-03-01T00:00:00.999Z.
    EXPECT_EQ(ms, 1709251200999);
    // Each text breaks the accepted form in one place; 60 seconds passed above, 61 must not.
    for (const char *bad : {"2026-12-16T06:27:08.123", "2026-12-16 06:27:08.123Z", "2026-13-16T06:27:08.123Z",
                            "2026-12-00T06:27:08.123Z", "2026-12-16T24:27:08.123Z", "2026-12-16T06:60:08.123Z",
                            "2026-12-16T06:27:61.123Z", "2026-12-16T06:27:08.1a3Z", "2O26-12-16T06:27:08.123Z",
                            "2026-12-16T06:27:08.123Z "})
        EXPECT_FALSE(IsoUtc(bad, ms)) << bad;
}

} // namespace
