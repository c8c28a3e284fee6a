#include "DeviceCache.h"

namespace atusbhid {

DeviceCache::DeviceCache(HidEnumerator enumerate, std::unique_ptr<ChangeSource> changes)
    : m_enumerate(std::move(enumerate)), m_changes(std::move(changes))
{
}

std::string DeviceCache::FindPath(unsigned vendorId, unsigned productId)
{
    // Ask the source on every call, so the udev monitor's queue never fills up.
    const bool changed = m_changes && m_changes->Changed();
    if (!m_valid || changed) {
        m_devices = m_enumerate();
        m_valid = true;
    }
    for (const HidDeviceEntry &device : m_devices)
        if (device.vendorId == vendorId && device.productId == productId)
            return device.path;
    return std::string();
}

} // namespace atusbhid
