/*
 * Checks how a HID report descriptor is turned into the largest input, output and feature report
 * lengths, first from byte arrays and then from a file in a made-up sysfs tree. One table of
 * descriptors serves two tests: the first compares exact lengths, the second cuts the valid
 * entries at each shorter size. Random bytes then check that the lengths stay within limits on
 * input that follows no grammar.
 */
#include "ReportDescriptor.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using atusbhid::ParseReportDescriptor;
using atusbhid::ReportLengths;

namespace {

using Bytes = std::vector<unsigned char>;

// The board's shape: one vendor collection with an 8-byte IN and an 8-byte OUT report.
const Bytes VENDOR_8_IN_8_OUT = {
    0x06, 0x00, 0xFF, // Usage Page (vendor)
    0x09, 0x01,       // Usage
    0xA1, 0x01,       // Collection (Application)
    0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08,       // Report Size 8
    0x95, 0x08,       // Report Count 8
    0x81, 0x02,       // Input
    0x09, 0x03,
    0x91, 0x02,       // Output, same size and count
    0xC0};

// The boot keyboard: 8 input bytes, 5 LED bits padded to one output byte.
const Bytes BOOT_KEYBOARD = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01,
    0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07,
    0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// Report IDs: ID 1 has 4 input and 1 output byte, ID 2 has 16 input bytes, ID 3 a 2-byte feature.
const Bytes WITH_REPORT_IDS = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x95, 0x01, 0x91, 0x02,
    0x85, 0x02, 0x95, 0x10, 0x81, 0x02,
    0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0xB1, 0x02,
    0xC0};

// Push keeps size 8, count 4 and ID 1 while a 16-byte input of ID 2 is declared; Pop restores them.
const Bytes PUSH_POP = {
    0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4,
    0x85, 0x02, 0x75, 0x10, 0x95, 0x08, 0x81, 0x02,
    0xB4, 0x81, 0x02, 0x81, 0x02};

// The expected lengths count one byte for the report ID on top of the data, even where the
// descriptor declares no ID, so 8 data bytes give 9. A kind without any report gives 0. Where ok
// is false, the lengths are those gathered before the fault.
struct DescriptorCase {
    const char *name;
    Bytes bytes;
    bool ok;
    int input;
    int output;
    int feature;
};

// Some rows worked out: the keyboard's output is 5 + 3 bits, one byte, so 2 with the ID. Nine bits
// of input round up to 2 bytes and give 3. In the push and pop row, ID 2 has 8 fields of 16 bits,
// 16 bytes, so 17; after the pop, ID 1 gets two inputs of 4 bytes, which is less. Had the pop
// restored nothing, ID 2 would have grown to 48 bytes.
const DescriptorCase CASES[] = {
    {"vendor 8 in, 8 out", VENDOR_8_IN_8_OUT, true, 9, 9, 0},
    {"boot keyboard", BOOT_KEYBOARD, true, 9, 2, 0},
    {"report IDs: largest per kind", WITH_REPORT_IDS, true, 17, 2, 3},
    {"push and pop", PUSH_POP, true, 17, 0, 0},
    {"empty", {}, true, 0, 0, 0},
    {"bits round up to bytes", {0x75, 0x01, 0x95, 0x09, 0x81, 0x02}, true, 3, 0, 0},
    {"four-byte data", {0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x03, 0x00, 0x00, 0x00, 0xB1, 0x02}, true, 0, 0, 4},
    {"long item skipped", {0xFE, 0x02, 0x10, 0x75, 0x95, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02}, true, 3, 0, 0},
    {"main items other than reports", {0x75, 0x08, 0x95, 0x02, 0xA1, 0x01, 0xC0}, true, 0, 0, 0},
    {"truncated short item keeps what came before",
     {0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x96, 0x01}, false, 9, 0, 0},
    {"truncated long item", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xFE, 0x05, 0x10, 0x01}, false, 2, 0, 0},
    {"long item header cut", {0xFE, 0x01}, false, 0, 0, 0},
    {"report ID 0", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, false, 0, 0, 0},
    {"report ID above 255", {0x86, 0x00, 0x01}, false, 0, 0, 0},
    {"pop without push", {0xB4}, false, 0, 0, 0},
    {"push nested too deep", Bytes(17, 0xA4), false, 0, 0, 0},
    {"report too large does not wrap",
     {0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
      0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
     false, 2, 0, 0},
};

