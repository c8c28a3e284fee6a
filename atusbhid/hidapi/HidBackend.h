// The hidapi calls HidapiBoard makes: enumerate, open by path, write, read with a time-out,
// send a feature report, close. hidapi by default; tests put a scripted device behind it.
#pragma once

#include "DeviceCache.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace atusbhid {

// One open device; destroying it closes it. Results as hidapi gives them: bytes moved, 0 for
// nothing (a read that timed out), -1 for an error.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual int Write(const unsigned char *data, size_t length) = 0;
    // Waits at most timeoutMs for an IN report; 0 does not wait.
    virtual int Read(unsigned char *data, size_t length, int timeoutMs) = 0;
    virtual int SendFeatureReport(const unsigned char *data, size_t length) = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every HID device there is.
    virtual std::vector<HidDeviceEntry> Enumerate() = 0;
    // Null on failure, with `error` the errno of opening the node (0 when unknown).
    virtual std::unique_ptr<HidDevice> Open(const std::string &path, int &error) = 0;
};

// hidapi itself (its hidraw backend on Linux, its Windows backend on Windows).
class HidapiBackend : public HidBackend {
public:
    std::vector<HidDeviceEntry> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string &path, int &error) override;
};

} // namespace atusbhid
