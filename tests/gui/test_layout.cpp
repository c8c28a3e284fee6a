// The main window's layout layer on its own: every control with its label, style, start value and
// font, the pages, menus and status bar, and the wiring of each event to its virtual handler.
#include "CompactStyle.h"
#include "GuiTestUtil.h"
#include "MainFrameQTX4720.h"
#include "awxLed.h"

#include <gtest/gtest.h>
#include <wx/gauge.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names the expected look of a control in the tables below. SpecOf turns a kind into size, weight
// and underline, while ExpectFont alone knows which kinds also fix the face.
enum class FontKind {
    Inherited, // not set: whatever the panel gives, in regular weight
    Heading,   // 10 pt bold underlined
    Bold,      // GUI size bold
    Plain,     // GUI size regular, set explicitly
    Bold10,
    Bold8,
    Tahoma8Bold,
    Tahoma8,
};

// What ExpectFont compares for a kind. The face name is not part of it, so Bold8 and Tahoma8Bold
// have equal specs and differ only in the face check.
struct FontSpec {
    int points; // 0: the system GUI font's size
    bool bold;
    bool underlined;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind here. Inherited leaves the switch and gets the same values as Plain. Its 0 points are
// never looked up, because ExpectFont skips the size for that kind.
FontSpec SpecOf(FontKind kind)
{
    switch (kind) {
    case FontKind::Heading: return {10, true, true};
    case FontKind::Bold: return {0, true, false};
    case FontKind::Plain: return {0, false, false};
    case FontKind::Bold10: return {10, true, false};
    case FontKind::Bold8: return {8, true, false};
    case FontKind::Tahoma8Bold: return {8, true, false};
    case FontKind::Tahoma8: return {8, false, false};
    case FontKind::Inherited: break;
    }
    return {0, false, false};
}

// Checks size, weight, underline and, for the two Tahoma kinds, the face. Inherited skips only the
// size: an inherited font that turned bold or underlined still fails. For example, Heading demands
// 10 pt, bold and underlined, while Plain has 0 points and so demands NormalPointSize(), regular
// weight and no underline.
void ExpectFont(const wxWindow *window, FontKind kind, const std::string &name)
{
    const wxFont font = window->GetFont();
    const FontSpec expected = SpecOf(kind);
    if (kind != FontKind::Inherited) {
        // Inside the main window the normal GUI size is the compact style's: a label with its own
        // font at the desktop's size would stand out from its siblings.
        const int points = expected.points ? expected.points : NormalPointSize();
        EXPECT_EQ(font.GetPointSize(), points) << name;
    }
    // Both sides are reduced to a yes or no, so a weight that is neither normal nor bold, such as
    // light, counts as not bold.
    EXPECT_EQ(font.GetWeight() == wxFONTWEIGHT_BOLD, expected.bold) << name;
    EXPECT_EQ(font.GetUnderlined(), expected.underlined) << name;
    if (kind == FontKind::Tahoma8 || kind == FontKind::Tahoma8Bold) {
        EXPECT_EQ(font.GetFaceName(), "Tahoma") << name;
    }
}

// One row of the label table. The control is a borrowed pointer that belongs to the window, so a
// row must not outlive the frame it came from. The name appears only in failure messages, where it
// tells which row of the loop went wrong.
struct StaticTextCase {
    const char *name;
    wxStaticText *control;
    const char *label;
    FontKind font;
};

// One row of the table of single-line fields. A minWidth of -1 means that the test makes no
// statement about the width, not that the width has to be -1.
struct TextFieldCase {
    const char *name;
    wxTextCtrl *control;
    const char *value;
    bool rightAligned;
    int minWidth; // -1: not set
};

struct CheckBoxCase {
    const char *name;
    wxCheckBox *control;
    const char *label;
};

// One row of the button table. The minWidth follows the rule of TextFieldCase: -1 leaves the width
// unchecked.
struct ButtonCase {
    const char *name;
    wxButton *control;
    const char *label;
    FontKind font;
    int minWidth;
};

// The layout class with all handlers as the base defines them; the tables reach the protected
// controls from inside.
class LayoutFrame : public MainFrameQTX4720 {
public:
    // The null parent makes this a top-level window, which no other window deletes. The fixture
    // therefore has to call Destroy on it.
    LayoutFrame() : MainFrameQTX4720(nullptr, wxID_ANY, wxT("QTX4720")) {}

