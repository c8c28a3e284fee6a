/*
 * Checks how measurement commands are chosen and how their eight-byte reports are packed and read
 * back. Config and timing values are first packed into 16-bit words, then a builder lays them
 * behind the command, high byte first, and the measurement number is written separately into bytes
 * 6 and 7. That split lets one normal report serve a whole series with just its last word
 * changing.
 */
#include <gtest/gtest.h>

#include <array>

#include "Capacitance.h"
#include "MeasureReports.h"

namespace {

using namespace qtx;
using Bytes = std::array<uint8_t, REPORT_SIZE>;

TEST(MeasureReports, CommandChoice)
{
    EXPECT_EQ(MeasureCommand(false, false), MEASURE_NORMAL_X);
    EXPECT_EQ(MeasureCommand(false, true), MEASURE_NORMAL_XY);
    EXPECT_EQ(MeasureCommand(true, false), MEASURE_INTERRUPT_X);
    EXPECT_EQ(MeasureCommand(true, true), MEASURE_INTERRUPT_XY);
    EXPECT_FALSE(HasChannelY(MEASURE_NORMAL_X));
    EXPECT_TRUE(HasChannelY(MEASURE_NORMAL_XY));
    EXPECT_FALSE(HasChannelY(MEASURE_INTERRUPT_X));
    EXPECT_TRUE(HasChannelY(MEASURE_INTERRUPT_XY));
    EXPECT_TRUE(IsInterruptCommand(MEASURE_INTERRUPT_X));
    EXPECT_FALSE(IsInterruptCommand(MEASURE_NORMAL_XY));
}

TEST(MeasureReports, NormalSeries)
{
    Bytes out{};
    // A non-zero fill makes a byte that the two calls below leave unwritten show up in the
    // comparison; a zeroed buffer would hide it.
    out.fill(0xEE);
    const uint16_t config = MeasureConfigWord(2, 10);
    const uint16_t timing = MeasureTimingWord(3, 0);
    BuildNormalReport(out.data(), MEASURE_NORMAL_X, config, timing);
    WriteMeasureNumber(out.data(), 0);
    EXPECT_EQ(out, (Bytes{0x00, 0x11, 0x20, 0x0A, 0x03, 0x00, 0x00, 0x00}));

    // The twentieth reading carries 19; bytes 0..5 stay.
    WriteMeasureNumber(out.data(), 19);
    EXPECT_EQ(out, (Bytes{0x00, 0x11, 0x20, 0x0A, 0x03, 0x00, 0x00, 0x13}));
    WriteMeasureNumber(out.data(), 0x0ABC);
    EXPECT_EQ(out[6], 0x0A);
    EXPECT_EQ(out[7], 0xBC);

    // Large fields side by side: average 15 and number 4095 fill the config word as 0xFFFF,
    // interval 255 and startup 7 give 0xFF07.
    BuildNormalReport(out.data(), MEASURE_NORMAL_XY, MeasureConfigWord(15, 4095),
                      MeasureTimingWord(255, 7));
    EXPECT_EQ(out[1], 0x12);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xFF);
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[5], 0x07);
}

TEST(MeasureReports, ConfigAndTimingWords)
{
    const uint16_t config = MeasureConfigWord(5, 4095);
    EXPECT_EQ(ConfigAverage(config), 5);
    EXPECT_EQ(ConfigNumber(config), 4095);
    // A start stopped at the Average check keeps only the number.
    EXPECT_EQ(MeasureConfigWord(0, 10), 10);
    EXPECT_EQ(ConfigAverage(MeasureConfigWord(0, 10)), 0);
    const uint16_t timing = MeasureTimingWord(3, 200);
    EXPECT_EQ(TimingInterval(timing), 3);
    EXPECT_EQ(TimingStartup(timing), 200);
}

TEST(MeasureReports, InterruptMode)
{
    Bytes out{};
    // Raw limits are centred on 2048. With true, one pF is 500 counts, so -1.0 becomes 1548
    // (0x060C) and 1.0 becomes 2548 (0x09F4). With false it is 1000 counts, so 4.0 becomes 6048
    // (0x17A0) and -4.0 becomes -1952 (0xF860).
    BuildInterruptReport(out.data(), MEASURE_INTERRUPT_XY, 600, LimitToRaw(-1.0, true),
                         LimitToRaw(1.0, true));
    EXPECT_EQ(out, (Bytes{0x00, 0x14, 0x02, 0x58, 0x06, 0x0C, 0x09, 0xF4}));

    // A differential limit below -2.048 pF is a negative raw value, sent in two's complement.
    BuildInterruptReport(out.data(), MEASURE_INTERRUPT_X, 1000, LimitToRaw(-4.0, false),
                         LimitToRaw(4.0, false));
    EXPECT_EQ(out, (Bytes{0x00, 0x13, 0x03, 0xE8, 0xF8, 0x60, 0x17, 0xA0}));
}

TEST(MeasureReports, AnswerChannels)
{
    const uint8_t in[REPORT_SIZE] = {0x0A, 0xEA, 0x07, 0xF7, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(RawX(in), 0x0AEA);
    EXPECT_EQ(RawY(in), 0x07F7);
}

} // namespace
