// Linux: hidraw nodes, opened after checking them ourselves, and their descriptors in sysfs.
#include "HidPlatform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atusbhid {

hid_device *OpenHidPath(const std::string &path, int &error)
{
    error = 0;
    // A listed node that is gone (pulled since the last enumeration) is told without an open
    // that fails: the search repeats every 10 ms, and a failed open is what costs (in umockdev's
    // emulation each one takes a slot that is never given back).
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) {
        error = errno;
        return nullptr;
    }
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

bool SameDevicePath(const std::string &listed, const std::string &given) { return listed == given; }

std::string ResolvedDevicePath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    // A link to a node that is gone (pulled) still names it.
    const ssize_t length = readlink(path.c_str(), resolved, sizeof resolved - 1);
    return length > 0 ? std::string(resolved, static_cast<size_t>(length)) : path;
}

bool ReadDeviceReportLengths(const std::string &path, const std::string &sysfsRoot, ReportLengths &lengths)
{
    return ReadReportLengths(path, sysfsRoot, lengths);
}

} // namespace atusbhid
