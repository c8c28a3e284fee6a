// The list of HID devices, enumerated once and again only when its change source says so.
#pragma once

#include "ChangeSource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace atusbhid {

struct HidDeviceEntry {
    std::string path;
    unsigned vendorId = 0;
    unsigned productId = 0;
};

using HidEnumerator = std::function<std::vector<HidDeviceEntry>()>;

class DeviceCache {
public:
    DeviceCache(HidEnumerator enumerate, std::unique_ptr<ChangeSource> changes);

    // Path of the first device with both identifiers, or empty. Enumerates on the first call and
    // after the change source reported a change; otherwise answers from the list. With `onlyPath`
    // given, only a device listed at that path (or at the node a link there points to) counts.
    std::string FindPath(unsigned vendorId, unsigned productId, const std::string &onlyPath = std::string());
    // The listed device at `path` (as FindPath matches it), or null.
    const HidDeviceEntry *Listed(const std::string &path) const;

private:
    HidEnumerator m_enumerate;
    std::unique_ptr<ChangeSource> m_changes;
    std::vector<HidDeviceEntry> m_devices;
    bool m_valid = false;
};

} // namespace atusbhid
