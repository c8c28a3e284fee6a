/*
 * Checks when DeviceCache enumerates again and which listed path it picks, then the clock-driven
 * change source and the default one. The cache gets its devices from a callback that counts its
 * calls and its changes from a flag, both held in the fixture. A test therefore alters m_devices
 * first and sets m_changed after, and the next lookup consumes the flag and enumerates once.
 */
#include "ChangeSource.h"
#include "DeviceCache.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

using atusbhid::DeviceCache;
using atusbhid::HidDeviceEntry;

namespace {

// A change source the test flips by hand.
class ManualChangeSource : public atusbhid::ChangeSource {
public:
    explicit ManualChangeSource(bool *changed) : m_changed(changed) {}
    bool Changed() override
    {
        // Reading clears the flag, so one flip gives exactly one change and the lookup after it
        // uses the kept list again.
        const bool changed = *m_changed;
        *m_changed = false;
        return changed;
    }

private:
    // Not owned: it points into the fixture, which outlives the caches its tests make.
    bool *m_changed;
};

class DeviceCacheTest : public ::testing::Test {
protected:
    DeviceCache MakeCache()
    {
        return DeviceCache(
            [this] {
                ++m_enumerations;
                // Returns a copy of the list as it is at this call, so later edits to m_devices
                // stay unseen until the next enumeration.
                return m_devices;
            },
            std::make_unique<ManualChangeSource>(&m_changed));
    }

    std::vector<HidDeviceEntry> m_devices;
    int m_enumerations = 0;
    bool m_changed = false;
};

TEST_F(DeviceCacheTest, EnumeratesOnceUntilAChangeIsReported)
{
    DeviceCache cache = MakeCache();
    // An empty list is kept like any other: finding nothing is no reason to enumerate again.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(cache.FindPath(0x03EB, 0x2013), "");
    EXPECT_EQ(m_enumerations, 1);

    m_devices = {{"/dev/hidraw2", 0x03EB, 0x2013}};
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013), "") << "a plug is seen only after a change";
    m_changed = true;
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013), "/dev/hidraw2");
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013), "/dev/hidraw2");
    EXPECT_EQ(m_enumerations, 2);

    m_devices.clear();
    m_changed = true;
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013), "") << "an unplug empties the list";
    EXPECT_EQ(m_enumerations, 3);
}

TEST_F(DeviceCacheTest, MatchesBothIdentifiersAndTakesTheFirst)
{
    // The first two entries each match only one of the two identifiers, and the last two match
    // both, so the answer has to be the earlier of those.
    m_devices = {{"/dev/hidraw0", 0x03EB, 0x2014},
                 {"/dev/hidraw1", 0x03EC, 0x2013},
                 {"/dev/hidraw2", 0x03EB, 0x2013},
                 {"/dev/hidraw3", 0x03EB, 0x2013}};
    DeviceCache cache = MakeCache();
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013), "/dev/hidraw2");
    // 0x103EB cut to 16 bits would be 0x03EB and would find the board.
    EXPECT_EQ(cache.FindPath(0x103EB, 0x2013), "") << "identifiers are not truncated to 16 bits";
    EXPECT_EQ(cache.FindPath(0, 0), "") << "zero is no wildcard";
}

// A chosen path finds its own device only, with both identifiers; on Windows in any case.
TEST_F(DeviceCacheTest, AChosenPathFindsOnlyItsDevice)
{
#ifdef _WIN32
    const std::string first = "\\\\?\\hid#vid_03eb&pid_2013#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string second = "\\\\?\\hid#vid_03eb&pid_2013#7&3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    std::string otherCase = second;
    for (char &c : otherCase)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#else
    const std::string first = "/dev/hidraw0", second = "/dev/hidraw1", otherCase = "/dev/HIDRAW1";
#endif
    m_devices = {{first, 0x03EB, 0x2013}, {second, 0x03EB, 0x2013}};
    DeviceCache cache = MakeCache();
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013, second), second);
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2014, second), "") << "the identifiers must match too";
    // The whole path must match; a listed path that is only the beginning of the chosen one does
    // not count.
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013, second + "0"), "");
#ifdef _WIN32
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013, otherCase), second) << "the listed path is given back";
#else
    EXPECT_EQ(cache.FindPath(0x03EB, 0x2013, otherCase), "") << "Linux names heed case";
#endif
}

TEST(PeriodicChangeSource, ReportsOncePerIntervalOnItsClock)
{
    // The interval runs from construction at 5000: at 5999 only 999 have passed, and at 6000 the
    // full 1000 have. The jump to 9500 spans three intervals but gives a single change.
    long long now = 5000;
    atusbhid::PeriodicChangeSource source(1000, [&now] { return now; });
    EXPECT_FALSE(source.Changed());
    now = 5999;
    EXPECT_FALSE(source.Changed());
    now = 6000;
    EXPECT_TRUE(source.Changed());
    EXPECT_FALSE(source.Changed());
    now = 9500;
    EXPECT_TRUE(source.Changed()) << "a long gap gives one change, not several";
    EXPECT_FALSE(source.Changed());
}

TEST(DefaultChangeSource, FallsBackWhenUdevIsMissing)
{
    // The udev monitor where udev runs, else the timed rescan: never nothing.
    auto source = atusbhid::CreateDefaultChangeSource();
    // Either kind of source passes, so the result does not depend on whether udev runs on the test
    // machine.
    ASSERT_NE(source, nullptr);
}

} // namespace
