// Save To File on the real main frame: the dialog, and the file written from the frame's state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <wx/filedlg.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScratchDir.h"

namespace {

using qtxsim::Channel;

const std::string RESULTS_HEAD =
    "MEASUREMENT RESULTS; ChannelX [hex]; ChannelX [pF]; ChannelY [hex]; ChannelY [pF];\r\n";

std::string Fixture(const std::string &name)
{
    // Not beside __FILE__: that path is relative to the build directory, and CTest runs the test
    // from another one, where it names nothing and the comparison is against an empty text.
    return ReadWholeFile((std::filesystem::path(QTX_GUI_FIXTURES_DIR) / name).string());
}

bool EndsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string SaveTo(FrameHarness &h, TestFrame &f, const std::string &path)
{
    h.m_nextPath = path;
    guitest::Click(f.m_buttonSaveToFile);
    return ReadWholeFile(path);
}

TEST(SaveDialog, OffersTheClockNamedCsvFileAndAsksBeforeReplacing)
{
    const struct {
        wxDateTime now;
        const char *name;
    } cases[] = {{wxDateTime(22, wxDateTime::Sep, 2010, 14, 5, 0), "QTX4720_SensData_20100922_1405.csv"},
                 {wxDateTime(1, wxDateTime::Jan, 2024, 9, 3, 59), "QTX4720_SensData_20240101_0903.csv"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        h.m_now = c.now;
        TestFrame &f = h.Connect();
        guitest::Click(f.m_buttonSaveToFile);
        ASSERT_EQ(h.m_dialogs.size(), 1u);
        EXPECT_EQ(h.m_dialogs[0].message, "Choose file name");
        EXPECT_EQ(h.m_dialogs[0].caption, wxString(c.name) + "|*.csv"); // default name | wildcard
        EXPECT_EQ(h.m_dialogs[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    }
}

TEST(SaveDialog, CancelWritesNothing)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.File(""));
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "1", "1");
    TickUntilStopped(f);
    h.m_nextPath.clear(); // the user cancels
    guitest::Click(f.m_buttonSaveToFile);
    EXPECT_EQ(h.m_dialogs.size(), 1u);
    EXPECT_TRUE(dir.Empty());
    std::filesystem::current_path(before);
}

// Two channels, Y differential, a positive adjust capacitance on X typed as 1.0 (shown as
// 0.900 after Confirm), and a series of 4 readings averaged in pairs with interval 1.
TEST(SaveFile, WritesSetupSettingsAndResultsByteForByte)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = h.Connect();
    guitest::Toggle(f.m_checkChannelY, true);
    guitest::Choose(f.m_choiceModeY, DIFFERENTIAL);
    guitest::Toggle(f.m_checkPosCapX, true);
    f.m_textPosCapX->SetValue("1.0");
    ConfirmAndFinish(f);
    ASSERT_TRUE(f.Engine().Setup().loaded);
    ASSERT_EQ(f.m_textPosCapX->GetValue(), "0.900");
    h.m_board.SetCapacitance(Channel::X, 1.0); // 0.1 pF left after the adjustment
    h.m_board.SetCapacitance(Channel::Y, -0.5);
    StartNormal(f, "4", "2", "1", "0");
    TickUntilStopped(f);

    const std::string csvBefore = f.Engine().CsvResults();
    EXPECT_EQ(SaveTo(h, f, dir.File("series.csv")), Fixture("two_channel_series.csv"));
    EXPECT_EQ(f.Engine().CsvResults(), csvBefore);
    EXPECT_TRUE(h.m_messages.empty());
}

// The settings block follows the Interrupt Mode box at the moment of saving; its numbers are
// the ones the last Start stored, the limits are the texts of the fields now.
TEST(SaveFile, SettingsBlockFollowsTheBoxAndTheLimitFieldsAtSaving)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    StartNormal(f, "3", "1", "0", "2");
    TickUntilStopped(f);
    h.m_board.SetCapacitance(Channel::X, 1.2);
    StartInterrupt(f, "700", "-1", "1", "-1.5", "1.5");
    TickUntilStopped(f);
    f.m_textUpperLimitY->SetValue("0.5abc");

    const std::string results = RESULTS_HEAD + "Measure 0001:; 0x0800; 0.000; 0x0800; 0.000; \r\n"
                                               "Measure 0002:; 0x0800; 0.000; 0x0800; 0.000; \r\n"
                                               "Measure 0003:; 0x0800; 0.000; 0x0800; 0.000; \r\n"
                                               "Interrupt on Channel X detected!; 0x0a58; 1.200;\r\n"
                                               "\r\n";
    const std::string interrupt = SaveTo(h, f, dir.File("interrupt.csv"));
    EXPECT_NE(interrupt.find("\r\n\r\nNormal Mode;disable\r\n"
                             "Number of Measurements;not active\r\n"
                             "StartUp Time;not active\r\n"
                             "Measure Interval;not active\r\n"
                             "Average;not active\r\n"
                             "\r\n"
                             "Interrupt Mode;enable\r\n"
                             "Interrupt Time;700 ms\r\n"
                             "Lower Interrupt Limit;-1.000 pF; -1.500 pF\r\n"
                             "Upper Interrupt Limit;1.000 pF; 0.500 pF\r\n"
                             "\r\n\r\n" +
                             results),
              std::string::npos)
        << interrupt;

    guitest::Toggle(f.m_checkInterruptMode, false);
    const std::string normal = SaveTo(h, f, dir.File("normal.csv"));
    EXPECT_NE(normal.find("\r\n\r\nNormal Mode;enable\r\n"
                          "Number of Measurements;3\r\n"
                          "StartUp Time[s];2\r\n"
                          "Measure Interval[s];0\r\n"
                          "Average;1\r\n"
                          "\r\n"
                          "Interrupt Mode;disable\r\n"
                          "\r\n\r\n" +
                          results),
              std::string::npos)
        << normal;
}

