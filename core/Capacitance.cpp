/*
 * Converts between raw 16-bit register counts and picofarads in both directions, with every
 * conversion taking its scale from CountsPerPf.
 */
#include "Capacitance.h"

#include <cmath>

#include "TextFormat.h"

namespace qtx {

int CountsPerPf(bool singleEnded)
{
    return singleEnded ? COUNTS_PER_PF_SINGLE_ENDED : COUNTS_PER_PF_DIFFERENTIAL;
}

double RawToCapacitance(uint16_t raw, uint16_t zero, bool differential)
{
    // The flag here is the opposite of singleEnded, hence the negation below. Raw 1548 against
    // zero 2048 on a differential channel is -500 / 1000 = -0.5 pF.
    const int32_t difference = static_cast<int32_t>(raw) - static_cast<int32_t>(zero);
    return difference / static_cast<double>(CountsPerPf(!differential));
}

int32_t LimitToRaw(double pf, bool singleEnded)
{
    if (!std::isfinite(pf)) {
        pf = 0.0;
    }
    const double k = CountsPerPf(singleEnded);
    // fmod of a non-negative value is the mod 65536 of the register arithmetic, without an
    // out-of-range integer conversion for odd values.
    if (pf < 0.0) {
        // Negating k keeps n non-negative. The result may fall below 0: -4 pF differential gives
        // 2048 - 4000 = -1952.
        const double n = std::fmod(std::trunc(pf * -k), 65536.0);
        return RAW_ZERO - static_cast<int32_t>(n);
    }
    const double n = std::fmod(std::trunc(pf * k), 65536.0);
    return static_cast<int32_t>(n) + RAW_ZERO;
}

double RawLimitToPf(int32_t raw, bool singleEnded)
{
    return (raw - RAW_ZERO) / static_cast<double>(CountsPerPf(singleEnded));
}

std::string RawLimitText(int32_t raw, bool singleEnded)
{
    return FormatPf(RawLimitToPf(raw, singleEnded));
}

} // namespace qtx
