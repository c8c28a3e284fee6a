// The connection monitor: finding the board, the connected and disconnected states, and a board
// lost and found again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "EngineTestAccess.h"
#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScratchDir.h"
#include "SetupPageState.h"
#include "awxLed.h"

namespace {

// Starts from QuietScenario() and changes only the plug state, so a search finds no board until a
// test plugs one in.
qtxsim::Scenario Unplugged()
{
    qtxsim::Scenario s = QuietScenario();
    s.pluggedAtStart = false;
    return s;
}

// The names of the library calls in a board trace, in order.
std::vector<std::string> TracedCalls(const std::string &path)
{
    std::vector<std::string> calls;
    std::ifstream in(path);
    std::string time, name, rest;
    // A trace line is a time, a call name and the rest. The getline takes the remainder even when
    // it is empty, so the next round starts on a fresh line. A trace that cannot be opened gives
    // an empty list, which then fails the caller's comparison.
    while (in >> time >> name && std::getline(in, rest))
        calls.push_back(name);
    return calls;
}

void ExpectDisconnectedDisplay(TestFrame &f)
{
    EXPECT_FALSE(f.Engine().Connected());
    EXPECT_FALSE(f.Engine().Setup().loaded);
    // IsThisEnabled() reads a window's own flag and ignores its parents, so each panel, and each
    // field below, must have been disabled itself and not merely sit inside a disabled parent.
    EXPECT_FALSE(f.m_panelSetup->IsThisEnabled());
    EXPECT_FALSE(f.m_panelMeasure->IsThisEnabled());
    EXPECT_FALSE(f.m_panelInfo->IsThisEnabled());
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Disconnected");
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "No Setup data loaded");
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 0);
    EXPECT_EQ(f.m_labelUsbState->GetLabel(), "Disconnected");
    EXPECT_EQ(f.m_ledUsbStatus->GetState(), LED_ON);
    // The LED is on in both states, so only the picture tells connected from disconnected.
    EXPECT_EQ(f.m_ledUsbStatus->GetShownPicture(), LED_RED);
    for (wxTextCtrl *field :
         {f.m_textVendorId, f.m_textProductId, f.m_textInReport, f.m_textOutReport, f.m_textFeatureReport}) {
        EXPECT_FALSE(field->IsThisEnabled());
        EXPECT_TRUE(field->GetValue().empty()) << field->GetValue();
    }
}

// Holds only right after a connect: it expects no loaded setup and a Setup page at its defaults,
// so it fails once a setup has been confirmed. The second status bar text is left to the callers.
void ExpectConnectedDisplay(TestFrame &f)
{
    EXPECT_TRUE(f.Engine().Connected());
    EXPECT_FALSE(f.Engine().Setup().loaded);
    EXPECT_TRUE(f.m_panelSetup->IsThisEnabled());
    EXPECT_TRUE(f.m_panelMeasure->IsThisEnabled());
    // Disabled while the connect defaults are applied, enabled again at the end.
    EXPECT_TRUE(f.m_panelInfo->IsThisEnabled());
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Connected");
    EXPECT_EQ(f.m_labelUsbState->GetLabel(), "Connected");
    EXPECT_EQ(f.m_ledUsbStatus->GetState(), LED_ON);
    EXPECT_EQ(f.m_ledUsbStatus->GetShownPicture(), LED_GREEN);
    EXPECT_EQ(f.m_textVendorId->GetValue(), "0x03eb");
    EXPECT_EQ(f.m_textProductId->GetValue(), "0x2013");
    // The board library counts the report-ID byte.
    EXPECT_EQ(f.m_textInReport->GetValue(), "IN: 9 Byte");
    // 9 is 8 bytes of data plus the report-ID byte.
    EXPECT_EQ(f.m_textOutReport->GetValue(), "OUT: 9 Byte");
    EXPECT_EQ(f.m_textFeatureReport->GetValue(), "Feature: 0 Byte");
    for (wxTextCtrl *field :
         {f.m_textVendorId, f.m_textProductId, f.m_textInReport, f.m_textOutReport, f.m_textFeatureReport})
        EXPECT_TRUE(field->IsThisEnabled());

    EXPECT_EQ(SetupPageState(f), ConnectDefaults());
    // The engine's setup is checked beside the page, since controls back at their defaults do not
    // prove that the engine's values went back with them.
    EXPECT_TRUE(f.Engine().Setup().channelXActive);
    EXPECT_FALSE(f.Engine().Setup().channelYActive);
    EXPECT_EQ(f.Engine().Setup().channelXMode, 0);
    EXPECT_EQ(f.Engine().Setup().calibConstX, 0x0800);
    EXPECT_EQ(f.Engine().Setup().calibConstY, 0x0800);
    EXPECT_FALSE(f.Engine().Setup().autoCalibration);
    EXPECT_FALSE(f.Engine().Setup().autoCapacitance);
    EXPECT_EQ(f.Engine().Setup().registerCpx, 0);
    EXPECT_EQ(f.Engine().Setup().registerCpy, 0);

    EXPECT_FALSE(f.m_checkInterruptMode->GetValue());
    for (wxTextCtrl *field : {f.m_textInterruptTime, f.m_textLowerLimitX, f.m_textUpperLimitX, f.m_textLowerLimitY,
                              f.m_textUpperLimitY}) {
        // With interrupt mode off its fields must be both disabled and empty, so limits typed
        // before a disconnect may not come back after it.
        EXPECT_FALSE(field->IsThisEnabled());
        EXPECT_TRUE(field->GetValue().empty());
    }
}

