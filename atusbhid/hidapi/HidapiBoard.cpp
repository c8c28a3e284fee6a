#include "HidapiBoard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace atusbhid {

namespace {
std::atomic<unsigned long> g_enumerationCount{0};
}

std::vector<HidDeviceEntry> EnumerateHidDevices()
{
    ++g_enumerationCount;
    std::vector<HidDeviceEntry> devices;
    hid_device_info *list = hid_enumerate(0, 0);
    for (const hid_device_info *info = list; info; info = info->next)
        if (info->path)
            devices.push_back({info->path, info->vendor_id, info->product_id});
    hid_free_enumeration(list);
    return devices;
}

unsigned long HidEnumerationCount() { return g_enumerationCount; }

hid_device *OpenHidPath(const std::string &path, int &error)
{
    error = 0;
    // Check the node ourselves first: hidapi keeps no errno (a missing permission must be told
    // from the rest), and hidapi 0.13 writes into its freed device when the descriptor-size
    // query fails on a node that vanished or is not hidraw.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    int descriptorSize = 0;
    const bool usable = ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize) >= 0;
    if (!usable)
        error = errno;
    close(fd);
    if (!usable)
        return nullptr;
    return hid_open_path(path.c_str());
}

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

HidapiBoard::HidapiBoard()
    : HidapiBoard(DeviceCache(EnumerateHidDevices, CreateDefaultChangeSource()), OpenHidPath,
                  WriteToStandardError, "/sys")
{
}

HidapiBoard::HidapiBoard(DeviceCache cache, HidOpener open, WarningSink warn, std::string sysfsRoot)
    : m_cache(std::move(cache)), m_open(std::move(open)), m_warn(std::move(warn)),
      m_sysfsRoot(std::move(sysfsRoot))
{
}

HidapiBoard::~HidapiBoard() { Close(); }

bool HidapiBoard::Find(unsigned vendorId, unsigned productId)
{
    Close();
    const std::string path = m_cache.FindPath(vendorId, productId);
    if (path.empty())
        return false;
    int error = 0;
    hid_device *device = m_open(path, error);
    if (!device) {
        if ((error == EACCES || error == EPERM) && !m_permissionWarned) {
            m_permissionWarned = true;
            m_warn(PermissionHint(path));
        }
        return false;
    }
    m_device = device;
    // A descriptor that cannot be read leaves the lengths 0; the reports still flow.
    m_lengths = ReportLengths();
    ReadReportLengths(path, m_sysfsRoot, m_lengths);
    return true;
}

void HidapiBoard::Close()
{
    if (m_device)
        hid_close(m_device);
    m_device = nullptr;
    m_lengths = ReportLengths();
}

bool HidapiBoard::Write(const unsigned char *report)
{
    if (!m_device || !report)
        return false;
    // An answer that arrived after its read gave up must not be taken for the answer to this
    // command: drop what is queued (bounded, in case the board keeps sending).
    std::array<unsigned char, 64> stale{};
    for (int i = 0; i < MAX_STALE_REPORTS && hid_read_timeout(m_device, stale.data(), stale.size(), 0) > 0; ++i) {
    }
    std::array<unsigned char, REPORT_SIZE + 1> buffer{};
    std::copy(report, report + REPORT_SIZE, buffer.begin() + 1);
    return hid_write(m_device, buffer.data(), buffer.size()) > 0;
}

bool HidapiBoard::Read(unsigned char *report)
{
    if (!m_device || !report)
        return false;
    // Larger than any report the board sends; hidraw truncates longer ones.
    std::array<unsigned char, 64> buffer{};
    const int count = hid_read_timeout(m_device, buffer.data(), buffer.size(), READ_TIMEOUT_MS);
    if (count < REPORT_SIZE)
        return false;
    std::copy(buffer.begin(), buffer.begin() + REPORT_SIZE, report);
    return true;
}

bool HidapiBoard::SetFeature(const unsigned char *report)
{
    if (!m_device || !report || m_lengths.feature <= 0)
        return false;
    return hid_send_feature_report(m_device, report, size_t(m_lengths.feature)) > 0;
}

} // namespace atusbhid
