/*
 * Stores and loads 16-bit words without bounds checks, so offset + 1 must lie inside the report.
 */
#include "ReportWords.h"

namespace qtx {

uint16_t ReadWord(const uint8_t *report, int offset)
{
    return static_cast<uint16_t>((report[offset] << 8) | report[offset + 1]);
}

void WriteWord(uint8_t *report, int offset, uint16_t value)
{
    report[offset] = static_cast<uint8_t>(value >> 8);
    report[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

} // namespace qtx