TEST(SaveFile, StartStoppedAtAFailedCheckLeavesWhatItStoredBefore)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "7", "16");
    ASSERT_EQ(f.m_textStatus->GetValue(), "Violation: Average must be between 1 and 15!");
    const std::string file = SaveTo(h, f, dir.File("failed.csv"));
    EXPECT_NE(file.find("Normal Mode;enable\r\nNumber of Measurements;7\r\nStartUp Time[s];0\r\n"
                        "Measure Interval[s];0\r\nAverage;0\r\n"),
              std::string::npos)
        << file;
}

TEST(SaveFile, ConfirmedReplaceOverwritesTheWholeFile)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "2", "1");
    TickUntilStopped(f);
    const std::string fresh = SaveTo(h, f, dir.File("fresh.csv"));
    ASSERT_FALSE(fresh.empty());

    const std::string existing = dir.File("existing.csv");
    std::ofstream(existing, std::ios::binary) << std::string(fresh.size() * 3, 'x');
    EXPECT_EQ(SaveTo(h, f, existing), fresh) << "the old content is gone, not just overwritten in front";
}

TEST(SaveFile, PathThatCannotBeCreatedLosesNothing)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "2", "1");
    TickUntilStopped(f);
    const wxString log = f.m_textResults->GetValue();
    const std::string csv = f.Engine().CsvResults();
    const std::string path = dir.File("missing-folder/results.csv");

    h.m_nextPath = path;
    guitest::Click(f.m_buttonSaveToFile);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(h.m_messages.size(), 1u);
    EXPECT_EQ(h.m_messages[0].caption, "ERROR");
    EXPECT_NE(h.m_messages[0].message.find(path), wxString::npos) << h.m_messages[0].message;
    EXPECT_NE(h.m_messages[0].message.find("No such file or directory"), wxString::npos) << h.m_messages[0].message;
    EXPECT_TRUE(f.Engine().HasUnsavedResults());
    EXPECT_EQ(f.m_textResults->GetValue(), log);
    EXPECT_EQ(f.Engine().CsvResults(), csv);

    // Saving again to a good path still writes everything.
    EXPECT_TRUE(EndsWith(SaveTo(h, f, dir.File("results.csv")), RESULTS_HEAD + csv + "\r\n"));
}

// A cable pulled during a series: the run stops, and after the board is back the lines
// collected before are still saved.
TEST(SaveFile, LinesCollectedBeforeAnUnplugAreSavedAfterReconnecting)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "10", "1");
    for (int i = 0; i < 3; ++i)
        f.Tick();
    const std::string lines = "Measure 0001:; 0x0800; 0.000; \r\n"
                              "Measure 0002:; 0x0800; 0.000; \r\n"
                              "Measure 0003:; 0x0800; 0.000; \r\n";
    ASSERT_EQ(f.Engine().CsvResults(), lines);
    const wxString log = f.m_textResults->GetValue();

    h.m_board.SetPlugged(false);
    f.Tick();
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_FALSE(f.Engine().Connected());
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped");
    f.Tick();
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Disconnected");
    EXPECT_EQ(f.Engine().CsvResults(), lines);

    h.m_board.SetPlugged(true);
    f.Tick();
    ASSERT_TRUE(f.Engine().Connected());
    EXPECT_FALSE(f.Engine().Setup().loaded);
    EXPECT_EQ(f.m_textResults->GetValue(), log);
    EXPECT_TRUE(EndsWith(SaveTo(h, f, dir.File("after-unplug.csv")), RESULTS_HEAD + lines + "\r\n"));

    // Only Reset empties them: the file then ends with the head line and one empty line.
    guitest::Click(f.m_buttonReset);
    EXPECT_TRUE(EndsWith(SaveTo(h, f, dir.File("after-reset.csv")), "\r\n\r\n" + RESULTS_HEAD + "\r\n"));
}

} // namespace

// A name that is a symbolic link: the file it points to gets the results and keeps its
// permission bits, and the link stays a link.
TEST(SaveToFile, ThroughALinkWritesTheFileItPointsTo)
{
    ScratchDir dir;
    const std::string target = dir.File("victim.txt");
    std::ofstream(target) << "before\n";
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(target, dir.File("link.csv"));
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "2", "1");
    TickUntilStopped(f);
    const std::string written = SaveTo(h, f, dir.File("link.csv"));
    EXPECT_TRUE(h.m_messages.empty());
    EXPECT_NE(written.find(RESULTS_HEAD), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.csv")));
    EXPECT_EQ(ReadWholeFile(target), written);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