    using MainFrameQTX4720::m_buttonClear;
    using MainFrameQTX4720::m_buttonConfirm;
    using MainFrameQTX4720::m_buttonReset;
    using MainFrameQTX4720::m_buttonSaveToFile;
    using MainFrameQTX4720::m_buttonStart;
    using MainFrameQTX4720::m_buttonStop;
    using MainFrameQTX4720::m_checkAutoCalibration;
    using MainFrameQTX4720::m_checkAutoDetermination;
    using MainFrameQTX4720::m_checkChannelX;
    using MainFrameQTX4720::m_checkChannelY;
    using MainFrameQTX4720::m_checkInterruptMode;
    using MainFrameQTX4720::m_checkNegCapX;
    using MainFrameQTX4720::m_checkNegCapY;
    using MainFrameQTX4720::m_checkPosCapX;
    using MainFrameQTX4720::m_checkPosCapY;
    using MainFrameQTX4720::m_choiceModeX;
    using MainFrameQTX4720::m_choiceModeY;
    using MainFrameQTX4720::m_gaugeSetup;
    using MainFrameQTX4720::m_ledUsbStatus;
    using MainFrameQTX4720::m_lineMeasure2;
    using MainFrameQTX4720::m_menubar;
    using MainFrameQTX4720::m_menuExitId;
    using MainFrameQTX4720::m_menuOpenResultsId;
    using MainFrameQTX4720::m_menuSaveSetupId;
    using MainFrameQTX4720::m_menuLoadSetupId;
    using MainFrameQTX4720::m_menuRunHistoryId;
    using MainFrameQTX4720::m_menuAboutId;
    using MainFrameQTX4720::m_menuHistoryId;
    using MainFrameQTX4720::m_menuPlotId;
    using MainFrameQTX4720::m_menuView;
    using MainFrameQTX4720::m_menuFile;
    using MainFrameQTX4720::m_menuHelp;
    using MainFrameQTX4720::m_notebook;
    using MainFrameQTX4720::m_panelInfo;
    using MainFrameQTX4720::m_panelMeasure;
    using MainFrameQTX4720::m_panelSetup;
    using MainFrameQTX4720::m_statusBar;
    using MainFrameQTX4720::m_textResults;
    using MainFrameQTX4720::m_textStatus;

    // The table is built anew at each call from the member pointers as they are at that moment, so
    // a control that was never created shows up as a null row. Labels are compared exactly, down
    // to the spaces: the hint for the number of measurements has three before its brace, the other
    // hints two. Two rows expect an empty label. Only m_labelNegCapX is Plain, so its size is
    // checked where the sizes of its inherited neighbours are not.
    std::vector<StaticTextCase> StaticTexts() const
    {
        return {
            {"m_labelGeneralSettings", m_labelGeneralSettings, "General Settings", FontKind::Heading},
            {"m_labelChannelX", m_labelChannelX, "Channel X", FontKind::Bold},
            {"m_labelChannelY", m_labelChannelY, "Channel Y", FontKind::Bold},
            {"m_labelCalibration", m_labelCalibration, "Calibration", FontKind::Heading},
            {"m_labelAutoCalibration", m_labelAutoCalibration, "Automatic Calibration", FontKind::Inherited},
            {"m_labelCalibConstX", m_labelCalibConstX, "Calibration Constant Channel X", FontKind::Inherited},
            {"m_hintCalibConstX", m_hintCalibConstX, "(default: 0x0800)", FontKind::Inherited},
            {"m_labelCalibConstY", m_labelCalibConstY, "Calibration Constant Channel Y", FontKind::Inherited},
            {"m_hintCalibConstY", m_hintCalibConstY, "(default: 0x0800)", FontKind::Inherited},
            {"m_labelAdjustCapacitance", m_labelAdjustCapacitance, "Adjust Capacitance", FontKind::Heading},
            {"m_labelAutoDetermination", m_labelAutoDetermination, "Automatic Determination", FontKind::Inherited},
            {"m_labelPosCapX", m_labelPosCapX, "Positive Capacitance on Channel X", FontKind::Inherited},
            {"m_unitPosCapX", m_unitPosCapX, "pF", FontKind::Inherited},
            {"m_labelNegCapX", m_labelNegCapX, "Negative Capacitance on Channel X", FontKind::Plain},
            {"m_unitNegCapX", m_unitNegCapX, "pF", FontKind::Inherited},
            {"m_labelPosCapY", m_labelPosCapY, "Positive Capacitance on Channel Y", FontKind::Inherited},
            {"m_unitPosCapY", m_unitPosCapY, "pF", FontKind::Inherited},
            {"m_labelNegCapY", m_labelNegCapY, "Negative Capacitance on Channel Y", FontKind::Inherited},
            {"m_unitNegCapY", m_unitNegCapY, "pF", FontKind::Inherited},
            {"m_labelMeasureSettings", m_labelMeasureSettings, "Measure Settings", FontKind::Heading},
            {"m_labelNumMeasurements", m_labelNumMeasurements, "Number of Measurements", FontKind::Inherited},
            {"m_hintNumMeasurements", m_hintNumMeasurements, "(default: 1)   {1..4095}", FontKind::Inherited},
            {"m_labelStartupTime", m_labelStartupTime, "StartUp Time", FontKind::Inherited},
            {"m_unitStartupTime", m_unitStartupTime, "sec", FontKind::Inherited},
            {"m_hintStartupTime", m_hintStartupTime, "(default: 0)  {0..255}", FontKind::Inherited},
            {"m_labelMeasureInterval", m_labelMeasureInterval, "Measure Interval", FontKind::Inherited},
            {"m_unitMeasureInterval", m_unitMeasureInterval, "sec", FontKind::Inherited},
            {"m_hintMeasureInterval", m_hintMeasureInterval, "(default: 0)  {0..255}", FontKind::Inherited},
            {"m_labelAverage", m_labelAverage, "Average", FontKind::Inherited},
            {"m_unitAverage", m_unitAverage, "", FontKind::Inherited},
            {"m_hintAverage", m_hintAverage, "(default: 1)  {1..15}", FontKind::Inherited},
            {"m_labelInterruptMode", m_labelInterruptMode, "Interrupt Mode", FontKind::Heading},
            {"m_labelInterruptTime", m_labelInterruptTime, "Interrupt Time", FontKind::Inherited},
            {"m_unitInterruptTime", m_unitInterruptTime, "ms", FontKind::Inherited},
            {"m_labelInterruptSpare", m_labelInterruptSpare, "", FontKind::Inherited},
            {"m_labelLowerLimit", m_labelLowerLimit, "Lower Interrupt Limit", FontKind::Inherited},
            {"m_labelUpperLimit", m_labelUpperLimit, "Upper Interrupt Limit", FontKind::Inherited},
            {"m_labelLimitX", m_labelLimitX, "Channel X", FontKind::Inherited},
            {"m_unitLowerLimitX", m_unitLowerLimitX, "pF", FontKind::Inherited},
            {"m_unitUpperLimitX", m_unitUpperLimitX, "pF", FontKind::Inherited},
            {"m_labelLimitY", m_labelLimitY, "Channel Y", FontKind::Inherited},
            {"m_unitLowerLimitY", m_unitLowerLimitY, "pF", FontKind::Inherited},
            {"m_unitUpperLimitY", m_unitUpperLimitY, "pF", FontKind::Inherited},
            {"m_labelResults", m_labelResults, "Results", FontKind::Bold10},
            {"m_labelStatus", m_labelStatus, "Status", FontKind::Bold10},
            {"m_labelVendorId", m_labelVendorId, "VendorID", FontKind::Bold8},
            {"m_labelProductId", m_labelProductId, "ProductID", FontKind::Bold8},
            {"m_labelUsbStatus", m_labelUsbStatus, "USB Status", FontKind::Bold8},
            {"m_labelUsbState", m_labelUsbState, "Disconnected", FontKind::Tahoma8},
            {"m_labelInReport", m_labelInReport, "IN Report", FontKind::Inherited},
            {"m_labelOutReport", m_labelOutReport, "OUT Report", FontKind::Inherited},
            {"m_labelFeatureReport", m_labelFeatureReport, "Feature Report", FontKind::Inherited},
        };
    }

