// Setup commands 1..8, the adjust-capacitance register word and pF <-> steps.
#pragma once

#include <cstdint>

#include "Protocol.h"
#include "ReportWords.h"
#include "SetupDefaults.h"

namespace qtx {

constexpr double PF_PER_STEP = 0.18;

// Delays of the answered setup commands (before write, before read), in ms.
constexpr unsigned AUTO_CALIBRATION_DELAY_WRITE_MS = 100;
constexpr unsigned AUTO_CALIBRATION_DELAY_READ_MS = 200;
constexpr unsigned AUTO_CAPACITANCE_DELAY_WRITE_MS = 0;
constexpr unsigned AUTO_CAPACITANCE_DELAY_READ_MS = 1500;

uint16_t AutoCalibrationCommand(bool channelYActive);
uint16_t SetCalibrationCommand(bool channelYActive);
uint16_t AutoCapacitanceCommand(bool channelYActive);
uint16_t SetCapacitanceCommand(bool channelYActive);

// Mode flags of commands 5 and 6: bit 0 channel X single-ended, bit 1 channel Y active and
// single-ended.
uint32_t ChannelModeBits(bool xSingleEnded, bool yActive, bool ySingleEnded);

// Fills all 8 bytes of `out` for setup command 1..8 (unused parameter bytes 0xFF; only the low
// byte of modeBits travels). False, with `out` untouched, for any other command.
bool BuildSetupReport(uint8_t *out, uint16_t command, uint16_t calibConstX, uint16_t calibConstY,
                      uint16_t registerCpx, uint16_t registerCpy, uint32_t channelModeBits);

// value / 0.18 truncated toward zero, low 6 bits kept (11.34 gives 63, 1.0 gives 5).
int PfToSteps(double pf);
double StepsToPf(int steps);

// Register word: bit 15 differential, bit 14 + bits 13..8 positive row, bit 6 + bits 5..0
// negative row. The With* forms add one row to a word built so far.
uint16_t RegisterModeBase(bool differential);
uint16_t WithPositiveRow(uint16_t word, int steps);
uint16_t WithNegativeRow(uint16_t word, int steps);
uint16_t BuildRegisterWord(bool differential, bool posActive, int posSteps, bool negActive,
                           int negSteps);

// One row as a byte: the high byte of a word is its positive row, the low byte its negative row.
struct RegisterRow {
    bool active;
    int steps;
};
RegisterRow DecodeRegisterRow(uint8_t rowByte);
RegisterRow PositiveRow(uint16_t word);
RegisterRow NegativeRow(uint16_t word);

} // namespace qtx
