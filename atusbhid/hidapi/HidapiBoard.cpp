/*
 * Carries out the board calls on one open HID device and records them in the trace. A successful
 * Find leaves the device handle and its report lengths in the object, and the reads, writes and
 * length queries that follow work on these two until Close or the next Find drops them. Without an
 * open device, transfers return false and lengths are 0, so Find has to come first. The traced
 * calls do their work before they record it, which lets the trace line hold the result.
 */
#include "HidapiBoard.h"

#include "AtUsbHid.h"
#include "DeviceNotification.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace atusbhid {

namespace {
std::atomic<unsigned long> g_enumerationCount{0};
}

std::vector<HidDeviceEntry> EnumerateHidDevices()
{
    // Counted before the listing, so a run that finds nothing counts too.
    ++g_enumerationCount;
    std::vector<HidDeviceEntry> devices;
    hid_device_info *list = hid_enumerate(0, 0);
    // Path and identifiers are copied into the entries here because the list is freed right after
    // the loop. An entry without a path is passed over, since it could not be opened later.
    for (const hid_device_info *info = list; info; info = info->next)
        if (info->path)
            devices.push_back({info->path, info->vendor_id, info->product_id});
    hid_free_enumeration(list);
    return devices;
}

unsigned long HidEnumerationCount() { return g_enumerationCount; }

void WriteToStandardError(const std::string &line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string PermissionHint(const std::string &path)
{
    return "AtUsbHid: no permission to open the board at " + path +
           "; install 70-qtx4720.rules into /etc/udev/rules.d, run "
           "'udevadm control --reload && udevadm trigger' and replug the board.";
}

std::string DeviceChoiceFromEnvironment()
{
    const char *node = std::getenv(ATUSBHID_DEVICE_VARIABLE);
    return node ? std::string(node) : std::string();
}

namespace {

// Owns one open hidapi handle and closes it on destruction. Copying is deleted because two owners
// would close the same handle twice. The handle must not be null, which HidapiBackend::Open checks
// before it builds one.
class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device *device) : m_device(device) {}
    ~HidapiDevice() override { hid_close(m_device); }
    HidapiDevice(const HidapiDevice &) = delete;
    HidapiDevice &operator=(const HidapiDevice &) = delete;

    int Write(const unsigned char *data, size_t length) override { return hid_write(m_device, data, length); }
    int Read(unsigned char *data, size_t length, int timeoutMs) override
    {
        return hid_read_timeout(m_device, data, length, timeoutMs);
    }
    int SendFeatureReport(const unsigned char *data, size_t length) override
    {
        return hid_send_feature_report(m_device, data, length);
    }

private:
    hid_device *m_device;
};

} // namespace

std::vector<HidDeviceEntry> HidapiBackend::Enumerate() { return EnumerateHidDevices(); }

std::unique_ptr<HidDevice> HidapiBackend::Open(const std::string &path, int &error)
{
    hid_device *device = OpenHidPath(path, error);
    if (!device)
        return nullptr;
    return std::make_unique<HidapiDevice>(device);
}

HidapiBoard::HidapiBoard()
    : HidapiBoard(std::make_shared<HidapiBackend>(), CreateDefaultChangeSource(), WriteToStandardError, "/sys")
{
    // The delegated constructor has finished by now, so the members that ChooseDevice sets already
    // exist. An unset variable gives an empty string, which means no particular node is chosen.
    ChooseDevice(DeviceChoiceFromEnvironment());
}

// The lambda copies m_backend and not the parameter, which has already been moved from. This
// relies on m_backend being declared before m_cache, as members are initialised in declaration
// order. The copied shared_ptr also keeps the backend alive as long as the cache can call it.
HidapiBoard::HidapiBoard(std::shared_ptr<HidBackend> backend, std::unique_ptr<ChangeSource> changes,
                         WarningSink warn, std::string sysfsRoot)
    : m_backend(std::move(backend)), m_cache([backend = m_backend] { return backend->Enumerate(); }, std::move(changes)),
      m_warn(std::move(warn)), m_sysfsRoot(std::move(sysfsRoot))
{
}

HidapiBoard::~HidapiBoard()
{
    m_device.reset();
}

void HidapiBoard::ChooseDevice(const std::string &node)
{
    m_chosenNode = node;
    // A new choice may be wrong in its own way, so it gets its own warning.
    m_choiceWarned = false;
}

bool HidapiBoard::Find(unsigned vendorId, unsigned productId)
{
    // The old device is closed and its lengths cleared before the search, so a failed Find leaves
    // nothing open, even if a board was open before.
    m_device.reset();
    m_lengths = ReportLengths();
    const bool found = Open(vendorId, productId);
    Trace("findHidDevice", {vendorId, productId}, found);
    return found;
}

