// Closing the window while results exist that no Save To File has written, and the window
// staying live while a run waits.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/stopwatch.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScratchDir.h"

namespace {

struct CloseCase {
    const char *name;
    bool results;      // a finished run left results
    bool savedBefore;  // Save To File wrote them
    bool resetBefore;  // Reset emptied them
    int answer;        // what the user answers, if asked
    bool choosePath;   // the file dialog is answered with a path
    bool asked;
    bool closed;
    bool fileWritten;
};

TEST(CloseWindow, UnsavedResultsAreAskedAboutFirst)
{
    const CloseCase cases[] = {
        {"no results", false, false, false, wxCANCEL, false, false, true, false},
        {"results saved already", true, true, false, wxCANCEL, false, false, true, false},
        {"results emptied by Reset", true, false, true, wxCANCEL, false, false, true, false},
        {"unsaved, Cancel", true, false, false, wxCANCEL, false, true, false, false},
        {"unsaved, Discard", true, false, false, wxNO, false, true, true, false},
        {"unsaved, Save", true, false, false, wxYES, true, true, true, true},
        {"unsaved, Save but the file dialog cancelled", true, false, false, wxYES, false, true, false, false},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        FrameHarness h;
        TestFrame &f = ConfirmSetup(h);
        if (c.results) {
            StartNormal(f, "2", "1");
            TickUntilStopped(f);
        }
        if (c.savedBefore) {
            h.m_nextPath = dir.File("before.csv");
            guitest::Click(f.m_buttonSaveToFile);
        }
        if (c.resetBefore)
            guitest::Click(f.m_buttonReset);
        h.m_messages.clear();
        h.m_closeAnswer = c.answer;
        h.m_nextPath = c.choosePath ? dir.File("on-close.csv") : "";
        const std::string csv = f.Engine().CsvResults();

        f.Close();

        EXPECT_EQ(h.m_messages.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(h.m_messages[0].message, "The results have not been saved to a file.\nSave them before closing?");
        }
        EXPECT_EQ(h.CloseRequested(), c.closed);
        EXPECT_EQ(std::filesystem::exists(dir.File("on-close.csv")), c.fileWritten);
        if (c.fileWritten) {
            EXPECT_NE(ReadWholeFile(dir.File("on-close.csv")).find(csv), std::string::npos);
        }
        if (!c.closed) {
            EXPECT_EQ(f.Engine().CsvResults(), csv) << "Cancel keeps everything";
        }
    }
}

TEST(CloseWindow, ExitFromTheMenuAsksTooAndARunningSeriesStopsBeforeSaving)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "10", "1");
    f.Tick();
    f.Tick();
    ASSERT_TRUE(f.Engine().Measuring());
    h.m_closeAnswer = wxYES;
    h.m_nextPath = dir.File("exit.csv");

    wxCommandEvent exit(wxEVT_MENU, f.m_menuExitId);
    f.ProcessWindowEvent(exit);

    EXPECT_EQ(h.m_messages.size(), 1u);
    EXPECT_TRUE(h.CloseRequested());
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped");
    const size_t sent = h.Sent().size();
    f.Tick();
    EXPECT_EQ(h.Sent().size(), sent) << "nothing is sent once the run stopped";
    EXPECT_NE(ReadWholeFile(dir.File("exit.csv")).find("Measure 0002:;"), std::string::npos);
}

// With Measure Interval 5 the run waits 4.7 s before each reading. The real timer keeps ticking
// and the event loop keeps serving other events; Stop ends the run at once.
TEST(LiveWindow, TheEventLoopRunsDuringAWaitAndStopEndsTheRun)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "3", "1", "5");
    f.Tick(); // the cycle begins with its wait; virtual time stands still from here
    ASSERT_TRUE(f.Engine().Measuring());
    ASSERT_GT(f.Engine().NextDue(), h.m_clock.NowMs());

    bool handled = false;
    f.StartTimer();
    f.CallAfter([&handled] { handled = true; });
    wxStopWatch watch;
    while (!handled && watch.Time() < 2000)
        guitest::Pump(1);
    EXPECT_TRUE(handled) << "another event was handled while the run waited";
    EXPECT_TRUE(h.Sent().empty());
    EXPECT_LT(watch.Time(), 1000);

    guitest::Click(f.m_buttonStop);
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped");
    // Past the time the reading was due: nothing is sent.
    h.m_clock.AdvanceMs(10000);
    f.Tick();
    f.Tick();
    EXPECT_TRUE(h.Sent().empty());
}

} // namespace