    // Holds only fields that are single-line, editable and enabled, since the test demands that of
    // each row. The results log is neither single-line nor editable and has a test of its own. The
    // four fields with a start value are also the four that are right-aligned.
    std::vector<TextFieldCase> TextFields() const
    {
        return {
            {"m_textCalibConstX", m_textCalibConstX, "", false, 150},
            {"m_textCalibConstY", m_textCalibConstY, "", false, 150},
            {"m_textPosCapX", m_textPosCapX, "", false, -1},
            {"m_textNegCapX", m_textNegCapX, "", false, -1},
            {"m_textPosCapY", m_textPosCapY, "", false, -1},
            {"m_textNegCapY", m_textNegCapY, "", false, -1},
            {"m_textNumMeasurements", m_textNumMeasurements, "1", true, -1},
            {"m_textStartupTime", m_textStartupTime, "0", true, -1},
            {"m_textMeasureInterval", m_textMeasureInterval, "0", true, -1},
            {"m_textAverage", m_textAverage, "1", true, -1},
            {"m_textInterruptTime", m_textInterruptTime, "", false, -1},
            {"m_textLowerLimitX", m_textLowerLimitX, "", false, -1},
            {"m_textUpperLimitX", m_textUpperLimitX, "", false, -1},
            {"m_textLowerLimitY", m_textLowerLimitY, "", false, -1},
            {"m_textUpperLimitY", m_textUpperLimitY, "", false, -1},
            {"m_textStatus", m_textStatus, "", false, 350},
            {"m_textVendorId", m_textVendorId, "", false, -1},
            {"m_textProductId", m_textProductId, "", false, -1},
            {"m_textInReport", m_textInReport, "", false, 150},
            {"m_textOutReport", m_textOutReport, "", false, 150},
            {"m_textFeatureReport", m_textFeatureReport, "", false, 150},
        };
    }

    // The two boxes with an empty label have their wording in separate static texts,
    // m_labelAutoCalibration and m_labelAutoDetermination, which the label table covers.
    std::vector<CheckBoxCase> CheckBoxes() const
    {
        return {
            {"m_checkChannelX", m_checkChannelX, "Activate"},
            {"m_checkChannelY", m_checkChannelY, "Activate"},
            {"m_checkAutoCalibration", m_checkAutoCalibration, ""},
            {"m_checkAutoDetermination", m_checkAutoDetermination, ""},
            {"m_checkPosCapX", m_checkPosCapX, "Active"},
            {"m_checkNegCapX", m_checkNegCapX, "Active"},
            {"m_checkPosCapY", m_checkPosCapY, "Active"},
            {"m_checkNegCapY", m_checkNegCapY, "Active"},
            {"m_checkInterruptMode", m_checkInterruptMode, "Activate"},
        };
    }

