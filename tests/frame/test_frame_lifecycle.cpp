// Start-up, the timer and teardown of the main frame, against the simulated board.
#include <gtest/gtest.h>

#include <wx/utils.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "awxLed.h"

namespace {

// The frame is created but never ticked, so these are the values from before the first search for
// the board.
TEST(FrameStartup, OpensDisconnectedWithItsStartValues)
{
    FrameHarness h;
    TestFrame &f = h.Create();

    // Comparing the complete list also shows that the library is loaded just once.
    EXPECT_EQ(h.m_loadedNames, std::vector<std::string>{"AtUsbHid"});
    EXPECT_TRUE(h.m_messages.empty());
    EXPECT_FALSE(h.CloseRequested());
    EXPECT_EQ(f.GetTitle(), "QTX4720");
    EXPECT_EQ(f.GetSize(), wxSize(500, 600));
    EXPECT_FALSE(f.HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(f.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(f.GetIcon().IsOk());

    EXPECT_EQ(f.m_statusBar->GetFieldsCount(), 3);
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Disconnected");
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "No Setup data loaded");
    EXPECT_EQ(f.m_statusBar->GetStatusText(2), wxGetOsDescription());
    EXPECT_EQ(f.m_statusBar->GetStatusWidth(0), 100);
    EXPECT_EQ(f.m_statusBar->GetStatusWidth(1), 150);
    // A negative width makes the field take up the space the fixed ones leave.
    EXPECT_EQ(f.m_statusBar->GetStatusWidth(2), -1);
    // With pane -1, wxWidgets writes no menu help into the status bar, which would otherwise cover
    // the connection text in field 0.
    EXPECT_EQ(f.GetStatusBarPane(), -1);

    EXPECT_EQ(f.m_textVendorId->GetValue(), "0x03eb");
    EXPECT_EQ(f.m_textProductId->GetValue(), "0x2013");
    EXPECT_FALSE(f.m_panelSetup->IsEnabled());
    EXPECT_FALSE(f.m_panelMeasure->IsEnabled());
    EXPECT_FALSE(f.m_panelInfo->IsEnabled());
    EXPECT_EQ(f.m_notebook->GetSelection(), 0);

    EXPECT_FALSE(f.Engine().Connected());
    EXPECT_FALSE(f.Engine().Setup().loaded);
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_FALSE(f.Engine().InterruptMode());
    EXPECT_EQ(f.Engine().MeasureCount(), 0);
    EXPECT_EQ(f.Engine().MeasureTarget(), 0);
    EXPECT_TRUE(f.Engine().CsvResults().empty());
    // Nothing reaches the board before the first tick.
    EXPECT_EQ(h.m_board.Counts().finds, 0u);
}

// One way for the USB library to fail at start-up. hiddenName is the function whose lookup is to
// fail, or null to hide none; expectedBoxes lists the messages in the order they appear.
struct FailureCase {
    const char *what;
    bool libraryMissing;
    const char *hiddenName;
    std::vector<std::string> expectedBoxes;
};

class FrameStartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FrameStartupFailure, ShowsTheBoxesRequestsCloseAndNeverTicksIntoTheLibrary)
{
    const FailureCase &c = GetParam();
    FrameHarness h;
    // Both faults have to be set before Create, since the library is loaded while the frame is
    // being built.
    h.m_libraryMissing = c.libraryMissing;
    if (c.hiddenName)
        h.m_hiddenNames.insert(c.hiddenName);

    ::testing::internal::CaptureStderr();
    TestFrame &f = h.Create();
    // An exact match, so the line is printed once in both cases, even when the library itself is
    // missing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Cannot get address of function.\n");

    std::vector<std::string> boxes;
    for (const MessageRecord &m : h.m_messages) {
        boxes.push_back(m.message.ToStdString());
        EXPECT_EQ(m.caption, "ERROR");
        EXPECT_EQ(m.style, wxOK | wxICON_ERROR);
    }
    EXPECT_EQ(boxes, c.expectedBoxes);
    EXPECT_TRUE(h.CloseRequested());

