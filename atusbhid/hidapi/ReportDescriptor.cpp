/*
 * Works out the largest input, output and feature report of a device by walking the items of its
 * HID report descriptor. Global items change a current state, and each Input, Output or Feature
 * item adds size times count bits to the total for the current report ID and kind. The totals
 * become byte lengths only at the end, so a descriptor that breaks off still yields what came
 * before the fault. ReadReportLengths feeds the same parser from a sysfs file.
 */
#include "ReportDescriptor.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace atusbhid {

namespace {

// A short item's prefix byte holds the data size code in bits 0-1, the type in bits 2-3 and the
// tag in bits 4-7. The bytes 0x95 0x08 thus give size 1, type 1 and tag 9, which is a Report Count
// of 8.
constexpr unsigned char LONG_ITEM_PREFIX = 0xFE;
constexpr unsigned TYPE_MAIN = 0;
constexpr unsigned TYPE_GLOBAL = 1;
constexpr unsigned TAG_INPUT = 8;
constexpr unsigned TAG_OUTPUT = 9;
constexpr unsigned TAG_FEATURE = 11;
constexpr unsigned TAG_REPORT_SIZE = 7;
constexpr unsigned TAG_REPORT_ID = 8;
constexpr unsigned TAG_REPORT_COUNT = 9;
constexpr unsigned TAG_PUSH = 10;
constexpr unsigned TAG_POP = 11;
constexpr size_t MAX_PUSH_DEPTH = 16;
constexpr uint64_t MAX_REPORT_BITS = uint64_t(MAX_REPORT_BYTES) * 8;

enum Kind { KIND_INPUT, KIND_OUTPUT, KIND_FEATURE, KIND_COUNT };

// The values that Push saves and Pop restores together. Main items do not reset them, so a second
// Input item without new globals adds the same number of bits again.
struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

class Parser {
public:
    bool Parse(const unsigned char *data, size_t size)
    {
        size_t pos = 0;
        while (pos < size) {
            const unsigned char prefix = data[pos];
            const size_t left = size - pos;
            // Must be tested before the short-item decoding, which would read this prefix as an
            // item with 2 data bytes.
            if (prefix == LONG_ITEM_PREFIX) {
                // Long item: prefix, data size, tag, data. No long items are defined; skip them.
                if (left < 3 || left < size_t(3) + data[pos + 1])
                    return false;
                pos += size_t(3) + data[pos + 1];
                continue;
            }
            // Size codes 0, 1 and 2 are byte counts, but code 3 stands for 4 bytes.
            const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
            if (left < 1 + dataSize)
                return false;
            uint32_t value = 0;
            // Data bytes come lowest first: 0x34 0x12 gives 0x1234. An item without data gives 0.
            for (size_t i = 0; i < dataSize; ++i)
                value |= uint32_t(data[pos + 1 + i]) << (8 * i);
            pos += 1 + dataSize;
            if (!Item((prefix >> 2) & 3, prefix >> 4, value))
                return false;
        }
        return true;
    }

    ReportLengths Lengths() const
    {
        ReportLengths lengths;
        int *fields[KIND_COUNT] = {&lengths.input, &lengths.output, &lengths.feature};
        for (const auto &report : m_bits)
            for (int kind = 0; kind < KIND_COUNT; ++kind)
                if (report[kind] > 0) {
                    // Rounds up to whole bytes and adds the report-ID byte: 64 bits give 8 + 1 =
                    // 9, and 12 bits give 2 + 1 = 3.
                    const int bytes = int((report[kind] + 7) / 8) + 1;
                    if (bytes > *fields[kind])
                        *fields[kind] = bytes;
                }
        return lengths;
    }

private:
    bool Item(unsigned type, unsigned tag, uint32_t value)
    {
        if (type == TYPE_MAIN) {
            if (tag == TAG_INPUT)
                return AddBits(KIND_INPUT);
            if (tag == TAG_OUTPUT)
                return AddBits(KIND_OUTPUT);
            if (tag == TAG_FEATURE)
                return AddBits(KIND_FEATURE);
            return true;
        }
        if (type != TYPE_GLOBAL)
            return true;
        switch (tag) {
        case TAG_REPORT_SIZE:
            m_state.reportSize = value;
            return true;
        case TAG_REPORT_COUNT:
            m_state.reportCount = value;
            return true;
        case TAG_REPORT_ID:
            // The upper bound keeps reportId a valid index into the 256 rows of m_bits. Row 0 is
            // left to descriptors that declare no report ID.
            if (value == 0 || value > 255)
                return false;
            m_state.reportId = value;
            return true;
        case TAG_PUSH:
            if (m_stack.size() >= MAX_PUSH_DEPTH)
                return false;
            m_stack.push_back(m_state);
            return true;
        case TAG_POP:
            if (m_stack.empty())
                return false;
            m_state = m_stack.back();
            m_stack.pop_back();
            return true;
        default:
            return true;
        }
    }

    bool AddBits(Kind kind)
    {
        // Both factors are below 2^32 and the sum so far is bounded, so nothing wraps before the check.
        uint64_t &bits = m_bits[m_state.reportId][kind];
        // The total is stored only once it passes the limit, so a refused item leaves the earlier
        // sum for Lengths to report.
        const uint64_t total = bits + uint64_t(m_state.reportSize) * m_state.reportCount;
        if (total > MAX_REPORT_BITS)
            return false;
        bits = total;
        return true;
    }

    GlobalState m_state;
    std::vector<GlobalState> m_stack;
    std::array<std::array<uint64_t, KIND_COUNT>, 256> m_bits{};
};

} // namespace

bool ParseReportDescriptor(const unsigned char *data, size_t size, ReportLengths &lengths)
{
    if (data == nullptr && size != 0) {
        lengths = ReportLengths();
        return false;
    }
    Parser parser;
    // An empty descriptor counts as well formed and gives three zero lengths; the parser is not
    // run, so a null `data` is never read.
    const bool ok = size == 0 || parser.Parse(data, size);
    lengths = parser.Lengths();
    return ok;
}

bool ReadReportLengths(const std::string &devicePath, const std::string &sysfsRoot,
                       ReportLengths &lengths)
{
    // Keeps what follows the last slash: /dev/hidraw3 gives hidraw3. Without a slash find_last_of
    // returns npos, which wraps to 0 on adding 1, so the whole string is used.
    const std::string node = devicePath.substr(devicePath.find_last_of('/') + 1);
    if (node.empty())
        return false;
    std::ifstream file(sysfsRoot + "/class/hidraw/" + node + "/device/report_descriptor",
                       std::ios::binary);
    if (!file)
        return false;
    std::vector<unsigned char> bytes(MAX_DESCRIPTOR_BYTES);
    file.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    // Only bad() is tested because a file shorter than the buffer, the usual case, sets the eof
    // and fail bits. gcount() then tells how many bytes are real.
    if (file.bad())
        return false;
    bytes.resize(size_t(file.gcount()));
    return ParseReportDescriptor(bytes.data(), bytes.size(), lengths);
}

} // namespace atusbhid
