// Readings as every format holds them, and their comparison, for the tests of formats/.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Reading.h"

namespace formatstest {

// Reading i of a normal series, 250 ms apart: raw values that vary, capacitances in thousandths
// (three decimals, which every format writes and reads back exactly).
inline qtx::Reading Sample(int i, bool withY)
{
    qtx::Reading r;
    r.measure = i + 1;
    r.elapsedS = 0.25 * i;
    r.utcMs = 1797400028123 + 250 * i;
    r.rawX = static_cast<uint16_t>(2048 + (i * 7) % 13);
    r.pfX = (r.rawX - 2048) / 1000.0;
    r.hasY = withY;
    if (withY) {
        r.rawY = static_cast<uint16_t>(2000 - i % 5);
        r.pfY = -(i % 5) / 1000.0;
    }
    return r;
}

// A reading as parsed against the one written; the times only where the format holds them.
inline void ExpectSameReading(const qtx::Reading &read, const qtx::Reading &written, bool timed,
                              const std::string &where)
{
    EXPECT_EQ(read.kind, written.kind) << where;
    EXPECT_EQ(read.measure, written.measure) << where;
    EXPECT_EQ(read.rawX, written.rawX) << where;
    EXPECT_EQ(read.pfX, written.pfX) << where;
    EXPECT_EQ(read.hasY, written.hasY) << where;
    if (written.hasY) {
        EXPECT_EQ(read.rawY, written.rawY) << where;
        EXPECT_EQ(read.pfY, written.pfY) << where;
    }
    if (timed) {
        EXPECT_EQ(read.elapsedS, written.elapsedS) << where;
        EXPECT_EQ(read.utcMs, written.utcMs) << where;
    }
}

} // namespace formatstest
