/*
 * Builds setup reports and the register words they carry. The channel choice selects the command,
 * pF entries become 6-bit steps and then a register word, and BuildSetupReport places the
 * parameters that the command uses. The row decoders take a word apart by the same layout.
 */
#include "SetupReports.h"

#include <cstring>

namespace qtx {

uint16_t AutoCalibrationCommand(bool channelYActive)
{
    return channelYActive ? AUTO_CALIBRATION_XY : AUTO_CALIBRATION_X;
}

uint16_t SetCalibrationCommand(bool channelYActive)
{
    return channelYActive ? SET_CALIBRATION_XY : SET_CALIBRATION_X;
}

uint16_t AutoCapacitanceCommand(bool channelYActive)
{
    return channelYActive ? AUTO_CAPACITANCE_XY : AUTO_CAPACITANCE_X;
}

uint16_t SetCapacitanceCommand(bool channelYActive)
{
    return channelYActive ? SET_CAPACITANCE_XY : SET_CAPACITANCE_X;
}

uint32_t ChannelModeBits(bool xSingleEnded, bool yActive, bool ySingleEnded)
{
    uint32_t bits = 0;
    if (xSingleEnded) {
        bits |= 0x01;
    }
    // A single-ended choice left over on an inactive channel Y is not sent.
    if (yActive && ySingleEnded) {
        bits |= 0x02;
    }
    return bits;
}

bool BuildSetupReport(uint8_t *out, uint16_t command, uint16_t calibConstX, uint16_t calibConstY,
                      uint16_t registerCpx, uint16_t registerCpy, uint32_t channelModeBits)
{
    // Checked before anything is written; the range test relies on the eight command numbers being
    // contiguous.
    if (command < AUTO_CALIBRATION_X || command > SET_CAPACITANCE_XY) {
        return false;
    }
    uint8_t report[REPORT_SIZE];
    std::memset(report, 0xFF, sizeof report);
    WriteWord(report, 0, command);
    switch (command) {
    // The XY forms put channel Y's word in bytes 4 and 5, then fall through to share channel X's
    // in bytes 2 and 3.
    case SET_CALIBRATION_XY:
        WriteWord(report, 4, calibConstY);
        [[fallthrough]];
    case SET_CALIBRATION_X:
        WriteWord(report, 2, calibConstX);
        break;
    case AUTO_CAPACITANCE_X:
    case AUTO_CAPACITANCE_XY:
        report[2] = static_cast<uint8_t>(channelModeBits & 0xFF);
        break;
    case SET_CAPACITANCE_XY:
        WriteWord(report, 4, registerCpy);
        [[fallthrough]];
    case SET_CAPACITANCE_X:
        WriteWord(report, 2, registerCpx);
        break;
    // Automatic calibration takes no parameters, so bytes 2 to 7 stay 0xFF.
    default:
        break;
    }
    std::memcpy(out, report, sizeof report);
    return true;
}

int PfToSteps(double pf)
{
    // Truncation toward zero, then the 6 bits a row holds; checked entries never exceed 63.
    const double steps = pf / PF_PER_STEP;
    // Converting a double outside int's range is undefined; the negated form also catches NaN,
    // which fails both comparisons.
    if (!(steps > -2147483648.0 && steps < 2147483648.0)) {
        return 0; // NaN or far out of range: never a checked entry
    }
    // Larger values wrap instead of clamping: 12.0 pF is 66 steps and comes out as 2.
    return static_cast<int>(steps) & 0x3F;
}

double StepsToPf(int steps) { return steps * PF_PER_STEP; }

uint16_t RegisterModeBase(bool differential) { return differential ? 0x8000 : 0x0000; }

uint16_t WithPositiveRow(uint16_t word, int steps)
{
    // Bits are only ever set, so the word must not hold a positive row yet, or the two step counts
    // would mix.
    return static_cast<uint16_t>(word | 0x4000 | ((steps & 0x3F) << 8));
}

uint16_t WithNegativeRow(uint16_t word, int steps)
{
    return static_cast<uint16_t>(word | 0x0040 | (steps & 0x3F));
}

// Differential with 5 positive and 3 negative steps gives 0x8000 | 0x4500 | 0x0043 = 0xC543.
uint16_t BuildRegisterWord(bool differential, bool posActive, int posSteps, bool negActive,
                           int negSteps)
{
    uint16_t word = RegisterModeBase(differential);
    if (posActive) {
        word = WithPositiveRow(word, posSteps);
    }
    if (negActive) {
        word = WithNegativeRow(word, negSteps);
    }
    return word;
}

RegisterRow DecodeRegisterRow(uint8_t rowByte)
{
    // Bit 7, the differential flag in a high byte, is ignored: 0xC5 decodes to active with 5
    // steps.
    return RegisterRow{(rowByte & 0x40) != 0, rowByte & 0x3F};
}

RegisterRow PositiveRow(uint16_t word) { return DecodeRegisterRow(static_cast<uint8_t>(word >> 8)); }

RegisterRow NegativeRow(uint16_t word)
{
    return DecodeRegisterRow(static_cast<uint8_t>(word & 0xFF));
}

} // namespace qtx