    // Confirm and Clear carry -1, so their width is left open. The other four must each have a
    // minimum width of exactly 100.
    std::vector<ButtonCase> Buttons() const
    {
        return {
            {"m_buttonConfirm", m_buttonConfirm, "Confirm", FontKind::Bold, -1},
            {"m_buttonClear", m_buttonClear, "Clear", FontKind::Bold, -1},
            {"m_buttonStart", m_buttonStart, "Start", FontKind::Bold, 100},
            {"m_buttonStop", m_buttonStop, "Stop", FontKind::Bold, 100},
            {"m_buttonReset", m_buttonReset, "Reset", FontKind::Bold, 100},
            {"m_buttonSaveToFile", m_buttonSaveToFile, "Save To File", FontKind::Tahoma8Bold, 100},
        };
    }

    // Bare pointers without names: the test that walks this list cannot say in its message which
    // line failed.
    std::vector<wxStaticLine *> Lines() const
    {
        return {m_lineSetup1, m_lineSetup2, m_lineSetup3, m_lineMeasure1, m_lineMeasure2, m_lineMeasure3, m_lineInfo};
    }
};

// Defines one override that counts itself. #Handler turns the method's name into the map key, so
// the key cannot drift from the method, and override makes the build fail if the base has no such
// virtual method for that event class. The base's own handler is not called. Skip lets wx go on
// looking for further handlers, so a second binding of the same event is counted as well instead
// of being hidden by the first.
#define COUNTING_HANDLER(Handler, Event)                                                                               \
    void Handler(Event &event) override                                                                                \
    {                                                                                                                  \
        ++calls[#Handler];                                                                                             \
        event.Skip();                                                                                                  \
    }

// Counts which handler each event reaches.
class CountingFrame : public LayoutFrame {
public:
    // Handler name to number of calls. A handler that was not reached has no entry at all, rather
    // than one with 0, and the comparison of whole maps in the event test relies on that.
    std::map<std::string, int> calls;

protected:
    // The event class must be the one in the base's signature: the notebook handler takes a
    // wxNotebookEvent, all the others a wxCommandEvent. A handler added here needs a row in
    // EachEventReachesExactlyItsHandler to be exercised.
    COUNTING_HANDLER(OnNotebookPageChanged, wxNotebookEvent)
    COUNTING_HANDLER(OnActivateChannelX, wxCommandEvent)
    COUNTING_HANDLER(OnModeChannelX, wxCommandEvent)
    COUNTING_HANDLER(OnActivateChannelY, wxCommandEvent)
    COUNTING_HANDLER(OnModeChannelY, wxCommandEvent)
    COUNTING_HANDLER(OnAutoCalibration, wxCommandEvent)
    COUNTING_HANDLER(OnAutoDetermination, wxCommandEvent)
    COUNTING_HANDLER(OnActivePosCapX, wxCommandEvent)
    COUNTING_HANDLER(OnActiveNegCapX, wxCommandEvent)
    COUNTING_HANDLER(OnActivePosCapY, wxCommandEvent)
    COUNTING_HANDLER(OnActiveNegCapY, wxCommandEvent)
    COUNTING_HANDLER(OnConfirm, wxCommandEvent)
    COUNTING_HANDLER(OnClear, wxCommandEvent)
    COUNTING_HANDLER(OnInterruptMode, wxCommandEvent)
    COUNTING_HANDLER(OnStart, wxCommandEvent)
    COUNTING_HANDLER(OnStop, wxCommandEvent)
    COUNTING_HANDLER(OnReset, wxCommandEvent)
    COUNTING_HANDLER(OnSaveToFile, wxCommandEvent)
    COUNTING_HANDLER(OnMenuExit, wxCommandEvent)
    COUNTING_HANDLER(OnMenuAbout, wxCommandEvent)
    COUNTING_HANDLER(OnMenuHistory, wxCommandEvent)
    COUNTING_HANDLER(OnMenuPlot, wxCommandEvent)
    COUNTING_HANDLER(OnMenuSaveSetup, wxCommandEvent)
    COUNTING_HANDLER(OnMenuLoadSetup, wxCommandEvent)
};

#undef COUNTING_HANDLER

// Global because a wx assertion handler is a plain function pointer and cannot carry a reference
// to the fixture. SetUp empties it, so that one test does not report the assertions of the test
// before it.
std::vector<std::string> g_asserts;

// Stores one text per assertion in the form "file:line condition message" and returns, so the code
// that asserted goes on and several assertions can be gathered from one construction. The unnamed
// third parameter, the function's name, is left out.
void RecordAssert(const wxString &file, int line, const wxString &, const wxString &cond, const wxString &msg)
{
    g_asserts.push_back((file + ":" + wxString::Format("%d", line) + " " + cond + " " + msg).ToStdString());
}

// Gives each test a freshly built window, so the start values can be checked without regard to
// what other tests toggled or selected.
class Layout : public ::testing::Test {
protected:
    // The order matters: the list is emptied and the handler installed before the window is built,
    // because the assertions of interest come from inside the constructor. ADD_FAILURE marks the
    // test as failed but does not stop it, so all the recorded texts are reported and the test
    // body still runs.
    void SetUp() override
    {
        g_asserts.clear();
        m_previousHandler = wxSetAssertHandler(RecordAssert);
        frame = new CountingFrame;
        // A wx assertion here means the layout asked for something the toolkit ignores.
        for (const std::string &text : g_asserts)
            ADD_FAILURE() << "assertion while building the window: " << text;
    }

    // For a top-level window Destroy only queues the deletion, so events are pumped afterwards to
    // give wx its turn to carry it out. The previous handler comes back last, which sends an
    // assertion raised while the window goes away to RecordAssert and not to the runner.
    void TearDown() override
    {
        frame->Destroy();
        guitest::Pump();
        wxSetAssertHandler(m_previousHandler);
    }

    // A raw pointer on purpose: wx deletes top-level windows itself after Destroy, and a smart
    // pointer would delete the frame a second time.
    CountingFrame *frame = nullptr;

private:
    wxAssertHandler_t m_previousHandler = nullptr;
};

TEST_F(Layout, StaticTextsCarryTheirLabelsAndFonts)
{
    for (const StaticTextCase &c : frame->StaticTexts()) {
        // ASSERT and not EXPECT, because the next lines use the pointer. A null control ends the
        // test at that row, and later rows are not checked.
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(c.control->GetLabel(), c.label) << c.name;
        ExpectFont(c.control, c.font, c.name);
    }
}

// Walks the rows of TextFields. The value is what the field holds right after construction, before
// any handler or user has touched it.
TEST_F(Layout, TextFieldsStartWithTheirValuesAndAlignment)
{
    for (const TextFieldCase &c : frame->TextFields()) {
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(c.control->GetValue(), c.value) << c.name;
        // Compared with the table in both directions: a field that is right-aligned without being
        // listed so fails just like one that lost its alignment.
        EXPECT_EQ(c.control->HasFlag(wxTE_RIGHT), c.rightAligned) << c.name;
        EXPECT_TRUE(c.control->IsSingleLine()) << c.name;
        EXPECT_TRUE(c.control->IsEditable()) << c.name;
        EXPECT_TRUE(c.control->IsEnabled()) << c.name;
        // Skips the rows with -1. For the others the minimum width must match exactly, for example
        // 350 for the status line.
        if (c.minWidth > 0) {
            EXPECT_EQ(c.control->GetMinSize().GetWidth(), c.minWidth) << c.name;
        }
    }
}

TEST_F(Layout, ResultsLogIsMultiLineAndReadOnlyWhileStatusLineIsEditable)
{
    // The log has to refuse typing but still take text from the program, which is what a read-only
    // control does. Its minimum size is checked in both directions, unlike the fields, where only
    // the width counts.
    EXPECT_TRUE(frame->m_textResults->IsMultiLine());
    EXPECT_FALSE(frame->m_textResults->IsEditable());
    EXPECT_TRUE(frame->m_textResults->IsEmpty());
    EXPECT_EQ(frame->m_textResults->GetMinSize(), wxSize(350, 50));

    EXPECT_TRUE(frame->m_textStatus->IsSingleLine());
    EXPECT_TRUE(frame->m_textStatus->IsEditable());
}

TEST_F(Layout, CheckBoxesStartUncheckedWithTheirLabels)
{
    // A box that started checked would fail here even if its label is right, so a changed default
    // in the layout has to be changed knowingly in this test too.
    for (const CheckBoxCase &c : frame->CheckBoxes()) {
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(c.control->GetLabel(), c.label) << c.name;
        EXPECT_FALSE(c.control->GetValue()) << c.name;
        EXPECT_TRUE(c.control->IsEnabled()) << c.name;
    }
}

TEST_F(Layout, ButtonsCarryTheirLabelsFontsAndWidths)
{
    for (const ButtonCase &c : frame->Buttons()) {
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(c.control->GetLabel(), c.label) << c.name;
        ExpectFont(c.control, c.font, c.name);
        if (c.minWidth > 0) {
            EXPECT_EQ(c.control->GetMinSize().GetWidth(), c.minWidth) << c.name;
        }
    }
}

TEST_F(Layout, ModeChoicesOfferBothModesWithNothingSelected)
{
    for (wxChoice *choice : {frame->m_choiceModeX, frame->m_choiceModeY}) {
        // The count is asserted first because GetString needs a valid index. The order of the two
        // strings matters as well: index 0 is single-ended and index 1 differential.
        ASSERT_EQ(choice->GetCount(), 2u);
        EXPECT_EQ(choice->GetString(0), "Single-ended");
        EXPECT_EQ(choice->GetString(1), "Differential");
        // Neither mode is preselected: the index is wxNOT_FOUND and, to match, the selected string
        // is empty.
        EXPECT_EQ(choice->GetSelection(), wxNOT_FOUND);
        EXPECT_TRUE(choice->GetStringSelection().empty());
        EXPECT_EQ(choice->GetMinSize().GetWidth(), 150);
    }
}

TEST_F(Layout, GaugeAndLinesAreHorizontal)
{
    // The range of 100 is the upper end for values given to the gauge, so code that sets progress
    // on it has to stay within 0 to 100.
    EXPECT_EQ(frame->m_gaugeSetup->GetRange(), 100);
    EXPECT_EQ(frame->m_gaugeSetup->GetValue(), 0);
    EXPECT_FALSE(frame->m_gaugeSetup->IsVertical());
    EXPECT_EQ(frame->m_gaugeSetup->GetMinSize().GetWidth(), 250);

    for (wxStaticLine *line : frame->Lines()) {
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(line->IsVertical());
    }
    EXPECT_EQ(frame->m_lineMeasure2->GetMinSize().GetHeight(), 3);
}

TEST_F(Layout, NotebookOpensOnSetupWithPagesInOrder)
{
    wxNotebook *book = frame->m_notebook;
    // Asserted before the loop, which asks for pages 0 to 2 and would otherwise go past the end of
    // a shorter notebook.
    ASSERT_EQ(book->GetPageCount(), 3u);
    const struct {
        wxPanel *panel;
        const char *title;
    } pages[] = {{frame->m_panelSetup, "Setup"}, {frame->m_panelMeasure, "Measure"}, {frame->m_panelInfo, "Info"}};
    for (size_t i = 0; i < 3; ++i) {
        // Compares the panel pointers themselves and not just the titles, so two panels added
        // under each other's titles are noticed.
        EXPECT_EQ(book->GetPage(i), pages[i].panel) << pages[i].title;
        EXPECT_EQ(book->GetPageText(i), pages[i].title);
        // With this style the Tab key moves between the controls of the page.
        EXPECT_TRUE(pages[i].panel->HasFlag(wxTAB_TRAVERSAL)) << pages[i].title;
    }
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_EQ(book->GetCurrentPage(), frame->m_panelSetup);
}

// The logical state and the picture on show are separate values, and both are checked: LED_OFF has
// to come with the grey picture. The blink interval is already set to 500 although the LED is not
// blinking.
TEST_F(Layout, UsbLedStartsDark)
{
    ASSERT_NE(frame->m_ledUsbStatus, nullptr);
    EXPECT_EQ(frame->m_ledUsbStatus->GetParent(), frame->m_panelInfo);
    EXPECT_EQ(frame->m_ledUsbStatus->GetState(), LED_OFF);
    EXPECT_EQ(frame->m_ledUsbStatus->GetShownPicture(), LED_GREY);
    EXPECT_EQ(frame->m_ledUsbStatus->GetBlinkInterval(), 500);
    EXPECT_FALSE(frame->m_ledUsbStatus->IsBlinking());
}

TEST_F(Layout, MenusCarryTheirItemsAndAccelerators)
{
    ASSERT_EQ(frame->GetMenuBar(), frame->m_menubar);
    // The counts of menus here and of items below are asserted because the lookups by position
    // depend on them: a position past the end yields a null item, which the next expression would
    // dereference.
    ASSERT_EQ(frame->m_menubar->GetMenuCount(), 3u);
    EXPECT_EQ(frame->m_menubar->GetMenu(0), frame->m_menuFile);
    EXPECT_EQ(frame->m_menubar->GetMenuLabelText(0), "File");
    EXPECT_EQ(frame->m_menubar->GetMenu(1), frame->m_menuView);
    EXPECT_EQ(frame->m_menubar->GetMenuLabelText(1), "View");
    EXPECT_EQ(frame->m_menubar->GetMenu(2), frame->m_menuHelp);
    EXPECT_EQ(frame->m_menubar->GetMenuLabelText(2), "Help");

    ASSERT_EQ(frame->m_menuFile->GetMenuItemCount(), 5u);
    ASSERT_EQ(frame->m_menuView->GetMenuItemCount(), 1u);
    EXPECT_EQ(frame->m_menuView->FindItemByPosition(0)->GetId(), frame->m_menuPlotId);
    ASSERT_EQ(frame->m_menuHelp->GetMenuItemCount(), 2u);
    // Fixes the order inside each menu by comparing ids. The labels and accelerators are looked up
    // by id in the table below, so moving an item affects only these lines.
    EXPECT_EQ(frame->m_menuFile->FindItemByPosition(0)->GetId(), frame->m_menuOpenResultsId);
    EXPECT_EQ(frame->m_menuFile->FindItemByPosition(1)->GetId(), frame->m_menuSaveSetupId);
    EXPECT_EQ(frame->m_menuFile->FindItemByPosition(2)->GetId(), frame->m_menuLoadSetupId);
    EXPECT_EQ(frame->m_menuFile->FindItemByPosition(3)->GetId(), frame->m_menuRunHistoryId);
    EXPECT_EQ(frame->m_menuFile->FindItemByPosition(4)->GetId(), frame->m_menuExitId);
    EXPECT_EQ(frame->m_menuHelp->FindItemByPosition(0)->GetId(), frame->m_menuAboutId);
    EXPECT_EQ(frame->m_menuHelp->FindItemByPosition(1)->GetId(), frame->m_menuHistoryId);

    // The flags default to Alt, so Exit is Alt+F4 and About is Alt+F1, while Open Results and Plot
    // state Ctrl themselves. With a keyCode of 0 the flags are not looked at.
    const struct {
        int id;
        const char *label;
        int keyCode; // 0: no accelerator
        int flags = wxACCEL_ALT;
    } items[] = {
        {frame->m_menuOpenResultsId, "Open Results\u2026", 'O', wxACCEL_CTRL},
        {frame->m_menuSaveSetupId, "Save Setup\u2026", 0},
        {frame->m_menuLoadSetupId, "Load Setup\u2026", 0},
        {frame->m_menuRunHistoryId, "Run History\u2026", 0},
        {frame->m_menuExitId, "Exit", WXK_F4},
        {frame->m_menuAboutId, "About", WXK_F1},
        {frame->m_menuHistoryId, "History", 0},
        {frame->m_menuPlotId, "Plot", 'P', wxACCEL_CTRL},
    };
    for (const auto &item : items) {
        // Searches the whole menu bar, submenus included, so the table does not have to say which
        // menu an item is in.
        const wxMenuItem *menuItem = frame->m_menubar->FindItem(item.id);
        ASSERT_NE(menuItem, nullptr) << item.label;
        // The ellipsis is several bytes in the narrow literal, and FromUTF8 decodes them the same
        // way under every locale. GetItemLabelText leaves out the mnemonic marks and the
        // accelerator text, so the table holds just the visible words.
        EXPECT_EQ(menuItem->GetItemLabelText(), wxString::FromUTF8(item.label));
        EXPECT_EQ(menuItem->GetKind(), wxITEM_NORMAL) << item.label;
        EXPECT_TRUE(menuItem->GetHelp().empty()) << item.label;
        // GetAccel returns a new object that the caller has to delete, or null when the item has
        // no accelerator.
        const std::unique_ptr<wxAcceleratorEntry> accel(menuItem->GetAccel());
        if (item.keyCode == 0) {
            EXPECT_EQ(accel, nullptr) << item.label;
            // The pointer is null for these items, so the checks below that dereference it must
            // not be reached.
            continue;
        }
        ASSERT_NE(accel, nullptr) << item.label;
        EXPECT_EQ(accel->GetFlags(), item.flags) << item.label;
        EXPECT_EQ(accel->GetKeyCode(), item.keyCode) << item.label;
    }
}

TEST_F(Layout, StatusBarHasThreeFieldsAndAGrip)
{
    ASSERT_EQ(frame->GetStatusBar(), frame->m_statusBar);
    EXPECT_EQ(frame->m_statusBar->GetFieldsCount(), 3);
    EXPECT_TRUE(frame->m_statusBar->HasFlag(wxST_SIZEGRIP));
}

// Looks at the frame before it is shown, when the size is still exactly the one asked for. With
// neither a resize border nor a maximise box the user cannot enlarge the window to find a hidden
// control, which is why EveryControlFitsInsideItsPage exists.
TEST_F(Layout, FrameHasFixedSizeWithoutResizeBorderOrMaximiseBox)
{
    EXPECT_EQ(frame->GetSize(), wxSize(500, 600));
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxCAPTION));
    EXPECT_TRUE(frame->HasFlag(wxCLOSE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxMINIMIZE_BOX));
}

