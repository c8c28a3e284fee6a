// File > "Save Setup…" and "Load Setup…" on the real frame: a page saved and loaded back looks
// exactly as it did (values and enabled states), loading sends nothing, and bad files are told
// in an error box naming the file and the line.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <wx/filedlg.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "ScratchDir.h"
#include "SetupPageState.h"

namespace {

// Finds the item by its label and sends its menu event to the frame, whose handler has run by the
// time this returns. A failed ASSERT_NE leaves only this helper, so the calling test goes on.
void FireMenuItem(TestFrame &f, const char *label)
{
    const int id = f.GetMenuBar()->FindMenuItem(wxT("File"), wxString::FromUTF8(label));
    ASSERT_NE(id, wxNOT_FOUND) << label;
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
}

// The label ends in the single character U+2026, not in three dots, and must match the menu text.
void SaveSetup(TestFrame &f) { FireMenuItem(f, "Save Setup\u2026"); }
void LoadSetup(TestFrame &f) { FireMenuItem(f, "Load Setup\u2026"); }

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, just
// like an empty file, so one check for emptiness covers both.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The texts must come back as typed, not as numbers: "1,5" and "abc" are no valid entries, and
// 2032 must not return as 0x07f0 although both are the same value. A channel Y without a mode must
// stay without one.
TEST(SetupFileMenu, ASavedPageComesBackAsItWas)
{
    const struct {
        const char *name;
        std::function<void(TestFrame &)> fill;
    } pages[] = {
        {"typed values on both channels",
         [](TestFrame &f) {
             guitest::Choose(f.m_choiceModeX, 1);
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, 0);
             f.m_textCalibConstX->SetValue(wxT("2032"));
             f.m_textCalibConstY->SetValue(wxT("0x07f0"));
             guitest::Toggle(f.m_checkPosCapX, true);
             f.m_textPosCapX->SetValue(wxT("0.900"));
             guitest::Toggle(f.m_checkNegCapX, true);
             f.m_textNegCapX->SetValue(wxT("1,5"));
             guitest::Toggle(f.m_checkPosCapY, true);
             f.m_textPosCapY->SetValue(wxT("abc"));
         }},
        {"everything determined by the board",
         [](TestFrame &f) {
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, 1);
             guitest::Toggle(f.m_checkAutoCalibration, true);
             guitest::Toggle(f.m_checkAutoDetermination, true);
         }},
        {"channel Y on without a mode", [](TestFrame &f) { guitest::Toggle(f.m_checkChannelY, true); }},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        ScratchDir dir;
        ASSERT_TRUE(dir.Ok());
        FrameHarness h;
        TestFrame &f = h.Connect();
        page.fill(f);
        const std::vector<ControlState> filled = SetupPageState(f);

        // Set once for both dialogs: the Save writes to this path and the Load further down reads
        // from it.
        h.m_nextPath = wxString::FromUTF8(dir.File("page.toml"));
        SaveSetup(f);
        ASSERT_TRUE(h.m_messages.empty()) << h.m_messages[0].message;
        ASSERT_FALSE(ReadAll(dir.File("page.toml")).empty());

        // Loaded over a page that differs in every interlock.
        guitest::Click(f.m_buttonClear);
        // Both automatic boxes are checked after Clear so that loading has to undo enabled states
        // as well as values. The ASSERT_NE below makes sure that there is something to undo.
        guitest::Toggle(f.m_checkAutoCalibration, true);
        guitest::Toggle(f.m_checkAutoDetermination, true);
        ASSERT_NE(SetupPageState(f), filled);
        // Read after Clear, which sets the gauge itself, so a later difference can only come from
        // loading.
        const int gauge = f.m_gaugeSetup->GetValue();
        const wxString setupStatus = f.m_statusBar->GetStatusText(1);
        LoadSetup(f);
        EXPECT_TRUE(h.m_messages.empty());
        EXPECT_EQ(SetupPageState(f), filled);
        EXPECT_TRUE(h.Sent().empty()) << "loading does not press Confirm";
        EXPECT_EQ(f.m_gaugeSetup->GetValue(), gauge);
        EXPECT_EQ(f.m_statusBar->GetStatusText(1), setupStatus);
    }
}

// No path is set in the harness, and the dialogs then count as cancelled. The recorded caption of
// the Save dialog joins the proposed file name and the filter with a "|".
TEST(SetupFileMenu, TheDialogsAskForTomlFilesAndCancelDoesNothing)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    const std::vector<ControlState> before = SetupPageState(f);
    SaveSetup(f);
    LoadSetup(f);
    ASSERT_EQ(h.m_dialogs.size(), 2u);
    EXPECT_EQ(h.m_dialogs[0].message, "Save Setup");
    EXPECT_EQ(h.m_dialogs[0].caption, "QTX4720_Setup.toml|*.toml");
    EXPECT_EQ(h.m_dialogs[0].style, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(h.m_dialogs[1].message, "Load Setup");
    EXPECT_EQ(h.m_dialogs[1].style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    EXPECT_TRUE(h.m_messages.empty());
    EXPECT_EQ(SetupPageState(f), before);
}

// The number between colons is the line of the mistake: the unknown mode is on the second line,
// hence ":2:". A missing file has no line, so the system's error text is expected there.
TEST(SetupFileMenu, ABadFileIsToldWithItsNameAndLineAndChangesNothing)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const struct {
        const char *name;
        const char *text; // null: the file does not exist
        const char *expected;
    } cases[] = {
        {"unknown mode", "[channel_x]\nmode = \"sideways\"\n", ":2:"},
        {"wrong type", "auto_calibration = \"yes\"\n", ":1:"},
        {"not TOML", "[channel_x\n", ":1:"},
        {"missing file", nullptr, "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        TestFrame &f = h.Connect();
        // Moves the mode off its default, so that a failed load which reset the page would be
        // noticed.
        guitest::Choose(f.m_choiceModeX, 1);
        const std::vector<ControlState> before = SetupPageState(f);
        const std::string path = dir.File(std::string(c.name) + ".toml");
        // The temporary stream is closed at the end of its statement, so the text is on disk
        // before the load. With a null text nothing is written and the path does not exist.
        if (c.text)
            std::ofstream(path) << c.text;
        h.m_nextPath = wxString::FromUTF8(path);
        LoadSetup(f);
        ASSERT_EQ(h.m_messages.size(), 1u);
        const std::string message = h.m_messages[0].message.utf8_string();
        EXPECT_EQ(h.m_messages[0].caption, "ERROR");
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_EQ(SetupPageState(f), before);
    }
}

// The directory in the path does not exist, so the file cannot be created. The box must name the
// full path.
TEST(SetupFileMenu, AnUnwritableTargetIsTold)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    FrameHarness h;
    TestFrame &f = h.Connect();
    const std::string path = dir.File("missing-dir/page.toml");
    h.m_nextPath = wxString::FromUTF8(path);
    SaveSetup(f);
    ASSERT_EQ(h.m_messages.size(), 1u);
    EXPECT_EQ(h.m_messages[0].caption, "ERROR");
    EXPECT_NE(h.m_messages[0].message.utf8_string().find(path), std::string::npos);
}

} // namespace
