// One evaluated reading of a run, as the engine hands it to its front ends: the numbers behind
// a result line, for plots, statistics and the tidy file formats.
#pragma once

#include <cstdint>
#include <string>

#include "MeasureCycle.h"

namespace qtx {

struct Reading {
    enum class Kind {
        Result,    // an averaged result of a normal series (a line in the log and the CSV text)
        Detection, // an interrupt detection (a line in the log and the CSV text)
        Watch,     // an interrupt-mode reading inside its window: no result line
    };
    Kind kind = Kind::Result;
    int32_t measure = 0;     // measure number of a normal result; 0 in interrupt mode
    double elapsedS = 0.0;   // seconds since the run was started
    int64_t utcMs = 0;       // wall-clock time of the reading, ms since 1970-01-01 UTC
    bool hasY = false;       // channel Y is measured in this run
    uint16_t rawX = 0;
    uint16_t rawY = 0;
    double pfX = 0.0;
    double pfY = 0.0;
    InterruptHit hit = InterruptHit::None; // Detection only

    // What the results file, the tidy formats and a run's statistics hold: every reading but an
    // interrupt watch's readings inside its window.
    bool IsResult() const { return kind != Kind::Watch; }
};

} // namespace qtx
