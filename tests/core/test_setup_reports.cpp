/*
 * Checks how setup commands become eight-byte reports and how capacitances become register words.
 * A value in pF is turned into steps of 0.18 pF, the steps and an active flag form the positive or
 * negative row, and both rows with a mode bit make a 16-bit word. BuildSetupReport places such
 * words, calibrations or mode bits behind the command. The decoders are tested on a word that the
 * encoders also produce, so both sides must change together.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "NumberParse.h"
#include "SetupReports.h"
#include "TextFormat.h"

namespace {

using namespace qtx;
using Bytes = std::array<uint8_t, REPORT_SIZE>;

// Starts from a zeroed buffer, so the 0xFF in unused places must come from the builder. A refused
// command is recorded as a failure, and the buffer is still returned.
Bytes Build(uint16_t command, uint16_t calibX, uint16_t calibY, uint16_t cpx, uint16_t cpy,
            uint32_t modeBits)
{
    Bytes out{};
    EXPECT_TRUE(BuildSetupReport(out.data(), command, calibX, calibY, cpx, cpy, modeBits));
    return out;
}

TEST(SetupReports, EveryCommandByteByByte)
{
    // Distinct values everywhere, so a parameter in the wrong place shows.
    const uint16_t calibX = 0x0800, calibY = 0x0123, cpx = 0x4A00, cpy = 0xC541;
    const uint32_t modeBits = 0x103; // only the low byte travels
    struct Case {
        uint16_t command;
        Bytes expected;
    };
    // Byte 1 is the command. X goes to bytes 2 and 3 and Y to 4 and 5, but the automatic
    // capacitance commands carry the mode bits in byte 2; unused parameter bytes are 0xFF. An
    // X-only command must leave Y out even though a value is given.
    const Case cases[] = {
        {AUTO_CALIBRATION_X, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {AUTO_CALIBRATION_XY, {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {SET_CALIBRATION_X, {0x00, 0x03, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {SET_CALIBRATION_XY, {0x00, 0x04, 0x08, 0x00, 0x01, 0x23, 0xFF, 0xFF}},
        {AUTO_CAPACITANCE_X, {0x00, 0x05, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {AUTO_CAPACITANCE_XY, {0x00, 0x06, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {SET_CAPACITANCE_X, {0x00, 0x07, 0x4A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {SET_CAPACITANCE_XY, {0x00, 0x08, 0x4A, 0x00, 0xC5, 0x41, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Build(c.command, calibX, calibY, cpx, cpy, modeBits), c.expected);
    }
}

TEST(SetupReports, UnknownCommandIsRefusedAndLeavesTheBuffer)
{
    // Distinct non-zero contents reveal a write made before the command is refused.
    Bytes out{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes before = out;
    EXPECT_FALSE(BuildSetupReport(out.data(), 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(BuildSetupReport(out.data(), 17, 0, 0, 0, 0, 0));
    EXPECT_EQ(out, before);
}

TEST(SetupReports, CommandChoiceAndModeFlags)
{
    EXPECT_EQ(AutoCalibrationCommand(false), AUTO_CALIBRATION_X);
    EXPECT_EQ(AutoCalibrationCommand(true), AUTO_CALIBRATION_XY);
    EXPECT_EQ(SetCalibrationCommand(true), SET_CALIBRATION_XY);
    EXPECT_EQ(AutoCapacitanceCommand(false), AUTO_CAPACITANCE_X);
    EXPECT_EQ(SetCapacitanceCommand(true), SET_CAPACITANCE_XY);

    EXPECT_EQ(ChannelModeBits(true, true, true), 0x03u);
    EXPECT_EQ(ChannelModeBits(false, true, true), 0x02u);
    EXPECT_EQ(ChannelModeBits(true, false, true), 0x01u); // Y counts only when active
    EXPECT_EQ(ChannelModeBits(false, true, false), 0x00u);
}

TEST(SetupReports, PicofaradsToSteps)
{
    struct Case {
        double pf;
        int steps;
        const char *shown;
    };
    // Partial steps are dropped: 1.0 / 0.18 is about 5.56, so 5 steps, shown as 0.900, and 0.17 is
    // under one step. Exact multiples such as 1.8 must still come to 10 in spite of floating-point
    // rounding.
    const Case cases[] = {
        {11.34, 63, "11.340"}, {1.8, 10, "1.800"}, {1.0, 5, "0.900"},
        {0.18, 1, "0.180"},    {0.0, 0, "0.000"},  {0.17, 0, "0.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pf);
        EXPECT_EQ(PfToSteps(c.pf), c.steps);
        EXPECT_EQ(FormatPf(StepsToPf(PfToSteps(c.pf))), c.shown);
    }
    // Only the low 6 bits are kept.
    EXPECT_EQ(PfToSteps(64 * 0.18 + 0.01), 0);
    // A shown value read back gives the same steps, for every step count.
    for (int steps = 0; steps < 64; ++steps) {
        EXPECT_EQ(PfToSteps(ParseDoubleText(FormatPf(StepsToPf(steps)))), steps) << steps;
    }
}

TEST(SetupReports, RegisterWords)
{
    // 1.8 pF is 10 steps, 0x0A; with the active bit 0x40 that makes 0x4A, and the positive row
    // sits in the high byte.
    EXPECT_EQ(BuildRegisterWord(false, true, PfToSteps(1.8), false, 0), 0x4A00);
    EXPECT_EQ(BuildRegisterWord(false, true, PfToSteps(1.0), false, 0), 0x4500);
    EXPECT_EQ(BuildRegisterWord(true, false, 0, false, 0), 0x8000);
    // High byte: mode bit 0x80, active bit 0x40 and 63 steps (0x3F) make 0xFF. Low byte: 0x40 and
    // one step make 0x41.
    EXPECT_EQ(BuildRegisterWord(true, true, PfToSteps(11.34), true, PfToSteps(0.18)), 0xFF41);
    // An inactive row contributes nothing, even with steps given.
    EXPECT_EQ(BuildRegisterWord(false, false, 12, true, 0), 0x0040);
    // Built row by row as the setup transfer does.
    EXPECT_EQ(WithNegativeRow(WithPositiveRow(RegisterModeBase(true), 63), 1), 0xFF41);
}

TEST(SetupReports, RegisterRowsRead)
{
    const RegisterRow positive = PositiveRow(0xFF41);
    EXPECT_TRUE(positive.active);
    EXPECT_EQ(positive.steps, 63);
    const RegisterRow negative = NegativeRow(0xFF41);
    EXPECT_TRUE(negative.active);
    EXPECT_EQ(negative.steps, 1);
    // Bits 15 and 7 are not part of a row; bit 6 clear means inactive whatever the steps.
    const RegisterRow inactive = DecodeRegisterRow(0xBF);
    EXPECT_FALSE(inactive.active);
    EXPECT_EQ(inactive.steps, 63);
    EXPECT_FALSE(PositiveRow(0x8000).active);
}

TEST(SetupReports, AnswerWordsAreHighByteFirst)
{
    const uint8_t in[REPORT_SIZE] = {0x08, 0x1A, 0x07, 0xF0, 0, 0, 0, 0};
    EXPECT_EQ(ReadWord(in, 0), 0x081A);
    EXPECT_EQ(FormatRegister16(ReadWord(in, 0)), "0x081a");
    EXPECT_EQ(FormatRegister16(ReadWord(in, 2)), "0x07f0");
}

} // namespace
