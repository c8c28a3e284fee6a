// The board's protocol constants: identifiers, report size and command codes. The tool, the
// engine and the simulated board all take them from here.
#pragma once

#include <cstdint>

namespace qtx {

constexpr unsigned VENDOR_ID = 0x03EB;
constexpr unsigned PRODUCT_ID = 0x2013;
// Every OUT and IN report: bytes 0-1 the command code, 16-bit values high byte first.
constexpr int REPORT_SIZE = 8;

// Setup commands.
constexpr uint16_t AUTO_CALIBRATION_X = 1;
constexpr uint16_t AUTO_CALIBRATION_XY = 2;
constexpr uint16_t SET_CALIBRATION_X = 3;
constexpr uint16_t SET_CALIBRATION_XY = 4;
constexpr uint16_t AUTO_CAPACITANCE_X = 5;
constexpr uint16_t AUTO_CAPACITANCE_XY = 6;
constexpr uint16_t SET_CAPACITANCE_X = 7;
constexpr uint16_t SET_CAPACITANCE_XY = 8;

// Measurement commands.
constexpr uint16_t MEASURE_NORMAL_X = 17;
constexpr uint16_t MEASURE_NORMAL_XY = 18;
constexpr uint16_t MEASURE_INTERRUPT_X = 19;
constexpr uint16_t MEASURE_INTERRUPT_XY = 20;

} // namespace qtx
