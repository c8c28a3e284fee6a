#include "DeviceCache.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace atusbhid {

DeviceCache::DeviceCache(HidEnumerator enumerate, std::unique_ptr<ChangeSource> changes)
    : m_enumerate(std::move(enumerate)), m_changes(std::move(changes))
{
}

namespace {

// The node a path names, through links (a udev rule may give a board a stable name).
std::string ResolvedPath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    // A link to a node that is gone (pulled) still names it.
    const ssize_t length = readlink(path.c_str(), resolved, sizeof resolved - 1);
    return length > 0 ? std::string(resolved, static_cast<size_t>(length)) : path;
}

} // namespace

const HidDeviceEntry *DeviceCache::Listed(const std::string &path) const
{
    // The node itself needs no resolving (nor the file system: the search repeats every 10 ms).
    for (const HidDeviceEntry &device : m_devices)
        if (device.path == path)
            return &device;
    const std::string resolved = ResolvedPath(path);
    for (const HidDeviceEntry &device : m_devices)
        if (device.path == resolved)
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
