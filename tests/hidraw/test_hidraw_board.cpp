// The hidapi board library's logic on the real hidapi library, against emulated hidraw nodes:
// enumeration through udev and sysfs, open, the descriptor ioctl, 9-byte writes, poll and read,
// unplug and replug, the chosen node and the permission hint. The device list changes only when a
// test says so, as a udev event would tell it.
#include "EmulatedBoards.h"
#include "FakeHid.h"
#include "HidapiBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using hidraw::Answering;
using hidraw::Report;

constexpr unsigned VID = qtx::VENDOR_ID;
constexpr unsigned PID = qtx::PRODUCT_ID;

Report Command(uint16_t code, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, uint8_t d = 0)
{
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF), a, b, c, d, 0, 0};
}

class HidrawBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_boards.InMockEnvironment())
            << "these tests need the emulated /sys and /dev: run them under umockdev-wrapper (ctest -L hidraw)";
    }

    std::unique_ptr<atusbhid::HidapiBoard> MakeBoard()
    {
        return std::make_unique<atusbhid::HidapiBoard>(
            std::make_shared<atusbhid::HidapiBackend>(), std::make_unique<fakehid::ManualChanges>(m_changed),
            [this](const std::string &line) { m_warnings.push_back(line); }, "/sys");
    }

    // What the simulated board answers to `out`, as the emulated one must.
    Report Expected(const Report &out)
    {
        Report in{};
        m_reference.Write(out.data());
        m_reference.Read(in.data());
        return in;
    }

    // One exchange with the board; `in` keeps its bytes when nothing was read.
    bool Exchange(atusbhid::HidapiBoard &board, const Report &out, Report &in)
    {
        return board.Write(out.data()) && board.Read(in.data());
    }

    hidraw::EmulatedBoards m_boards;
    bool m_changed = false;
    std::vector<std::string> m_warnings;
    qtxsim::SimBoard m_reference{hidraw::ModelScenario(), [] { return 0.0; }};

    void SetUpReference() { m_reference.Find(VID, PID); }
};

TEST_F(HidrawBoard, FoundByBothIdentifiersWithLengthsFromTheDescriptor)
{
    const std::string otherProduct = m_boards.Plug(VID, PID + 1);
    const std::string otherVendor = m_boards.Plug(0x046D, PID);
    auto board = MakeBoard();
    EXPECT_FALSE(board->Find(VID, PID)) << "only neighbours are plugged";
    EXPECT_EQ(board->InputReportLength(), 0);

    const std::string node = m_boards.Plug();
    m_changed = true;
    ASSERT_TRUE(board->Find(VID, PID));
    const std::vector<atusbhid::HidDeviceEntry> listed = atusbhid::EnumerateHidDevices();
    ASSERT_EQ(listed.size(), 3u) << "hidapi lists every emulated node";
    EXPECT_EQ(listed.back().path, node);
    EXPECT_EQ(board->InputReportLength(), 9);
    EXPECT_EQ(board->OutputReportLength(), 9);
    EXPECT_EQ(board->FeatureReportLength(), 0);

    const Report out = Command(qtx::AUTO_CALIBRATION_XY);
    EXPECT_TRUE(board->Write(out.data()));
    EXPECT_EQ(m_boards.WaitForWrites(node, 1).size(), 1u);
    EXPECT_TRUE(m_boards.Writes(otherProduct).empty());
    EXPECT_TRUE(m_boards.Writes(otherVendor).empty());
    EXPECT_TRUE(m_warnings.empty());
}

TEST_F(HidrawBoard, ExchangesAnswerByteForByteAsTheSimulatedBoard)
{
    SetUpReference();
    const std::string node = m_boards.Plug();
    auto board = MakeBoard();
    ASSERT_TRUE(board->Find(VID, PID));
    const Report commands[] = {
        Command(qtx::AUTO_CALIBRATION_XY),
        Command(qtx::SET_CALIBRATION_XY, 0x08, 0x1A, 0x07, 0xF0), // not answered
        Command(qtx::AUTO_CAPACITANCE_XY, 0x01),
        Command(qtx::MEASURE_NORMAL_XY, 0x00, 0x01),
        Command(qtx::MEASURE_NORMAL_X, 0x00, 0x02),
        Command(qtx::MEASURE_INTERRUPT_XY),
    };
    for (const Report &out : commands) {
        SCOPED_TRACE(static_cast<int>(out[1]));
        const bool answered = out[1] != qtx::SET_CALIBRATION_XY;
        Report in;
        in.fill(0xAB);
        const Report expected = answered ? Expected(out) : in;
        if (!answered)
            m_reference.Write(out.data());
        EXPECT_TRUE(board->Write(out.data()));
        EXPECT_EQ(board->Read(in.data()), answered);
        EXPECT_EQ(in, expected);
    }
    const auto writes = m_boards.Writes(node);
    ASSERT_EQ(writes.size(), std::size(commands));
    for (size_t i = 0; i < writes.size(); ++i) {
        ASSERT_EQ(writes[i].size(), 9u);
        EXPECT_EQ(writes[i][0], 0) << "report ID 0 goes first";
        EXPECT_TRUE(std::equal(commands[i].begin(), commands[i].end(), writes[i].begin() + 1));
    }
}

