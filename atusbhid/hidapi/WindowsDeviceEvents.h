// HID device-interface notifications on Windows, shared by the library's own change source and
// the registrations it makes for the program's windows.
#pragma once

#include <windows.h>

#include <dbt.h>

#include <string>

namespace atusbhid {

// The class of the library's own hidden window (ChangeSourceWindows.cpp).
constexpr const wchar_t *DEVICE_CHANGE_WINDOW_CLASS = L"QTX4720.AtUsbHid.DeviceChanges";

// Registers `window` for WM_DEVICECHANGE on arrivals and removals of HID device interfaces (the
// interface class of HidD_GetHidGuid). Null on failure.
HDEVNOTIFY RegisterHidInterfaceNotification(HWND window);

// For a WM_DEVICECHANGE's wParam and lParam: true when they report a HID device interface
// arriving or being removed, with `path` its interface path (characters outside ASCII as '?').
bool HidInterfaceChange(WPARAM event, LPARAM data, std::string &path);

// HID interfaces seen coming or going in this process, by whichever window saw them first.
void NoteDeviceChange();
unsigned long DeviceChangeCount();

} // namespace atusbhid
