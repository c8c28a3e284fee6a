// The udev monitor over emulated uevents: plug and unplug events reach the board library's change
// source, so a board is found the moment it is plugged and a pulled one is not searched for. Runs
// in a private mount namespace whose /run/udev/control tells libudev that udev runs (run-hidraw
// --udev-namespace); skipped, saying why, where no such namespace can be made.
#include "ChangeSource.h"
#include "EmulatedBoards.h"
#include "HidapiBoard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

class UdevMonitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_boards.InMockEnvironment())
            << "these tests need the emulated /sys and /dev: run them under umockdev-wrapper (ctest -L hidraw)";
        if (const char *problem = std::getenv("QTX_HIDRAW_NO_NAMESPACE"))
            GTEST_SKIP() << problem;
        ASSERT_EQ(access("/run/udev/control", F_OK), 0)
            << "run through run-hidraw --udev-namespace, which provides /run/udev/control";
    }

    hidraw::EmulatedBoards m_boards;
};

TEST_F(UdevMonitor, PlugAndUnplugEventsReachTheChangeSource)
{
    std::unique_ptr<atusbhid::ChangeSource> changes = atusbhid::CreateUdevChangeSource();
    ASSERT_NE(changes, nullptr);
    EXPECT_FALSE(changes->Changed());

    const std::string node = m_boards.Plug();
    m_boards.Uevent(node, "add");
    EXPECT_TRUE(changes->Changed());
    EXPECT_FALSE(changes->Changed()) << "one event, one change";

    m_boards.Uevent(node, "remove");
    m_boards.Unplug(node);
    EXPECT_TRUE(changes->Changed());
}

TEST_F(UdevMonitor, TheBoardFollowsThePlugEventsWithoutWaiting)
{
    std::vector<std::string> warnings;
    atusbhid::HidapiBoard board(std::make_shared<atusbhid::HidapiBackend>(), atusbhid::CreateDefaultChangeSource(),
                                [&warnings](const std::string &line) { warnings.push_back(line); }, "/sys");
    EXPECT_FALSE(board.Find(qtx::VENDOR_ID, qtx::PRODUCT_ID));

    const std::string node = m_boards.Plug();
    m_boards.Uevent(node, "add");
    ASSERT_TRUE(board.Find(qtx::VENDOR_ID, qtx::PRODUCT_ID));

    m_boards.Uevent(node, "remove");
    m_boards.Unplug(node);
    EXPECT_FALSE(board.Find(qtx::VENDOR_ID, qtx::PRODUCT_ID));
    const unsigned long enumerations = atusbhid::HidEnumerationCount();
    EXPECT_FALSE(board.Find(qtx::VENDOR_ID, qtx::PRODUCT_ID));
    EXPECT_EQ(atusbhid::HidEnumerationCount(), enumerations) << "no event, no new enumeration";

    const std::string replugged = m_boards.Plug();
    m_boards.Uevent(replugged, "add");
    EXPECT_TRUE(board.Find(qtx::VENDOR_ID, qtx::PRODUCT_ID));
    EXPECT_TRUE(warnings.empty());
}

} // namespace
