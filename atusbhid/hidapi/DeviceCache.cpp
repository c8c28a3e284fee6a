#include "DeviceCache.h"

#include "HidPlatform.h"

namespace atusbhid {

DeviceCache::DeviceCache(HidEnumerator enumerate, std::unique_ptr<ChangeSource> changes)
    : m_enumerate(std::move(enumerate)), m_changes(std::move(changes))
{
}

const HidDeviceEntry *DeviceCache::Listed(const std::string &path) const
{
    // The node itself needs no resolving (nor the file system: the search repeats every 10 ms).
    for (const HidDeviceEntry &device : m_devices)
        if (SameDevicePath(device.path, path))
            return &device;
    const std::string resolved = ResolvedDevicePath(path);
    for (const HidDeviceEntry &device : m_devices)
        if (SameDevicePath(device.path, resolved))
            return &device;
    return nullptr;
}

std::string DeviceCache::FindPath(unsigned vendorId, unsigned productId, const std::string &onlyPath)
{
    // Ask the source on every call, so the udev monitor's queue never fills up.
    const bool changed = m_changes && m_changes->Changed();
    if (!m_valid || changed) {
        m_devices = m_enumerate();
        m_valid = true;
    }
    if (!onlyPath.empty()) {
        const HidDeviceEntry *device = Listed(onlyPath);
        return device && device->vendorId == vendorId && device->productId == productId ? device->path
                                                                                          : std::string();
    }
    for (const HidDeviceEntry &device : m_devices)
        if (device.vendorId == vendorId && device.productId == productId)
            return device.path;
    return std::string();
}

} // namespace atusbhid
