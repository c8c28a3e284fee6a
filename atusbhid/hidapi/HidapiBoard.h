// One board opened through hidapi (hidraw on Linux, the HID API on Windows): what the eleven C
// entry points do.
#pragma once

#include "DeviceCache.h"
#include "HidBackend.h"
#include "HidPlatform.h"
#include "ReportDescriptor.h"
#include "Trace.h"

#include <hidapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace atusbhid {

// Every HID device hidapi sees, vendor and product 0 meaning all.
std::vector<HidDeviceEntry> EnumerateHidDevices();
// How often EnumerateHidDevices has run in this process; lets tests see the cache at work.
unsigned long HidEnumerationCount();

// Receives the one line that explains a device the user may not open.
using WarningSink = std::function<void(const std::string &line)>;
void WriteToStandardError(const std::string &line);

// The hint shown when the board's node exists but cannot be opened for lack of permission.
std::string PermissionHint(const std::string &path);

// ATUSBHID_DEVICE_VARIABLE picks one board among several by its node or path (the headless
// logger's --device sets it): only that one is opened, and only when it is the board.
std::string DeviceChoiceFromEnvironment();

class HidapiBoard {
public:
    static constexpr int REPORT_SIZE = 8;
    static constexpr int READ_TIMEOUT_MS = 100;
    // Stale IN reports dropped before each write, at the most.
    static constexpr int MAX_STALE_REPORTS = 32;

    // The real board: hidapi, the system's change source (or the timed fallback), standard error
    // and /sys (on Linux).
    HidapiBoard();
    HidapiBoard(std::shared_ptr<HidBackend> backend, std::unique_ptr<ChangeSource> changes, WarningSink warn,
                std::string sysfsRoot);
    ~HidapiBoard();
    HidapiBoard(const HidapiBoard &) = delete;
    HidapiBoard &operator=(const HidapiBoard &) = delete;

    // Only the device at this hidraw node is opened from now on; empty: the first board found.
    // The real board takes it from ATUSBHID_DEVICE_VARIABLE.
    void ChooseDevice(const std::string &node);

    // Closes any open device, then opens the first device with these identifiers (the chosen one
    // when a node was chosen).
    bool Find(unsigned vendorId, unsigned productId);
    void Close();
    // Sends report ID 0 and the 8 bytes of report.
    bool Write(const unsigned char *report);
    // Waits up to READ_TIMEOUT_MS for an IN report of at least 8 bytes and stores its first 8.
    bool Read(unsigned char *report);
    // Sends FeatureReportLength() bytes, report[0] being the report ID.
    bool SetFeature(const unsigned char *report);

    int InputReportLength();
    int OutputReportLength();
    int FeatureReportLength();
    // Plug notifications for the program's window (see DeviceNotification.h): on Windows
    // WM_DEVICECHANGE for HID interfaces; on Linux none, the program polls.
    bool RegisterNotification(void *window);
    void UnregisterNotification(void *window);
    bool IsMyNotification(unsigned long value);

    // One line per call from now on into `path` (truncated), in the format both board libraries
    // write, timed by `clockMs`. False when it cannot be opened.
    bool OpenTrace(const std::string &path, std::function<double()> clockMs = MonotonicMs);

private:
    bool Open(unsigned vendorId, unsigned productId);
    bool Send(const unsigned char *report);
    bool Receive(unsigned char *report);
    int Length(int ReportLengths::*kind) const { return m_device ? m_lengths.*kind : 0; }
    void Trace(const char *function, std::vector<TraceValue> args, long result, bool hasResult = true);

    std::shared_ptr<HidBackend> m_backend;
    DeviceCache m_cache;
    WarningSink m_warn;
    std::string m_sysfsRoot;
    std::unique_ptr<HidDevice> m_device;
    ReportLengths m_lengths;
    bool m_permissionWarned = false;
    std::string m_chosenNode;
    bool m_choiceWarned = false;
    TraceWriter m_trace;
    std::function<double()> m_clockMs;
};

} // namespace atusbhid