TEST(ConnectionMonitor, WithoutBoardEveryTickSearchesOnceClosesAndShowsDisconnected)
{
    FrameHarness h(Unplugged());
    ScratchDir dir;
    // Opened before the frame exists, so a search made during its creation would show up in the
    // trace too.
    ASSERT_TRUE(h.m_board.OpenTrace(dir.File("trace")));
    TestFrame &f = h.Create();
    // The IDs are already shown before the first tick, so the empty fields checked after it prove
    // that the disconnected state clears them.
    EXPECT_EQ(f.m_textVendorId->GetValue(), "0x03eb");
    qtx::EngineTestAccess::SeedResults(f.Engine(), "Measure 0001:; 0x0801; 0.002; \r\n");

    for (int tick = 1; tick <= 3; ++tick) {
        f.Tick();
        ExpectDisconnectedDisplay(f);
    }
    // Three ticks give three pairs of find and close. The report lengths are not asked for, as
    // that happens only once a board is found.
    EXPECT_EQ(TracedCalls(dir.File("trace")),
              (std::vector<std::string>{"findHidDevice", "closeDevice", "findHidDevice", "closeDevice",
                                        "findHidDevice", "closeDevice"}));
    EXPECT_TRUE(h.m_messages.empty());
    // Results survive the disconnected state; only Reset empties them.
    EXPECT_EQ(f.Engine().CsvResults(), "Measure 0001:; 0x0801; 0.002; \r\n");
}

TEST(ConnectionMonitor, FindingTheBoardAppliesTheConnectDefaultsAndStopsSearching)
{
    FrameHarness h;
    ScratchDir dir;
    ASSERT_TRUE(h.m_board.OpenTrace(dir.File("trace")));
    TestFrame &f = h.Create();
    f.Tick();
    ExpectConnectedDisplay(f);
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "No Setup data loaded");

    f.Tick();
    f.Tick();
    const std::vector<std::string> lengths = {"getInputReportLength", "getOutputReportLength",
                                              "getFeatureReportLength"};
    std::vector<std::string> expected = {"findHidDevice"};
    expected.insert(expected.end(), lengths.begin(), lengths.end());
    // The trace covers all three ticks, so the two after the connect must have added no call at
    // all.
    EXPECT_EQ(TracedCalls(dir.File("trace")), expected);
    ExpectConnectedDisplay(f);
}

// The Windows end-to-end test runs the program under Wine, where it cannot read the screen: with
// QTX4720_PRINT_CONNECTED set, the first connection prints the title and status once and closes.
TEST(ConnectionMonitor, PrintConnectedWritesTitleAndStatusOnceAndClosesTheWindow)
{
    setenv("QTX4720_PRINT_CONNECTED", "1", 1);
    FrameHarness h;
    TestFrame &f = h.Create();
    // Capturing starts after the frame is created, so only what the ticks print is compared.
    testing::internal::CaptureStdout();
    f.Tick();
    f.Tick();
    // No event loop runs here, so events the ticks left pending are handled by hand before the
    // output and the close request are checked.
    wxTheApp->ProcessPendingEvents();
    const std::string printed = testing::internal::GetCapturedStdout();
    // The environment belongs to the whole process, so a variable left set would reach the tests
    // that run after this one.
    unsetenv("QTX4720_PRINT_CONNECTED");
    EXPECT_EQ(printed, "Title: QTX4720\nStatus: Connected\n");
    EXPECT_TRUE(h.CloseRequested());
}

