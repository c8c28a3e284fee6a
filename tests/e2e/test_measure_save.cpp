// One run of the program's pieces as a user drives them: the simulated board library loaded by
// name, the real timer and the real sleeps; only the file dialog and message boxes are scripted.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/stopwatch.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScratchDir.h"
#include "Seams.h"

namespace {

// Runs the event loop until `done` or until the guard runs out (a hang, not a timing check).
bool RunEventLoopUntil(const std::function<bool()> &done, long guardMs = 20000)
{
    wxStopWatch watch;
    // An event loop must already be active when this is called; the function only dispatches on it
    // and starts none.
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    // The condition is asked before the clock, so one that already holds returns true without
    // dispatching anything, however much time has passed.
    while (!done()) {
        if (watch.Time() > guardMs)
            return false;
        // The 20 ms limit hands control back even when no event arrives, so the condition and the
        // guard are still checked on an idle loop.
        loop->DispatchTimeout(20);
        // Delivers events queued inside wxWidgets, which a single dispatch need not do.
        wxTheApp->ProcessPendingEvents();
    }
    return true;
}

TEST(EndToEnd, ConnectConfirmMeasureAndSave)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("run.csv");

    std::vector<wxString> messages;
    // Starts from the real seams and replaces two, so everything else in the run stays real.
    Seams seams = Seams::Real();
    // Records the text instead of opening a box, which would wait for a user; the assertions below
    // read the list.
    seams.messageBox = [&](const wxString &message, const wxString &, long) {
        messages.push_back(message);
        return wxOK;
    };
    // Answers as a user who picks the scratch file and accepts the dialog.
    seams.chooseFile = [&](wxWindow *, const wxString &, const wxString &, const wxString &, long, std::string &chosen) {
        chosen = path;
        return true;
    };
    // In place before the frame is built, since the check after it expects messages from the
    // construction to be recorded. Declared after path and messages, which the lambdas hold by
    // reference, so it is destroyed before them.
    ScopedSeams scope(seams);

    TestFrame *frame = new TestFrame(nullptr);
    TestFrame &f = *frame;
    ASSERT_TRUE(messages.empty()) << messages.front() << " (is the simulated library on LD_LIBRARY_PATH?)";
    ASSERT_TRUE(RunEventLoopUntil([&] { return f.Engine().Connected(); })) << "the timer never found the board";
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Connected");

    ConfirmAndFinish(f);
    ASSERT_TRUE(f.Engine().Setup().loaded);
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");

    // Four measurements averaged in pairs give two results, numbered 0002 and 0004 after the last
    // measurement of each pair.
    StartNormal(f, "4", "2");
    ASSERT_TRUE(f.Engine().Measuring()) << f.m_textStatus->GetValue();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !f.Engine().Measuring(); })) << "the series never ended";
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped with Count: 4");
    // 0x09f4 is 2548, which is 500 above the midpoint 2048; single-ended, 500 counts are 1 pF.
    EXPECT_EQ(f.m_textResults->GetValue(), "Channel X - Measure 0002: 0x09f4 / 1.000 pF\n"
                                           "Channel X - Measure 0004: 0x09f4 / 1.000 pF\n");

    guitest::Click(f.m_buttonSaveToFile);
    const std::string file = ReadWholeFile(path);
    // The date and time come from the clock, so only their shape is checked; all that follows is
    // compared byte for byte, CRLF line ends included.
    const std::regex head("QTX4720 v1\\.0\r\nDate:;\\d\\d\\.\\d\\d\\.\\d{4}\r\nTime:;\\d\\d:\\d\\d\r\n");
    std::smatch match;
    // match_continuous pins the match to the first character. Nothing can stand before the head,
    // and the match's length is also the offset where the rest begins.
    ASSERT_TRUE(std::regex_search(file, match, head, std::regex_constants::match_continuous)) << file;
    EXPECT_EQ(file.substr(match.length()), "\r\n"
                                            ";CHANNEL X;CHANNEL Y;\r\n"
                                            "Setup Settings:\r\n"
                                            "Status:;active;not active\r\n"
                                            "Automatic Calibration:;disable;disable;\r\n"
                                            "Sensor mode:;Single-ended;\r\n"
                                            "Calibration Constant:;0x0800;\r\n"
                                            "Automatic Adjust Capacitance:;disable; ;\r\n"
                                            "Positive Adjust Capacitance:;not active;disable\r\n"
                                            "Negative Adjust Capacitance:;disable;not active\r\n"
                                            "\r\n"
                                            "\r\n"
                                            "Normal Mode;enable\r\n"
                                            "Number of Measurements;4\r\n"
                                            "StartUp Time[s];0\r\n"
                                            "Measure Interval[s];0\r\n"
                                            "Average;2\r\n"
                                            "\r\n"
                                            "Interrupt Mode;disable\r\n"
                                            "\r\n"
                                            "\r\n"
                                            "MEASUREMENT RESULTS; ChannelX [hex]; ChannelX [pF]; ChannelY [hex]; "
                                            "ChannelY [pF];\r\n"
                                            "Measure 0002:; 0x09f4; 1.000; \r\n"
                                            "Measure 0004:; 0x09f4; 1.000; \r\n"
                                            "\r\n");
    // Covers the whole run, the save included: no step may have told the user anything in a box.
    EXPECT_TRUE(messages.empty());

    // Deleted while the scripted seams are still in scope, so a message during the teardown would
    // not open a real box either.
    delete frame;
}

} // namespace
