// The 8-byte report frame shared by setup and measurement commands; words travel high byte first.
#pragma once

#include <cstdint>

#include "Protocol.h"

namespace qtx {

uint16_t ReadWord(const uint8_t *report, int offset);
void WriteWord(uint8_t *report, int offset, uint16_t value);

} // namespace qtx
