// What tells the device cache that the set of HID devices may have changed.
#pragma once

#include <functional>
#include <memory>

namespace atusbhid {

class ChangeSource {
public:
    virtual ~ChangeSource() = default;
    // True when devices may have come or gone since the last call. Never blocks.
    virtual bool Changed() = 0;
};

// Reports a change once every intervalMs, measured on the given millisecond clock.
class PeriodicChangeSource : public ChangeSource {
public:
    using Clock = std::function<long long()>;
    PeriodicChangeSource(long long intervalMs, Clock nowMs);
    bool Changed() override;

private:
    long long m_intervalMs;
    Clock m_nowMs;
    long long m_last;
};

// Monotonic milliseconds, the clock of the fallback.
long long SteadyNowMs();

// Linux: a libudev monitor on the hidraw subsystem, polled without waiting. Null when udev does
// not run here (no /run/udev/control, as in most containers: the monitor would never see an
// event) or the monitor cannot be set up.
std::unique_ptr<ChangeSource> CreateUdevChangeSource();

// The system's own news of devices coming and going, or null when it cannot be had: the udev
// monitor on Linux (ChangeSourceUdev.cpp); on Windows HID device-interface arrivals and removals
// (ChangeSourceWindows.cpp).
std::unique_ptr<ChangeSource> CreateSystemChangeSource();

// The system's source if it can be had, else a rescan once every FALLBACK_RESCAN_MS.
std::unique_ptr<ChangeSource> CreateDefaultChangeSource();

constexpr long long FALLBACK_RESCAN_MS = 1000;

} // namespace atusbhid