bool HidapiBoard::Open(unsigned vendorId, unsigned productId)
{
    const std::string path = m_cache.FindPath(vendorId, productId, m_chosenNode);
    if (path.empty()) {
        // A chosen node that is some other device is a typo the user should hear about, once.
        const HidDeviceEntry *other = m_chosenNode.empty() ? nullptr : m_cache.Listed(m_chosenNode);
        // Find may be called over and over while the program waits for a board; the flag limits
        // this message to one per ChooseDevice.
        if (other && !m_choiceWarned) {
            m_choiceWarned = true;
            char ids[64];
            std::snprintf(ids, sizeof ids, "vendor 0x%04x, product 0x%04x", other->vendorId, other->productId);
            m_warn(std::string("AtUsbHid: ") + m_chosenNode + " is not the board (" + ids + "); not opened.");
        }
        return false;
    }
    int error = 0;
    std::unique_ptr<HidDevice> device = m_backend->Open(path, error);
    if (!device) {
        // Only a refused permission earns the hint, once in the life of this object. Other
        // failures stay quiet, such as ENOENT for a node pulled after it was listed, or the 0 that
        // Windows reports.
        if ((error == EACCES || error == EPERM) && !m_permissionWarned) {
            m_permissionWarned = true;
            m_warn(PermissionHint(path));
        }
        return false;
    }
    m_device = std::move(device);
    // A descriptor that cannot be read leaves the lengths 0; the reports still flow.
    ReadDeviceReportLengths(path, m_sysfsRoot, m_lengths);
    return true;
}

void HidapiBoard::Close()
{
    m_device.reset();
    m_lengths = ReportLengths();
    Trace("closeDevice", {}, 0, false);
}

bool HidapiBoard::Write(const unsigned char *report)
{
    const bool sent = Send(report);
    Trace("writeData", report ? ReportArgs(report, REPORT_SIZE) : std::vector<TraceValue>(), sent);
    return sent;
}

bool HidapiBoard::Send(const unsigned char *report)
{
    if (!m_device || !report)
        return false;
    // An answer that arrived after its read gave up must not be taken for the answer to this
    // command: drop what is queued (bounded, in case the board keeps sending).
    std::array<unsigned char, 64> stale{};
    // A timeout of 0 makes the read return at once. The loop ends at the first result that is 0
    // (nothing queued) or negative (an error), or after MAX_STALE_REPORTS reports.
    for (int i = 0; i < MAX_STALE_REPORTS && m_device->Read(stale.data(), stale.size(), 0) > 0; ++i) {
    }
    // Byte 0 stays 0 as the report ID and the 8 report bytes follow from index 1, so 9 bytes go
    // out and only a return of 9 counts as sent.
    std::array<unsigned char, REPORT_SIZE + 1> buffer{};
    std::copy(report, report + REPORT_SIZE, buffer.begin() + 1);
    // hidraw sends a report whole or not at all; anything else is not the board's report.
    return m_device->Write(buffer.data(), buffer.size()) == static_cast<int>(buffer.size());
}

bool HidapiBoard::Read(unsigned char *report)
{
    const bool stored = Receive(report);
    Trace("readData", stored ? ReportArgs(report, REPORT_SIZE) : std::vector<TraceValue>(), stored);
    return stored;
}

bool HidapiBoard::Receive(unsigned char *report)
{
    if (!m_device || !report)
        return false;
    // Larger than any report the board sends; hidraw truncates longer ones.
    std::array<unsigned char, 64> buffer{};
    const int count = m_device->Read(buffer.data(), buffer.size(), READ_TIMEOUT_MS);
    // Catches an error (negative), a timeout (0) and a report that is too short, all before the
    // copy, so the caller's buffer is untouched on failure.
    if (count < REPORT_SIZE)
        return false;
    std::copy(buffer.begin(), buffer.begin() + REPORT_SIZE, report);
    return true;
}

bool HidapiBoard::SetFeature(const unsigned char *report)
{
    // The length counts the report-ID byte: a feature report of 8 data bytes gives 9, and `report`
    // must then hold 9 readable bytes. With no device, or no known feature report, the length is 0
    // and nothing is sent or read from `report`.
    const int length = m_device ? m_lengths.feature : 0;
    const bool sent = report && length > 0 && m_device->SendFeatureReport(report, size_t(length)) > 0;
    Trace("setFeature", report && length > 0 ? ReportArgs(report, size_t(length)) : std::vector<TraceValue>(), sent);
    return sent;
}

int HidapiBoard::InputReportLength()
{
    const int length = Length(&ReportLengths::input);
    Trace("getInputReportLength", {}, length);
    return length;
}

int HidapiBoard::OutputReportLength()
{
    const int length = Length(&ReportLengths::output);
    Trace("getOutputReportLength", {}, length);
    return length;
}

int HidapiBoard::FeatureReportLength()
{
    const int length = Length(&ReportLengths::feature);
    Trace("getFeatureReportLength", {}, length);
    return length;
}

bool HidapiBoard::RegisterNotification(void *window)
{
    const bool registered = WatchDevicesFor(window);
    Trace("hidRegisterDeviceNotification", {}, registered);
    return registered;
}

// Has no result to record, so the trace line is written with hasResult false, as in Close.
void HidapiBoard::UnregisterNotification(void *window)
{
    UnwatchDevicesFor(window);
    Trace("hidUnregisterDeviceNotification", {}, 0, false);
}

bool HidapiBoard::IsMyNotification(unsigned long value)
{
    const bool mine = IsBoardNotification(value);
    Trace("isMyDeviceNotification", {value}, mine);
    return mine;
}

bool HidapiBoard::OpenTrace(const std::string &path, std::function<double()> clockMs)
{
    m_clockMs = std::move(clockMs);
    return m_trace.Open(path);
}

void HidapiBoard::Trace(const char *function, std::vector<TraceValue> args, long result, bool hasResult)
{
    // The clock is read only for a call that is traced.
    if (m_trace.IsOpen())
        m_trace.Record(m_clockMs ? m_clockMs() : MonotonicMs(), function, std::move(args), result, hasResult);
}

} // namespace atusbhid
