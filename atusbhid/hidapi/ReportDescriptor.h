// Report lengths from a HID report descriptor, as the board library reports them.
#pragma once

#include <cstddef>
#include <string>

namespace atusbhid {

// Largest report of each kind in bytes, counting the report-ID byte whether or not the device
// uses report IDs (8 data bytes give 9). 0 when the descriptor declares no report of that kind.
struct ReportLengths {
    int input = 0;
    int output = 0;
    int feature = 0;
};

// Parses the report descriptor's global items Report Size, Report Count, Report ID, Push and Pop
// and its main items Input, Output and Feature; long items are skipped. Returns false on a
// malformed descriptor (truncated item, Report ID 0 or above 255, Pop without Push, Push nested
// too deep, a report larger than MAX_REPORT_BYTES); lengths then hold what the items before the
// fault declared. Never reads outside data[0, size).
bool ParseReportDescriptor(const unsigned char *data, size_t size, ReportLengths &lengths);

// Reads and parses <sysfsRoot>/class/hidraw/<node>/device/report_descriptor for a device path
// such as /dev/hidraw3. False when the file cannot be read or does not parse.
bool ReadReportLengths(const std::string &devicePath, const std::string &sysfsRoot,
                       ReportLengths &lengths);

constexpr int MAX_REPORT_BYTES = 65536;
constexpr size_t MAX_DESCRIPTOR_BYTES = 4096;

} // namespace atusbhid
