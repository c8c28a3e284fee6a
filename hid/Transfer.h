// The write-then-read transaction through which every answered command goes.
#pragma once

#include "HidLibrary.h"
#include "Sleeper.h"

namespace hid {

constexpr int kReportSize = 8;
constexpr int kTransferAttempts = 7;

// Up to seven attempts of: sleep delayBeforeWrite, write `out`, sleep delayBeforeRead, read into
// `in`. A failed read repeats the whole attempt, write included. True when an answer was read.
bool TransferReport(const HidFunctions &functions, Sleeper &sleeper, unsigned char *out,
                    unsigned char *in, unsigned int delayBeforeWrite, unsigned int delayBeforeRead);

} // namespace hid
