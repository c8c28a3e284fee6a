// The library's own find and open path run many times with no board present: neither file
// descriptors nor memory may grow.
#include "HidapiBoard.h"
#include "ProcessResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using atusbhid::HidapiBoard;

namespace {

constexpr unsigned BOARD_VID = 0x03EB;
constexpr unsigned BOARD_PID = 0x2013;
constexpr int CYCLES = 10000;
constexpr int WARM_UP_CYCLES = 500;

// Every call enumerates again, as after a udev event.
class AlwaysChanged : public atusbhid::ChangeSource {
public:
    bool Changed() override { return true; }
};

// hidapi's own open on a device list of the test's.
class Listing : public atusbhid::HidapiBackend {
public:
    explicit Listing(std::vector<atusbhid::HidDeviceEntry> devices) : m_devices(std::move(devices)) {}
    std::vector<atusbhid::HidDeviceEntry> Enumerate() override { return m_devices; }

private:
    std::vector<atusbhid::HidDeviceEntry> m_devices;
};

std::unique_ptr<HidapiBoard> BoardListing(std::vector<atusbhid::HidDeviceEntry> devices,
                                          std::vector<std::string> &warnings)
{
    return std::make_unique<HidapiBoard>(
        std::make_shared<Listing>(std::move(devices)), std::make_unique<AlwaysChanged>(),
        [&warnings](const std::string &line) { warnings.push_back(line); }, "/sys");
}

TEST(HidapiSoak, TenThousandFindsAndClosesWithoutABoardLeakNothing)
{
    std::vector<std::string> warnings;
    // hidapi's own enumeration on every call; nothing here is the board.
    HidapiBoard enumerating(std::make_shared<atusbhid::HidapiBackend>(), std::make_unique<AlwaysChanged>(),
                            [&warnings](const std::string &line) { warnings.push_back(line); }, "/sys");
    // A listed node that has gone. (Not a node that exists but is no hidraw device: hidapi 0.13
    // uses the device it has just freed on that path and crashes.)
    auto missing = BoardListing({{"/dev/qtx-no-such-hidraw", BOARD_VID, BOARD_PID}}, warnings);

    int fdsAfterWarmUp = 0;
    long residentAfterWarmUp = 0;
    const unsigned long enumerationsBefore = atusbhid::HidEnumerationCount();
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        if (cycle == WARM_UP_CYCLES) {
            fdsAfterWarmUp = soak::OpenFdCount();
            residentAfterWarmUp = soak::ResidentBytes();
        }
        for (HidapiBoard *board : {&enumerating, missing.get()}) {
            ASSERT_FALSE(board->Find(BOARD_VID, BOARD_PID)) << "cycle " << cycle;
            board->Close();
        }
        // A whole board as the library makes it: its change source, first enumeration, find, close.
        HidapiBoard fresh;
        ASSERT_FALSE(fresh.Find(BOARD_VID, BOARD_PID));
    }
    const int fds = soak::OpenFdCount();
    const long resident = soak::ResidentBytes();
    std::printf("fds %d -> %d, resident %ld -> %ld KiB\n", fdsAfterWarmUp, fds, residentAfterWarmUp / 1024,
                resident / 1024);

    EXPECT_EQ(atusbhid::HidEnumerationCount() - enumerationsBefore, 2u * CYCLES);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(fds, fdsAfterWarmUp);
    if (soak::RESIDENT_MEMORY_IS_MEANINGFUL) {
        EXPECT_LE(resident, residentAfterWarmUp + soak::MEMORY_SLACK_BYTES);
    }
}

} // namespace