TEST(ReportDescriptor, FixtureTable)
{
    for (const DescriptorCase &c : CASES) {
        SCOPED_TRACE(c.name);
        ReportLengths lengths;
        // Starting from -1 shows that the parser sets all three lengths itself, to 0 where there
        // is no report, and also when it fails.
        lengths.input = lengths.output = lengths.feature = -1;
        EXPECT_EQ(ParseReportDescriptor(c.bytes.data(), c.bytes.size(), lengths), c.ok);
        EXPECT_EQ(lengths.input, c.input);
        EXPECT_EQ(lengths.output, c.output);
        EXPECT_EQ(lengths.feature, c.feature);
    }
}

// Each cut copy has exactly its own size on the heap, so a read past the end shows under ASan.
TEST(ReportDescriptor, EveryPrefixOfTheFixturesStaysInBoundsAndBelowTheWhole)
{
    for (const DescriptorCase &c : CASES) {
        // Only the descriptors that parse in full are cut; the failing ones already end early or
        // break a rule.
        if (!c.ok)
            continue;
        for (size_t size = 0; size < c.bytes.size(); ++size) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + long(size));
            ReportLengths lengths;
            // The result is not checked, because a cut may fall between two items, which is valid,
            // or inside one, which is not.
            ParseReportDescriptor(cut.data(), cut.size(), lengths);
            // Further items can only add reports or make them longer, so a prefix may never give
            // more than the whole.
            EXPECT_LE(lengths.input, c.input);
            EXPECT_LE(lengths.output, c.output);
            EXPECT_LE(lengths.feature, c.feature);
        }
    }
}

TEST(ReportDescriptor, RandomBytesGiveBoundedLengths)
{
    // The fixed seed makes each run try the same bytes, so a failure can be repeated.
    std::mt19937 random(4720);
    for (int round = 0; round < 5000; ++round) {
        // Sizes run from 0 to 63, the empty descriptor included.
        Bytes bytes(random() % 64);
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(random());
        ReportLengths lengths;
        ParseReportDescriptor(bytes.data(), bytes.size(), lengths);
        for (int length : {lengths.input, lengths.output, lengths.feature}) {
            ASSERT_GE(length, 0);
            // The extra 1 is the report ID byte, which the limit on data bytes does not count.
            ASSERT_LE(length, atusbhid::MAX_REPORT_BYTES + 1);
        }
    }
}

TEST(ReportDescriptor, NullWithSizeIsRejected)
{
    ReportLengths lengths;
    EXPECT_FALSE(ParseReportDescriptor(nullptr, 4, lengths));
    // With size 0 the pointer is not needed, so null counts as an empty descriptor and succeeds,
    // like the empty row of the table.
    EXPECT_TRUE(ParseReportDescriptor(nullptr, 0, lengths));
}

class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID in the name keeps test processes running at the same time out of each
        // other's tree.
        m_root = std::filesystem::temp_directory_path() /
                 ("qtx-hidapi-sysfs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root / "class/hidraw/hidraw3/device");
        // The stream is local, so it is flushed and closed when SetUp returns, before the test
        // body reads the file.
        std::ofstream file(m_root / "class/hidraw/hidraw3/device/report_descriptor", std::ios::binary);
        file.write(reinterpret_cast<const char *>(VENDOR_8_IN_8_OUT.data()),
                   std::streamsize(VENDOR_8_IN_8_OUT.size()));
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path m_root;
};

TEST_F(SysfsTree, ReadsTheDescriptorOfTheNodesDevice)
{
    ReportLengths lengths;
    // The last part of the node's path, hidraw3, selects the directory under class/hidraw in the
    // given root; no real device is needed.
    ASSERT_TRUE(atusbhid::ReadReportLengths("/dev/hidraw3", m_root.string(), lengths));
    EXPECT_EQ(lengths.input, 9);
    EXPECT_EQ(lengths.output, 9);
    EXPECT_EQ(lengths.feature, 0);
}

TEST_F(SysfsTree, MissingDescriptorFails)
{
    ReportLengths lengths;
    EXPECT_FALSE(atusbhid::ReadReportLengths("/dev/hidraw4", m_root.string(), lengths));
    // A path that ends in a slash has no node name to look up, and this has to fail like the node
    // without a directory above.
    EXPECT_FALSE(atusbhid::ReadReportLengths("/dev/", m_root.string(), lengths));
}

} // namespace
