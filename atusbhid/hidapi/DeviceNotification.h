// Plug notifications for a window of the program: what hidRegisterDeviceNotification,
// hidUnregisterDeviceNotification and isMyDeviceNotification do. Windows sends WM_DEVICECHANGE
// for HID device interfaces to a registered window (DeviceNotificationWindows.cpp); Linux has no
// such messages and the program polls with findHidDevice (DeviceNotificationPolled.cpp).
#pragma once

#include <string>

namespace atusbhid {

// Whether a device-interface path names the device with these identifiers: it holds both
// "VID_xxxx" and "PID_xxxx" (four hex digits each, in any case) as parts of their own, as in
// \\?\HID#VID_03EB&PID_2013#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}.
bool InterfacePathNames(const std::string &path, unsigned vendorId, unsigned productId);

// Windows: registers `window`, an HWND of this process, for arrivals and removals of HID device
// interfaces; false for a null window, one of another process, or when Windows refuses. Linux:
// true, and nothing is ever sent.
bool WatchDevicesFor(void *window);
// Undoes WatchDevicesFor; nothing for a window that is not registered.
void UnwatchDevicesFor(void *window);
// Windows: whether `value`, the data (lParam) of a WM_DEVICECHANGE being delivered to a
// registered window, reports an interface of the board arriving or leaving. Linux: false.
bool IsBoardNotification(unsigned long value);

} // namespace atusbhid