// A label's own font takes effect only when the shown window is realized; the sizers must then
// reserve the room the label needs in that font, or GTK wraps its last words out of sight.
TEST_F(Layout, SizersReserveTheRoomOfEachLabelsOwnFontOnceShown)
{
    // The window has to be shown and its events handled first: before that the labels do not yet
    // have their own fonts, and the comparison would prove nothing.
    frame->Show();
    guitest::Pump();
    for (const StaticTextCase &c : frame->StaticTexts()) {
        const wxSizerItem *item = c.control->GetContainingSizer()->GetItem(c.control);
        ASSERT_NE(item, nullptr) << c.name;
        // Drops the cached best size, so that GetBestSize measures the label again in the font it
        // has now. Otherwise a stale size could be compared with itself.
        c.control->InvalidateBestSize();
        const wxSize needed = c.control->GetBestSize();
        // More room than needed is fine, less is not: for a label that needs 120 pixels, a
        // reserved width of 150 passes and one of 100 fails.
        EXPECT_GE(item->GetMinSize().GetWidth(), needed.GetWidth()) << c.name;
        EXPECT_GE(item->GetMinSize().GetHeight(), needed.GetHeight()) << c.name;
    }
}

// The frame's size is fixed: every control of every page must lie inside the page once shown, or
// it ends up out of sight (the status line at the bottom, the hints and units at the right). Where
// this system's fonts need it, the shown frame is larger than 500 x 600, never smaller.
TEST_F(Layout, EveryControlFitsInsideItsPage)
{
    frame->Show();
    guitest::Pump();
    EXPECT_GE(frame->GetSize().x, 500);
    EXPECT_GE(frame->GetSize().y, 600);
#ifdef __WXGTK__
    EXPECT_EQ(frame->GetSize(), wxSize(500, 600)) << "with the compact style every page fits";
#endif
    for (size_t i = 0; i < frame->m_notebook->GetPageCount(); ++i) {
        wxWindow *page = frame->m_notebook->GetPage(i);
        // ChangeSelection switches the page without sending page-changed events, as SetSelection
        // would, so no handler runs during the check. The explicit Layout then places the controls
        // for the page's current size, even if the page was never on show before.
        frame->m_notebook->ChangeSelection(i);
        page->Layout();
        // The rectangle starts at 0,0, and a child's GetRect is relative to its parent, so the two
        // can be compared directly. In an area 480 wide, a control at x 450 with a width of 50
        // reaches 500 and fails, while one with a width of 30 just fits.
        const wxRect area(page->GetClientSize());
        for (wxWindow *control : page->GetChildren()) {
            const wxRect rect = control->GetRect();
            EXPECT_TRUE(area.Contains(rect))
                << frame->m_notebook->GetPageText(i) << ": " << control->GetClassInfo()->GetClassName() << " \""
                << control->GetLabel() << "\" at " << rect.x << "," << rect.y << " " << rect.width << "x"
                << rect.height << " outside " << area.width << "x" << area.height;
        }
    }
    frame->m_notebook->ChangeSelection(0);
}

