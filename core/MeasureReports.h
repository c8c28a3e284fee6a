// Measurement commands 17..20: the OUT report that drives a run and the IN report with results.
#pragma once

#include <cstdint>

#include "Protocol.h"
#include "ReportWords.h"

namespace qtx {

// Every measurement transfer: no wait before the write, 20 ms before the read.
constexpr unsigned MEASURE_DELAY_WRITE_MS = 0;
constexpr unsigned MEASURE_DELAY_READ_MS = 20;

uint16_t MeasureCommand(bool interruptMode, bool channelYActive);
bool IsInterruptCommand(uint16_t command);
// Codes 18 and 20 evaluate channel Y; 17 and 19 ignore its bytes.
bool HasChannelY(uint16_t command);

// Average x 4096 + low 12 bits of Number of Measurements, kept to 16 bits. A start that stops
// after reading the number stores MeasureConfigWord(0, number).
uint16_t MeasureConfigWord(int32_t average, int32_t number);
// Measure Interval x 256 + StartUp Time, kept to 16 bits.
uint16_t MeasureTimingWord(int32_t interval, int32_t startup);
int ConfigAverage(uint16_t config);  // bits 15..12
int ConfigNumber(uint16_t config);   // bits 11..0
int TimingStartup(uint16_t timing);  // low byte
int TimingInterval(uint16_t timing); // high byte

// Bytes 0..5 of a normal-series report; bytes 6..7 are left for WriteMeasureNumber.
void BuildNormalReport(uint8_t *out, uint16_t command, uint16_t measureConfig,
                       uint16_t measureTiming);
// Bytes 6..7: readings already completed in the series, high byte first.
void WriteMeasureNumber(uint8_t *out, int32_t measureCount);
// All 8 bytes of an interrupt-mode report; the raw X limits travel as their low 16 bits
// (two's complement, so -1952 is F8 60).
void BuildInterruptReport(uint8_t *out, uint16_t command, uint16_t interruptTime,
                          int32_t rawLowX, int32_t rawHighX);

uint16_t RawX(const uint8_t *in);
uint16_t RawY(const uint8_t *in);

} // namespace qtx
