// Raw register values <-> picofarads. The zero point is 2048 for every channel.
#pragma once

#include <cstdint>
#include <string>

namespace qtx {

constexpr uint16_t RAW_ZERO = 2048;
constexpr int COUNTS_PER_PF_SINGLE_ENDED = 500;
constexpr int COUNTS_PER_PF_DIFFERENTIAL = 1000;

// No raw value and zero point give a capacitance beyond this, either way (131.07 pF).
constexpr double MAX_ABS_PF = 65535.0 / COUNTS_PER_PF_SINGLE_ENDED;

int CountsPerPf(bool singleEnded);

// (raw - zero) in signed 32 bits, so values below the zero point stay negative.
double RawToCapacitance(uint16_t raw, uint16_t zero, bool differential);

// An interrupt limit in pF as the raw value the board compares with, quantised toward 0 pF:
// negative 2048 - (trunc(pf * -k) mod 65536), else trunc(pf * k) mod 65536 + 2048.
// A NaN or infinite limit (never a checked one) counts as 0 pF.
int32_t LimitToRaw(double pf, bool singleEnded);
// What a raw limit is in pF, and its text for the limit field ("%.3f").
double RawLimitToPf(int32_t raw, bool singleEnded);
std::string RawLimitText(int32_t raw, bool singleEnded);

} // namespace qtx
