#include "HidapiBoard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using atusbhid::DeviceCache;
using atusbhid::HidapiBoard;

namespace {

constexpr unsigned BOARD_VID = 0x03EB;
constexpr unsigned BOARD_PID = 0x2013;
constexpr unsigned ABSENT_VID = 0x1234;
constexpr unsigned ABSENT_PID = 0x5678;

class NeverChanges : public atusbhid::ChangeSource {
public:
    bool Changed() override { return false; }
};

// A board whose device list and open results are the test's, so no hardware is needed.
class BoardTest : public ::testing::Test {
protected:
    std::unique_ptr<HidapiBoard> MakeBoard(atusbhid::HidEnumerator enumerate)
    {
        return std::make_unique<HidapiBoard>(
            DeviceCache(std::move(enumerate), std::make_unique<NeverChanges>()),
            [this](const std::string &path, int &error) -> hid_device * {
                m_opened.push_back(path);
                error = m_openError;
                return nullptr;
            },
            [this](const std::string &line) { m_warnings.push_back(line); }, "/nonexistent");
    }

    std::unique_ptr<HidapiBoard> MakeBoardWithTheBoardAt(const std::string &path)
    {
        return MakeBoard([path] {
            return std::vector<atusbhid::HidDeviceEntry>{{path, BOARD_VID, BOARD_PID}};
        });
    }

    int m_openError = 0;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_warnings;
};

TEST_F(BoardTest, NoBoardReturnsFalseAndEnumeratesOnlyOnceThroughHidapi)
{
    auto board = MakeBoard(atusbhid::EnumerateHidDevices);
    const unsigned long before = atusbhid::HidEnumerationCount();
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(board->Find(ABSENT_VID, ABSENT_PID));
    EXPECT_EQ(atusbhid::HidEnumerationCount() - before, 1u);
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(BoardTest, NothingOpenAnswersZeroEverywhere)
{
    auto board = MakeBoard(atusbhid::EnumerateHidDevices);
    unsigned char report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never opened" : "after a failed search and closes");
        EXPECT_FALSE(board->Write(report));
        EXPECT_FALSE(board->Read(report));
        EXPECT_FALSE(board->SetFeature(report));
        EXPECT_EQ(board->InputReportLength(), 0);
        EXPECT_EQ(board->OutputReportLength(), 0);
        EXPECT_EQ(board->FeatureReportLength(), 0);
        EXPECT_FALSE(board->Find(ABSENT_VID, ABSENT_PID));
        board->Close();
        board->Close();
    }
    EXPECT_EQ(report[0], 1) << "a failed read leaves the buffer alone";
    EXPECT_EQ(report[7], 8);
}

TEST_F(BoardTest, PermissionDeniedWarnsOnceNamingNodeAndRule)
{
    m_openError = EACCES;
    auto board = MakeBoardWithTheBoardAt("/dev/hidraw3");
    EXPECT_FALSE(board->Find(BOARD_VID, BOARD_PID));
    EXPECT_FALSE(board->Find(BOARD_VID, BOARD_PID));
    EXPECT_EQ(m_opened.size(), 2u) << "each search tries the node again";
    ASSERT_EQ(m_warnings.size(), 1u);
    const std::string &line = m_warnings[0];
    EXPECT_EQ(line.find('\n'), std::string::npos);
    for (const char *part : {"/dev/hidraw3", "70-qtx4720.rules", "/etc/udev/rules.d",
                             "udevadm control --reload && udevadm trigger", "replug"})
        EXPECT_NE(line.find(part), std::string::npos) << part;
    EXPECT_EQ(board->InputReportLength(), 0);
}

TEST_F(BoardTest, OtherOpenFailuresStayQuiet)
{
    for (int error : {ENOENT, ENODEV, 0}) {
        m_openError = error;
        auto board = MakeBoardWithTheBoardAt("/dev/hidraw5");
        EXPECT_FALSE(board->Find(BOARD_VID, BOARD_PID));
    }
    EXPECT_EQ(m_opened.size(), 3u);
    EXPECT_TRUE(m_warnings.empty());
}

TEST(OpenHidPath, ReportsTheErrnoOfAMissingNode)
{
    int error = 0;
    EXPECT_EQ(atusbhid::OpenHidPath("/dev/qtx-no-such-hidraw", error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

} // namespace