// Leaves every Setup control away from its default, the Measure page's interrupt fields filled
// and a confirmed setup.
void ConfirmAFullSetup(FrameHarness &h, TestFrame &f)
{
    guitest::Choose(f.m_choiceModeX, 1);
    guitest::Toggle(f.m_checkNegCapX, true);
    f.m_textNegCapX->SetValue("0.36");
    guitest::Toggle(f.m_checkPosCapX, true);
    f.m_textPosCapX->SetValue("0.18");
    guitest::Toggle(f.m_checkChannelY, true);
    guitest::Choose(f.m_choiceModeY, 1);
    guitest::Toggle(f.m_checkPosCapY, true);
    f.m_textPosCapY->SetValue("0.54");
    guitest::Toggle(f.m_checkNegCapY, true);
    f.m_textNegCapY->SetValue("0.72");
    f.m_textCalibConstX->SetValue("0x0123");
    f.m_textCalibConstY->SetValue("0x0456");
    guitest::Toggle(f.m_checkInterruptMode, true);
    // These values give the check after a reconnect something to find: ExpectConnectedDisplay()
    // wants the same fields empty again.
    f.m_textInterruptTime->SetValue("700");
    f.m_textLowerLimitX->SetValue("-1");
    f.m_textUpperLimitX->SetValue("1");
    f.m_textLowerLimitY->SetValue("-1");
    f.m_textUpperLimitY->SetValue("1");
    ConfirmAndFinish(f);
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_TRUE(h.m_messages.empty());
    ASSERT_TRUE(f.Engine().Setup().loaded);
    ASSERT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");
}

TEST(ConnectionMonitor, ABoardPulledWhileIdleIsNoticedOnlyByAFailedTransferAndFoundAgainWhenPlugged)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    ConfirmAFullSetup(h, f);
    qtx::EngineTestAccess::SeedResults(f.Engine(), "Measure 0001:; 0x0801; 0.002; \r\n");
    const std::vector<ControlState> confirmedPage = SetupPageState(f);

    h.m_board.SetPlugged(false);
    // Drops the find made while connecting, so the count of 0 below speaks for the two idle ticks
    // alone.
    h.m_board.ClearHistory();
    f.Tick();
    f.Tick();
    EXPECT_EQ(h.m_board.Counts().finds, 0u);
    EXPECT_TRUE(f.Engine().Connected());
    EXPECT_TRUE(f.Engine().Setup().loaded);
    EXPECT_EQ(f.m_ledUsbStatus->GetShownPicture(), LED_GREEN);
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");

    // Confirm is the first transfer since the board was pulled. The capacitances are set by hand,
    // so the first stage fails on its write, with the gauge at 20.
    ConfirmAndFinish(f);
    ASSERT_EQ(h.m_messages.size(), 1u);
    EXPECT_EQ(h.m_messages[0].message, "Failure during USB write operation (Adjust Capacitance)");
    EXPECT_FALSE(f.Engine().Connected());
    // The engine drops the connection as soon as the transfer fails, but the display follows only
    // at the next tick, which sets the gauge to 0 and disables the panels.
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 20);

    f.Tick();
    ExpectDisconnectedDisplay(f);
    // The disconnected state leaves the Setup page's controls as they were.
    EXPECT_EQ(SetupPageState(f), confirmedPage);
    EXPECT_EQ(f.Engine().CsvResults(), "Measure 0001:; 0x0801; 0.002; \r\n");
    f.Tick();
    ExpectDisconnectedDisplay(f);

    h.m_board.SetPlugged(true);
    f.Tick();
    // The page still held the confirmed values while disconnected, so it is the reconnect that
    // puts the defaults back.
    ExpectConnectedDisplay(f);
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "No Setup data loaded");
    EXPECT_EQ(f.Engine().CsvResults(), "Measure 0001:; 0x0801; 0.002; \r\n");
    // Still the one message from the failed Confirm: neither the searches without a board nor the
    // reconnect may raise another.
    EXPECT_EQ(h.m_messages.size(), 1u);
}

} // namespace
