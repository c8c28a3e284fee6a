// One board opened through hidapi's hidraw backend: what the eleven C entry points do.
#pragma once

#include "DeviceCache.h"
#include "ReportDescriptor.h"

#include <hidapi.h>

#include <functional>
#include <string>
#include <vector>

namespace atusbhid {

// Every HID device hidapi sees, vendor and product 0 meaning all.
std::vector<HidDeviceEntry> EnumerateHidDevices();
// How often EnumerateHidDevices has run in this process; lets tests see the cache at work.
unsigned long HidEnumerationCount();

// Opens a hidraw path; on failure sets error to the errno of opening the node.
using HidOpener = std::function<hid_device *(const std::string &path, int &error)>;
hid_device *OpenHidPath(const std::string &path, int &error);

// Receives the one line that explains a device the user may not open.
using WarningSink = std::function<void(const std::string &line)>;
void WriteToStandardError(const std::string &line);

// The hint shown when the board's node exists but cannot be opened for lack of permission.
std::string PermissionHint(const std::string &path);

class HidapiBoard {
public:
    static constexpr int REPORT_SIZE = 8;
    static constexpr int READ_TIMEOUT_MS = 100;
    // Stale IN reports dropped before each write, at the most.
    static constexpr int MAX_STALE_REPORTS = 32;

    // The real board: hidapi, udev (or the timed fallback), standard error and /sys.
    HidapiBoard();
    HidapiBoard(DeviceCache cache, HidOpener open, WarningSink warn, std::string sysfsRoot);
    ~HidapiBoard();
    HidapiBoard(const HidapiBoard &) = delete;
    HidapiBoard &operator=(const HidapiBoard &) = delete;

    // Closes any open device, then opens the first device with these identifiers.
    bool Find(unsigned vendorId, unsigned productId);
    void Close();
    // Sends report ID 0 and the 8 bytes of report.
    bool Write(const unsigned char *report);
    // Waits up to READ_TIMEOUT_MS for an IN report of at least 8 bytes and stores its first 8.
    bool Read(unsigned char *report);
    // Sends FeatureReportLength() bytes, report[0] being the report ID.
    bool SetFeature(const unsigned char *report);

    int InputReportLength() const { return m_device ? m_lengths.input : 0; }
    int OutputReportLength() const { return m_device ? m_lengths.output : 0; }
    int FeatureReportLength() const { return m_device ? m_lengths.feature : 0; }

private:
    DeviceCache m_cache;
    HidOpener m_open;
    WarningSink m_warn;
    std::string m_sysfsRoot;
    hid_device *m_device = nullptr;
    ReportLengths m_lengths;
    bool m_permissionWarned = false;
};

} // namespace atusbhid
