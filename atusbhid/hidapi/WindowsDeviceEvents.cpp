/*
 * Asks Windows to report HID interface changes to a window, and decodes the messages that come
 * back into an interface path. It also keeps a process-wide count of changes, atomic so that
 * threads can add to it and read it without a lock.
 */
#include "WindowsDeviceEvents.h"

// MinGW's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <atomic>
#include <cstddef>

namespace atusbhid {

namespace {
std::atomic<unsigned long> g_deviceChanges{0};
}

HDEVNOTIFY RegisterHidInterfaceNotification(HWND window)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

bool HidInterfaceChange(WPARAM event, LPARAM data, std::string &path)
{
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || data == 0)
        return false;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The size must reach as far as dbcc_name before the cast below, since other device types
    // carry a different, possibly shorter structure behind the same header.
    if (header->dbch_size < nameOffset || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return false;
    const auto *interface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(data);
    GUID hid;
    HidD_GetHidGuid(&hid);
    if (!IsEqualGUID(interface->dbcc_classguid, hid))
        return false;
    // The name ends at its terminator or at the end of the structure, whichever comes first.
    const size_t room = (header->dbch_size - nameOffset) / sizeof(wchar_t);
    path.clear();
    for (size_t i = 0; i < room && interface->dbcc_name[i] != L'\0'; ++i) {
        const wchar_t c = interface->dbcc_name[i];
        path.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return true;
}

void NoteDeviceChange() { ++g_deviceChanges; }

unsigned long DeviceChangeCount() { return g_deviceChanges; }

} // namespace atusbhid
