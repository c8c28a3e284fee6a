// Windows: HID device-interface paths as hidapi lists them, opened by hidapi; the report lengths
// from the interface's HID capabilities, which count the report-ID byte as this library does.
#include "HidPlatform.h"

#include <algorithm>

#include <windows.h>

// NTSTATUS, which the HID parser's header uses without declaring.
#include <ntdef.h>

// MinGW's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

namespace atusbhid {

namespace {

std::wstring Wide(const std::string &text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace

hid_device *OpenHidPath(const std::string &path, int &error)
{
    // Windows keeps no errno for hidapi's CreateFile; a device another program holds
    // exclusively just fails to open.
    error = 0;
    return hid_open_path(path.c_str());
}

std::string ResolvedDevicePath(const std::string &path) { return path; }

bool SameDevicePath(const std::string &listed, const std::string &given)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return listed.size() == given.size() &&
           std::equal(listed.begin(), listed.end(), given.begin(),
                      [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); });
}

bool ReadDeviceReportLengths(const std::string &path, const std::string &, ReportLengths &lengths)
{
    // No access rights are needed for the capabilities, so this works beside hidapi's handle.
    const HANDLE device = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    bool read = false;
    if (HidD_GetPreparsedData(device, &preparsed)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
            lengths.input = caps.InputReportByteLength;
            lengths.output = caps.OutputReportByteLength;
            lengths.feature = caps.FeatureReportByteLength;
            read = true;
        }
        HidD_FreePreparsedData(preparsed);
    }
    CloseHandle(device);
    return read;
}

} // namespace atusbhid