TEST_F(HidrawBoard, StaleLateAndMissingAnswers)
{
    SetUpReference();
    const std::string node = m_boards.Plug();
    auto board = MakeBoard();
    ASSERT_TRUE(board->Find(VID, PID));
    Report in{};

    // An IN report nobody asked for is dropped before the next command goes out.
    m_boards.Inject(node, Report{0x99, 0x99, 0x99, 0x99, 0, 0, 0, 0});
    const Report first = Command(qtx::MEASURE_NORMAL_XY, 0, 1);
    ASSERT_TRUE(Exchange(*board, first, in));
    EXPECT_EQ(in, Expected(first));

    // A late answer: the read gives up after its time-out, the answer comes afterwards and is
    // not taken for the next command's.
    m_boards.SetAnswering(node, Answering::Held);
    const Report late = Command(qtx::MEASURE_NORMAL_XY, 0, 2);
    Report untouched;
    untouched.fill(0xAB);
    in = untouched;
    EXPECT_TRUE(board->Write(late.data()));
    EXPECT_FALSE(board->Read(in.data()));
    EXPECT_EQ(in, untouched);
    Expected(late);
    ASSERT_TRUE(m_boards.ReleaseHeld(node));
    m_boards.SetAnswering(node, Answering::AtOnce);
    const Report next = Command(qtx::MEASURE_NORMAL_X, 0, 3);
    ASSERT_TRUE(Exchange(*board, next, in));
    EXPECT_EQ(in, Expected(next));

    // No answer at all: the read waits its 100 ms and stores nothing.
    m_boards.SetAnswering(node, Answering::Never);
    in = untouched;
    EXPECT_TRUE(board->Write(first.data()));
    EXPECT_FALSE(board->Read(in.data()));
    EXPECT_EQ(in, untouched);
    EXPECT_EQ(m_boards.Answers(node).size(), 4u) << "the stale one, two answers and the late one";
}

TEST_F(HidrawBoard, UnplugFailsTheOpenNodeAndTheReplugIsFoundAtItsNewNode)
{
    SetUpReference();
    const std::string node = m_boards.Plug();
    auto board = MakeBoard();
    ASSERT_TRUE(board->Find(VID, PID));
    m_boards.Unplug(node);

    Report in{};
    const Report out = Command(qtx::MEASURE_NORMAL_XY, 0, 1);
    EXPECT_FALSE(board->Write(out.data()));
    EXPECT_FALSE(board->Read(in.data()));
    // The program searches every 10 ms while the list still names the pulled node; umockdev
    // aborts the process at the 50th failed open, so this also shows no open is tried.
    for (int search = 0; search < 60; ++search)
        ASSERT_FALSE(board->Find(VID, PID)) << "search " << search;

    const std::string replugged = m_boards.Plug();
    EXPECT_NE(replugged, node);
    EXPECT_FALSE(board->Find(VID, PID)) << "the list is kept until it changes";
    m_changed = true;
    ASSERT_TRUE(board->Find(VID, PID));
    ASSERT_TRUE(Exchange(*board, out, in));
    EXPECT_EQ(in, Expected(out));
    EXPECT_EQ(m_boards.Writes(replugged).size(), 1u);
    EXPECT_TRUE(m_warnings.empty());
}

TEST_F(HidrawBoard, AChosenNodeOpensOnlyThatBoard)
{
    const std::string first = m_boards.Plug();
    const std::string second = m_boards.Plug();
    const std::string neighbour = m_boards.Plug(VID, PID + 1);
    auto board = MakeBoard();
    board->ChooseDevice(second);
    ASSERT_TRUE(board->Find(VID, PID));
    const Report out = Command(qtx::AUTO_CALIBRATION_XY);
    EXPECT_TRUE(board->Write(out.data()));
    EXPECT_EQ(m_boards.WaitForWrites(second, 1).size(), 1u);
    EXPECT_TRUE(m_boards.Writes(first).empty());

    board->ChooseDevice(neighbour);
    EXPECT_FALSE(board->Find(VID, PID));
    EXPECT_FALSE(board->Find(VID, PID));
    EXPECT_EQ(m_warnings, std::vector<std::string>{"AtUsbHid: " + neighbour +
                                                   " is not the board (vendor 0x03eb, product 0x2014); not opened."});
    EXPECT_TRUE(m_boards.Writes(neighbour).empty());
}

TEST_F(HidrawBoard, ANodeWithoutPermissionGivesTheHintOnce)
{
    const std::string node = m_boards.Plug();
    m_boards.DenyAccess(node);
    auto board = MakeBoard();
    {
        hidraw::WithoutFileOverride asAUser;
        EXPECT_FALSE(board->Find(VID, PID));
        EXPECT_FALSE(board->Find(VID, PID));
    }
    ASSERT_EQ(m_warnings.size(), 1u);
    EXPECT_EQ(m_warnings[0], atusbhid::PermissionHint(node));
    EXPECT_NE(m_warnings[0].find(node), std::string::npos);
    EXPECT_NE(m_warnings[0].find("70-qtx4720.rules"), std::string::npos);
}

} // namespace
