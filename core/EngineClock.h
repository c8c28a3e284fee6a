// The program's sense of time, kept by the engine and read by the front ends through their
// seams: a monotonic clock for due times and the wall clock for stamping readings. Tests use a
// virtual clock that their sleeps advance, so nothing really waits.
#pragma once

#include <cstdint>

namespace qtx {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    // Milliseconds on a clock that never runs backwards.
    virtual int64_t NowMs() = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t UtcMs() = 0;
};

EngineClock &SystemClock();

} // namespace qtx