// Sends the event by hand, as if page 1 had followed page 0; the notebook's real selection does
// not change. The event starts at the notebook and, being a command event, travels up through the
// parents, so the handler is found whether it is bound there or on the frame.
void FireNotebookPageChanged(wxNotebook *book)
{
    wxNotebookEvent event(wxEVT_NOTEBOOK_PAGE_CHANGED, book->GetId(), 1, 0);
    event.SetEventObject(book);
    book->ProcessWindowEvent(event);
}

// Sends a menu command straight to the frame without opening a menu. The id alone decides which
// handler gets it, so the test shows that the item's id is bound, not that a click produces it.
void FireMenu(wxFrame *frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
}

TEST_F(Layout, EachEventReachesExactlyItsHandler)
{
    // A local copy of the member pointer, so that the lambdas can capture it by value.
    CountingFrame *f = frame;
    const struct {
        const char *handler;
        std::function<void()> fire;
    } cases[] = {
        {"OnNotebookPageChanged", [f] { FireNotebookPageChanged(f->m_notebook); }},
        {"OnActivateChannelX", [f] { guitest::Toggle(f->m_checkChannelX, true); }},
        {"OnModeChannelX", [f] { guitest::Choose(f->m_choiceModeX, 1); }},
        {"OnActivateChannelY", [f] { guitest::Toggle(f->m_checkChannelY, true); }},
        {"OnModeChannelY", [f] { guitest::Choose(f->m_choiceModeY, 0); }},
        {"OnAutoCalibration", [f] { guitest::Toggle(f->m_checkAutoCalibration, true); }},
        {"OnAutoDetermination", [f] { guitest::Toggle(f->m_checkAutoDetermination, true); }},
        {"OnActivePosCapX", [f] { guitest::Toggle(f->m_checkPosCapX, true); }},
        {"OnActiveNegCapX", [f] { guitest::Toggle(f->m_checkNegCapX, true); }},
        {"OnActivePosCapY", [f] { guitest::Toggle(f->m_checkPosCapY, true); }},
        {"OnActiveNegCapY", [f] { guitest::Toggle(f->m_checkNegCapY, true); }},
        {"OnConfirm", [f] { guitest::Click(f->m_buttonConfirm); }},
        {"OnClear", [f] { guitest::Click(f->m_buttonClear); }},
        {"OnInterruptMode", [f] { guitest::Toggle(f->m_checkInterruptMode, true); }},
        {"OnStart", [f] { guitest::Click(f->m_buttonStart); }},
        {"OnStop", [f] { guitest::Click(f->m_buttonStop); }},
        {"OnReset", [f] { guitest::Click(f->m_buttonReset); }},
        {"OnSaveToFile", [f] { guitest::Click(f->m_buttonSaveToFile); }},
        {"OnMenuExit", [f] { FireMenu(f, f->m_menuExitId); }},
        {"OnMenuAbout", [f] { FireMenu(f, f->m_menuAboutId); }},
        {"OnMenuHistory", [f] { FireMenu(f, f->m_menuHistoryId); }},
        {"OnMenuPlot", [f] { FireMenu(f, f->m_menuPlotId); }},
        {"OnMenuSaveSetup", [f] { FireMenu(f, f->m_menuSaveSetupId); }},
        {"OnMenuLoadSetup", [f] { FireMenu(f, f->m_menuLoadSetupId); }},
    };
    for (const auto &c : cases) {
        // The same window serves all the cases, so the counts start from nothing each time. That
        // also works after the OnMenuExit case, because the counting override stands in for the
        // base's handler and does not close the window.
        frame->calls.clear();
        c.fire();
        // Comparing the whole map catches three faults at once. An event that reaches nothing
        // leaves {}, one delivered twice gives a count of 2, and one that also sets off another
        // handler adds a second key. None of these equals the single entry with 1.
        const std::map<std::string, int> expected{{c.handler, 1}};
        EXPECT_EQ(frame->calls, expected) << c.handler;
    }
}

} // namespace
