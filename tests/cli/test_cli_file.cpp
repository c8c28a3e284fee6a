// The logger's qtx output against the window's Save To File: the same setup and run on the same
// simulated board give the same file byte for byte, and the board receives the same reports in
// the same order. Both run on a virtual clock at the same date and time.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "CliRig.h"
#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "FileText.h"
#include "ScratchDir.h"

namespace {

std::string ReadAll(const std::string &path) { return ReadFileText(path); }

// One run described twice: page drives it through the window's controls and args gives it as a
// command line. The two must be changed together, because a setting altered in only one of them
// makes the comparison fail. page must also leave a measurement started, since the loop below only
// ticks it to its end.
struct Case {
    const char *name;
    std::function<void(TestFrame &)> page; // Setup page, then the Measure page
    std::vector<std::string> args;
};

TEST(CliResultsFile, IsTheWindowsSaveToFileByteForByte)
{
    const Case cases[] = {
        {"typed setup on both channels, averaged series",
         [](TestFrame &f) {
             guitest::Choose(f.m_choiceModeX, DIFFERENTIAL);
             guitest::Toggle(f.m_checkPosCapX, true);
             f.m_textPosCapX->SetValue("0.9");
             guitest::Toggle(f.m_checkNegCapX, true);
             f.m_textNegCapX->SetValue("1.5");
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, SINGLE_ENDED);
             guitest::Toggle(f.m_checkPosCapY, true);
             f.m_textPosCapY->SetValue("1.0");
             f.m_textCalibConstX->SetValue("2032");
             // 0x07f0 is 7 * 256 + 240 = 2032, so both channels get the same number, one written
             // in decimal and one in hexadecimal.
             f.m_textCalibConstY->SetValue("0x07f0");
             ConfirmAndFinish(f);
             StartNormal(f, "6", "2");
         },
         {"measure", "--x-mode", "diff", "--x-pos", "0.9", "--x-neg", "1.5", "--y-mode", "se", "--y-pos", "1.0",
          "--x-calib", "2032", "--y-calib", "0x07f0", "--count", "6", "--average", "2"}},
        {"determined by the board, start-up and interval",
         [](TestFrame &f) {
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, DIFFERENTIAL);
             guitest::Toggle(f.m_checkAutoCalibration, true);
             guitest::Toggle(f.m_checkAutoDetermination, true);
             ConfirmAndFinish(f);
             StartNormal(f, "3", "1", "1", "1");
         },
         {"measure", "--y-mode", "diff", "--auto-calibration", "--auto-adjust", "--count", "3", "--interval", "1",
          "--startup", "1"}},
        {"interrupt on channel X",
         [](TestFrame &f) {
             ConfirmAndFinish(f);
             StartInterrupt(f, "700", "-0.5", "0.7");
         },
         {"watch", "--time", "700", "--x-low", "-0.5", "--x-high", "0.7"}},
        {"interrupt with both channels",
         [](TestFrame &f) {
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, SINGLE_ENDED);
             ConfirmAndFinish(f);
             // The command line for this case has no --time, so the command's own default has to
             // match the 600 entered here.
             StartInterrupt(f, "600", "-0.5", "0.50", "-2", "0.0019");
         },
         {"watch", "--y-mode", "se", "--x-low", "-0.5", "--x-high", "0.50", "--y-low", "-2", "--y-high", "0.0019"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_TRUE(dir.Ok());
        std::string windowFile;
        // Declared outside the block because they are compared after the window and its harness
        // are destroyed, which happens before the command's rig is created.
        std::vector<qtxsim::Report> windowReports;
        {
            FrameHarness h(StillScenario());
            TestFrame &f = h.Connect();
            c.page(f);
            // The bound turns a run that never finishes into a failed assertion below instead of a
            // hanging test.
            for (int i = 0; i < 100000 && f.Engine().Measuring(); ++i)
                f.TickToDue();
            ASSERT_FALSE(f.Engine().Measuring());
            // The streamed text is evaluated only when the assertion fails, so m_messages[0] is
            // not read while the list is empty.
            ASSERT_TRUE(h.m_messages.empty()) << h.m_messages[0].message;
            // The path has to be set before the click, since the save happens during it.
            h.m_nextPath = wxString::FromUTF8(dir.File("window.csv"));
            guitest::Click(f.m_buttonSaveToFile);
            windowFile = ReadAll(dir.File("window.csv"));
            windowReports = h.Sent();
        }
        CliRig rig;
        ASSERT_EQ(rig.Run(c.args), 0) << rig.Err();
        // Without this check, two empty results would compare equal and the case would pass.
        ASSERT_FALSE(windowFile.empty());
        // Shows that the run got as far as a result, so that two files holding no readings cannot
        // pass as a match.
        EXPECT_NE(windowFile.find(c.args[0] == "watch" ? "detected!" : "\r\nMeasure 0"), std::string::npos);
        EXPECT_EQ(rig.Out(), windowFile);
        EXPECT_EQ(rig.m_board.OutReports(), windowReports);
    }
}

} // namespace
