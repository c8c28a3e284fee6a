// The change source of Linux: a udev monitor on the hidraw subsystem.
#include "ChangeSource.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

namespace atusbhid {

namespace {

class UdevChangeSource : public ChangeSource {
public:
    UdevChangeSource(udev *context, udev_monitor *monitor) : m_udev(context), m_monitor(monitor) {}
    ~UdevChangeSource() override
    {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }
    UdevChangeSource(const UdevChangeSource &) = delete;
    UdevChangeSource &operator=(const UdevChangeSource &) = delete;

    bool Changed() override
    {
        // Drain every queued event: one rescan covers them all.
        bool changed = false;
        for (;;) {
            pollfd pfd{udev_monitor_get_fd(m_monitor), POLLIN, 0};
            if (poll(&pfd, 1, 0) <= 0)
                break;
            // An error here is most likely an overflowed queue: events were lost, so rescan.
            if (pfd.revents & ~POLLIN)
                changed = true;
            udev_device *device = udev_monitor_receive_device(m_monitor);
            if (!device)
                break;
            udev_device_unref(device);
            changed = true;
        }
        return changed;
    }

private:
    udev *m_udev;
    udev_monitor *m_monitor;
};

} // namespace

std::unique_ptr<ChangeSource> CreateUdevChangeSource()
{
    // libudev itself silences a "udev" monitor when the daemon is not running.
    if (access("/run/udev/control", F_OK) != 0)
        return nullptr;
    udev *context = udev_new();
    if (!context)
        return nullptr;
    udev_monitor *monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevChangeSource>(context, monitor);
}

std::unique_ptr<ChangeSource> CreateSystemChangeSource() { return CreateUdevChangeSource(); }

} // namespace atusbhid
