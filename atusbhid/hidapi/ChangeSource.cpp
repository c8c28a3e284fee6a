/*
 * Supplies device-change news from the system's source, or from a timer when that cannot be
 * created.
 */
#include "ChangeSource.h"

#include <chrono>

namespace atusbhid {

// m_last is set by calling m_nowMs, so m_nowMs must stay declared before it.
PeriodicChangeSource::PeriodicChangeSource(long long intervalMs, Clock nowMs)
    : m_intervalMs(intervalMs), m_nowMs(std::move(nowMs)), m_last(m_nowMs())
{
}

bool PeriodicChangeSource::Changed()
{
    const long long now = m_nowMs();
    if (now - m_last < m_intervalMs)
        return false;
    // Counting restarts from now: with a 1000 ms interval, a call after 3500 ms reports one
    // change, not three.
    m_last = now;
    return true;
}

long long SteadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ChangeSource> CreateDefaultChangeSource()
{
    if (auto systemSource = CreateSystemChangeSource())
        return systemSource;
    return std::make_unique<PeriodicChangeSource>(FALLBACK_RESCAN_MS, SteadyNowMs);
}

} // namespace atusbhid
