/*
 * Packs measurement settings into 16-bit words, places them in the OUT report and reads the raw
 * values out of the IN report. ConfigAverage, ConfigNumber, TimingStartup and TimingInterval undo
 * the packing of the two word builders. A normal report takes two steps, BuildNormalReport and
 * then WriteMeasureNumber, which can be repeated alone as the count advances.
 */
#include "MeasureReports.h"

namespace qtx {

uint16_t MeasureCommand(bool interruptMode, bool channelYActive)
{
    if (interruptMode) {
        return channelYActive ? MEASURE_INTERRUPT_XY : MEASURE_INTERRUPT_X;
    }
    return channelYActive ? MEASURE_NORMAL_XY : MEASURE_NORMAL_X;
}

bool IsInterruptCommand(uint16_t command)
{
    return command == MEASURE_INTERRUPT_X || command == MEASURE_INTERRUPT_XY;
}

bool HasChannelY(uint16_t command)
{
    return command == MEASURE_NORMAL_XY || command == MEASURE_INTERRUPT_XY;
}

uint16_t MeasureConfigWord(int32_t average, int32_t number)
{
    // Average 4 and number 100 give 16384 + 100 = 0x4064. Only averages 0 to 15 survive the cast;
    // 16 would come back as 0.
    return static_cast<uint16_t>(average * 4096 + (number & 0x0FFF));
}

uint16_t MeasureTimingWord(int32_t interval, int32_t startup)
{
    // Startup is not masked, so both values come back intact only when each is within 0 to 255.
    return static_cast<uint16_t>(interval * 256 + startup);
}

int ConfigAverage(uint16_t config) { return config >> 12; }

int ConfigNumber(uint16_t config) { return config & 0x0FFF; }

int TimingStartup(uint16_t timing) { return timing & 0xFF; }

int TimingInterval(uint16_t timing) { return timing >> 8; }

void BuildNormalReport(uint8_t *out, uint16_t command, uint16_t measureConfig,
                       uint16_t measureTiming)
{
    WriteWord(out, 0, command);
    WriteWord(out, 2, measureConfig);
    WriteWord(out, 4, measureTiming);
}

void WriteMeasureNumber(uint8_t *out, int32_t measureCount)
{
    WriteWord(out, 6, static_cast<uint16_t>(measureCount & 0xFFFF));
}

void BuildInterruptReport(uint8_t *out, uint16_t command, uint16_t interruptTime,
                          int32_t rawLowX, int32_t rawHighX)
{
    WriteWord(out, 0, command);
    WriteWord(out, 2, interruptTime);
    WriteWord(out, 4, static_cast<uint16_t>(rawLowX & 0xFFFF));
    WriteWord(out, 6, static_cast<uint16_t>(rawHighX & 0xFFFF));
}

uint16_t RawX(const uint8_t *in) { return ReadWord(in, 0); }

uint16_t RawY(const uint8_t *in) { return ReadWord(in, 2); }

} // namespace qtx
