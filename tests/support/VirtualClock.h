// The engine's clock in tests: time moves only when a test or a sleep moves it.
#pragma once

#include <cstdint>

#include "EngineClock.h"

class VirtualClock : public qtx::EngineClock {
public:
    // 2010-09-22 12:05:00 UTC at virtual time 0.
    static constexpr int64_t UTC_AT_ZERO_MS = 1285157100000;

    int64_t NowMs() override { return m_nowMs; }
    int64_t UtcMs() override { return UTC_AT_ZERO_MS + m_nowMs; }
    double Seconds() const { return static_cast<double>(m_nowMs) / 1000.0; }
    void AdvanceMs(int64_t ms) { m_nowMs += ms; }
    void SetMs(int64_t ms) { m_nowMs = ms; }

private:
    int64_t m_nowMs = 0;
};
