// What differs between the systems in reaching one listed HID device: opening its path, the
// device a given path names, and the report lengths of an opened device. HidPlatformLinux.cpp
// works on hidraw nodes and sysfs, HidPlatformWindows.cpp on HID device-interface paths.
#pragma once

#include "ReportDescriptor.h"

#include <hidapi.h>

#include <string>

namespace atusbhid {

// Opens a listed path; null on failure, with `error` the errno of opening the node (Linux), or 0
// when the system gives none (Windows).
hid_device *OpenHidPath(const std::string &path, int &error);

// The listed path a given path names: on Linux the node behind a link (a udev rule may give a
// board a stable name), on Windows the path itself.
std::string ResolvedDevicePath(const std::string &path);

// Whether a given path names the listed one: the same bytes on Linux; on Windows, where
// device-interface paths are case-insensitive, the same letters in any case (a user copies a path
// from the Device Manager in capitals, hidapi lists it in small letters).
bool SameDevicePath(const std::string &listed, const std::string &given);

// The report lengths of the device at a listed path, counted as ReportLengths counts: on Linux
// from <sysfsRoot>/class/hidraw/<node>/device/report_descriptor, on Windows from the HID
// capabilities of the device interface (`sysfsRoot` unused). False when they cannot be read.
bool ReadDeviceReportLengths(const std::string &path, const std::string &sysfsRoot, ReportLengths &lengths);

} // namespace atusbhid