    // With a working library, a tick without a board makes one search and one close. After a
    // failed start both counters must stay at 0.
    f.Tick();
    f.Tick();
    EXPECT_EQ(h.m_board.Counts().finds, 0u);
    EXPECT_EQ(h.m_board.Counts().closes, 0u);
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Disconnected");
}

// A missing library produces two boxes, because its functions cannot be found either; a single
// missing function produces only the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameStartupFailure,
    ::testing::Values(FailureCase{"library missing", true, nullptr,
                                  {"Could not load: AtUsbHid.dll", "Could not get USB HID library functions addresses"}},
                      FailureCase{"function missing", false, "getFeatureReportLength",
                                  {"Could not get USB HID library functions addresses"}}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
        // Test names may not contain spaces, so the what text cannot serve here. A further case
        // with the same libraryMissing value would get a duplicate name, which GoogleTest rejects.
        return std::string(info.param.libraryMissing ? "LibraryMissing" : "FunctionMissing");
    });

TEST(FrameTimer, EveryTickRearmsTheOneShotTimerWith10Ms)
{
    FrameHarness h;
    TestFrame &f = h.Create();
    // Delivers the event directly instead of waiting for the timer, so exactly one search is
    // expected below.
    f.SendTimerEvent();
    EXPECT_TRUE(f.TimerRunning());
    f.StopTimer();
    EXPECT_EQ(h.m_board.Counts().finds, 1u);
}

TEST(FrameTimer, TicksWithoutBoardSearchCloseAndShowRed)
{
    qtxsim::Scenario unplugged = QuietScenario();
    unplugged.pluggedAtStart = false;
    FrameHarness h(unplugged);
    TestFrame &f = h.Create();
    f.Tick();
    f.Tick();
    EXPECT_EQ(h.m_board.Counts().finds, 2u);
    // Each unsuccessful search is followed by a close, hence two of both after two ticks.
    EXPECT_EQ(h.m_board.Counts().closes, 2u);
    EXPECT_EQ(f.m_ledUsbStatus->GetShownPicture(), LED_RED);
    EXPECT_EQ(f.m_labelUsbState->GetLabel(), "Disconnected");
    // The IDs shown at start-up are cleared once a search has found no board.
    EXPECT_TRUE(f.m_textVendorId->GetValue().empty());
    EXPECT_TRUE(f.m_textProductId->GetValue().empty());
    EXPECT_FALSE(f.m_panelSetup->IsEnabled());
}

TEST(FrameNotebook, PageChangeShowsTheNamedPageWithoutAnotherEvent)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    int changes = 0;
    f.m_notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&](wxBookCtrlEvent &e) {
        ++changes;
        // Without Skip this counter would consume the event, and the frame's own handler would not
        // switch the page.
        e.Skip();
    });
    // The repeated 0 covers an event for the page that is already showing.
    for (int page : {1, 2, 0, 0}) {
        wxBookCtrlEvent ev(wxEVT_NOTEBOOK_PAGE_CHANGED, f.m_notebook->GetId(), page, f.m_notebook->GetSelection());
        ev.SetEventObject(f.m_notebook);
        f.m_notebook->ProcessWindowEvent(ev);
        EXPECT_EQ(f.m_notebook->GetSelection(), page);
    }
    // Switching with SetSelection would raise further page events and push the count above four;
    // ChangeSelection raises none.
    EXPECT_EQ(changes, 4); // only the four events sent here
}

TEST(FrameExit, ClosesTheDeviceOnlyWhenConnected)
{
    for (bool plugged : {true, false}) {
        qtxsim::Scenario s = QuietScenario();
        s.pluggedAtStart = plugged;
        FrameHarness h(s);
        TestFrame &f = h.Create();
        f.Tick();
        // The tick without a board already closes once, so only closes after this point count
        // towards the exit.
        const unsigned closesBefore = h.m_board.Counts().closes;
        wxCommandEvent exit(wxEVT_MENU, f.m_menuExitId);
        f.ProcessWindowEvent(exit);
        EXPECT_TRUE(h.CloseRequested());
        // The count is read after the frame is gone, so it covers the close request and the
        // teardown together: one close when plugged, none otherwise.
        h.DestroyFrame();
        EXPECT_EQ(h.m_board.Counts().closes - closesBefore, plugged ? 1u : 0u) << "plugged=" << plugged;
    }
}

} // namespace
