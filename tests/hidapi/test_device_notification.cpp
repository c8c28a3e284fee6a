// Whether a device-interface path names the board: what isMyDeviceNotification decides on
// Windows. Plain string logic, so it runs on every system.
#include "DeviceNotification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr unsigned BOARD_VID = 0x03EB;
constexpr unsigned BOARD_PID = 0x2013;

struct PathCase {
    const char *path;
    bool board;
};

// Letter case must not matter, and each identifier has to be a whole field: an extra digit, as in
// pid_20130, or a letter in front, as in xvid_03eb, spoils the match. Both identifiers must be
// present, and a vid_03eb further back, in the part after the second #, does not count.
TEST(InterfacePathNames, TellsTheBoardsInterfacesFromOthers)
{
    const std::string hidClass = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const PathCase cases[] = {
        {"\\\\?\\hid#vid_03eb&pid_2013#7&1a2b3c4d&0&0000", true},
        {"\\\\?\\HID#VID_03EB&PID_2013#7&1A2B3C4D&0&0000", true},
        {"\\\\?\\hid#Vid_03Eb&Pid_2013&mi_00#8&2f&0&0000", true},
        {"\\\\?\\hid#vid_03eb&pid_2014#7&1a2b3c4d&0&0000", false},
        {"\\\\?\\hid#vid_03ec&pid_2013#7&1a2b3c4d&0&0000", false},
        {"\\\\?\\hid#vid_03eb&pid_20130#7&1a2b3c4d&0&0000", false},
        {"\\\\?\\hid#vid_03eb0&pid_2013#7&1a2b3c4d&0&0000", false},
        {"\\\\?\\hid#xvid_03eb&pid_2013#7&1a2b3c4d&0&0000", false},
        {"\\\\?\\hid#vid_03eb#7&1a2b3c4d&0&0000", false},
        {"\\\\?\\hid#vid_046d&pid_c077#7&1a2b&0&0000&vid_03eb", false},
        {"/dev/hidraw3", false},
        {"", false},
    };
    for (const PathCase &c : cases) {
        // The class suffix is added to each path but the empty one, which is passed on empty to
        // test that input itself.
        const std::string path = *c.path ? c.path + hidClass : std::string();
        EXPECT_EQ(atusbhid::InterfacePathNames(path, BOARD_VID, BOARD_PID), c.board) << path;
    }
}

TEST(InterfacePathNames, TakesTheIdentifiersAsked)
{
    const std::string path = "\\\\?\\hid#vid_046d&pid_c077#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    EXPECT_TRUE(atusbhid::InterfacePathNames(path, 0x046D, 0xC077));
    EXPECT_FALSE(atusbhid::InterfacePathNames(path, BOARD_VID, BOARD_PID));
    // Identifiers wider than 16 bits name no device, not their low half.
    EXPECT_FALSE(atusbhid::InterfacePathNames(path, 0x1046D, 0xC077));
}

} // namespace
