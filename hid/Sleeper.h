// The millisecond sleep seam. Every wait the program makes for the board goes through it, so
// tests replace it and never really wait.
#pragma once

namespace hid {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void SleepMs(unsigned int ms) = 0;
};

// Blocks the calling thread (nanosleep, restarted after signals).
Sleeper &RealSleeper();

} // namespace hid
