// Reading and checking typed numbers, the transfer of a setup to the board ("Confirm") and
// "Clear", on the real frame against the simulated board.
#include <gtest/gtest.h>

#include <numeric>

#include <climits>

#include "FrameHarness.h"
#include "GermanLocale.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScriptedReads.h"
#include "SetupPageState.h"
#include "SetupReports.h"

namespace {

using Reports = std::vector<qtxsim::Report>;

// An X-only capacitance report: 0x07, then the CPX word with its high byte first, then 0xFF in the
// bytes it does not use. Single-ended with both X rows off makes the word 0x0000. With channel Y
// on, the tests below expect 0x08 instead, with CPY in the next two bytes.
const qtxsim::Report SET_CAPACITANCE_DEFAULTS = Bytes({0x00, 0x07, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
// The matching X-only calibration report: 0x03 and the constant 0x0800, high byte first. With
// channel Y on it becomes 0x04 with both constants, so 0x0800 and 0x0123 go out as 08 00 01 23.
const qtxsim::Report SET_CALIBRATION_DEFAULTS = Bytes({0x00, 0x03, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});

// Returns the texts of the recorded boxes in order and checks on the way that each was an error
// box with just an OK button, so callers need no check of their own for caption and style. The
// record is read but not emptied: a second Confirm on the same harness adds to it. No box gives an
// empty list.
std::vector<std::string> Messages(const FrameHarness &h)
{
    std::vector<std::string> texts;
    for (const MessageRecord &m : h.m_messages) {
        texts.push_back(m.message.utf8_string());
        EXPECT_EQ(m.caption, "ERROR");
        EXPECT_EQ(m.style, wxOK | wxICON_ERROR);
    }
    return texts;
}

// Fills one capacitance row as a user would: the box goes on first, then the text goes in. The
// text is not checked here, so callers can type values that the frame has to cut down or reject.
void Type(wxCheckBox *active, wxTextCtrl *field, const char *text)
{
    guitest::Toggle(active, true);
    field->SetValue(wxString::FromUTF8(text));
}

// Number reading must not depend on the process locale: every case runs in "C" and in German
// (decimal comma), which the toolkit may also have set.
class LocaleIndependent : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is false for the "C" run, which needs no preparation, and true for the German
    // one. GTEST_SKIP keeps the test body from running where the German locale cannot be entered,
    // so that run counts as skipped and not as failed.
    void SetUp() override
    {
        if (!GetParam())
            return;
        std::string why;
        if (!qtxtest::EnterGermanLocale(why))
            GTEST_SKIP() << why;
    }
    // googletest calls TearDown after a skipped SetUp too, and the "C" run also gets here, so
    // LeaveGermanLocale must cope with a locale that was never entered. The locale belongs to the
    // whole process; left set, it would carry over into later tests.
    void TearDown() override { qtxtest::LeaveGermanLocale(); }
};

TEST_P(LocaleIndependent, ConfirmReadsAndShowsCapacitancesWithAPoint)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    Type(f.m_checkPosCapX, f.m_textPosCapX, "1,9"); // read as 1 pF: 5 steps
    ConfirmAndFinish(f);
    EXPECT_TRUE(Messages(h).empty());
    // Reading stops at the comma in both locales, so "1,9" is 1, and 1 / 0.18 = 5.55 is cut to 5
    // steps. They are written back as 5 * 0.18 = 0.900, and the register byte is 0x40 + 5 = 0x45.
    // Under German rules 1.9 would give 10 steps and 0x4A.
    EXPECT_EQ(f.m_textPosCapX->GetValue(), "0.900");
    EXPECT_EQ(h.Sent(), (Reports{Bytes({0x00, 0x07, 0x45, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), SET_CALIBRATION_DEFAULTS}));
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleIndependent, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Gives the two runs readable names in the test output in place of an
                             // index.
                             return std::string(info.param ? "German" : "C");
                         });

// One capacitance row of the page: what is typed, and what the field must read once Confirm has
// rewritten it in whole steps of 0.18 pF. "shown" counts only when "text" is set; an unchecked row
// must read empty.
struct Row {
    const char *text; // nullptr: the row's "Active" box stays unchecked
    const char *shown;
};

// One filled page and what Confirm must make of it. "sent" is the full list of reports in order.
// "cpx" and "cpy" are the words kept in the engine's setup, and they are built even for a channel
// that is not sent: with Y never switched on, "cpy" is 0x8000 while the reports carry X alone.
struct ManualCase {
    const char *name;
    int modeX;
    Row posX, negX;
    int modeY; // CHANNEL_Y_OFF: channel Y stays off (its rows may still be filled)
    Row posY, negY;
    const char *calibX, *calibY;
    Reports sent;
    uint16_t cpx, cpy;
};

const Row NONE{nullptr, ""};

// A register word has the positive row in its high byte and the negative row in its low byte. In
// both, 0x40 marks the row as on and the low six bits count steps of 0.18 pF; 0x80 in the high
// byte marks differential mode. Differential with 11.34 and 0.18 pF is 63 steps and 1 step: 0x80 +
// 0x40 + 0x3F = 0xFF and 0x40 + 1 = 0x41, together 0xFF41.
TEST(ConfirmManual, SendsTheRegisterWordsAndCalibrationConstantsAndRewritesTheEntriesInSteps)
{
    // The cases include the edges. 11.34 pF is the 63 steps that fill six bits, so a division
    // landing just under 63 must not lose a step. 0.5 pF is 2.77 steps and comes back as 0.360.
    // Constants may be decimal or start with 0x (291 and 0x0123 are the same number), and "0" and
    // "4095" are the two ends of the allowed range.
    const ManualCase cases[] = {
        {"connect defaults", SINGLE_ENDED, NONE, NONE, CHANNEL_Y_OFF, NONE, NONE, "0x0800", "0x0800",
         {SET_CAPACITANCE_DEFAULTS, SET_CALIBRATION_DEFAULTS}, 0x0000, 0x8000},
        {"positive 1.8 pF single-ended", SINGLE_ENDED, {"1.8", "1.800"}, NONE, CHANNEL_Y_OFF, NONE, NONE, "0x0800",
         "0x0800", {Bytes({0x00, 0x07, 0x4A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), SET_CALIBRATION_DEFAULTS}, 0x4A00,
         0x8000},
        {"1.0 pF is shown as the 0.900 of 5 steps", SINGLE_ENDED, {"1.0", "0.900"}, NONE, CHANNEL_Y_OFF, NONE, NONE,
         "0x0800", "0x0800", {Bytes({0x00, 0x07, 0x45, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), SET_CALIBRATION_DEFAULTS},
         0x4500, 0x8000},
        {"differential, no rows", DIFFERENTIAL, NONE, NONE, CHANNEL_Y_OFF, NONE, NONE, "0x0800", "0x0800",
         {Bytes({0x00, 0x07, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), SET_CALIBRATION_DEFAULTS}, 0x8000, 0x8000},
        {"differential, 11.34 and 0.18 pF", DIFFERENTIAL, {"11.34", "11.340"}, {"0.18", "0.180"}, CHANNEL_Y_OFF, NONE,
         NONE, "0x0800", "0x0800",
         {Bytes({0x00, 0x07, 0xFF, 0x41, 0xFF, 0xFF, 0xFF, 0xFF}), SET_CALIBRATION_DEFAULTS}, 0xFF41, 0x8000},
        {"typed calibration constant, decimal", SINGLE_ENDED, NONE, NONE, CHANNEL_Y_OFF, NONE, NONE, "291", "0x0800",
         {SET_CAPACITANCE_DEFAULTS, Bytes({0x00, 0x03, 0x01, 0x23, 0xFF, 0xFF, 0xFF, 0xFF})}, 0x0000, 0x8000},
        {"channel Y differential", SINGLE_ENDED, NONE, NONE, DIFFERENTIAL, {"0.36", "0.360"}, {"0.5", "0.360"},
         "0x0800", "0x0123",
         {Bytes({0x00, 0x08, 0x00, 0x00, 0xC2, 0x42, 0xFF, 0xFF}),
          Bytes({0x00, 0x04, 0x08, 0x00, 0x01, 0x23, 0xFF, 0xFF})},
         0x0000, 0xC242},
        {"channel Y single-ended", DIFFERENTIAL, {"0.18", "0.180"}, NONE, SINGLE_ENDED, {"11.34", "11.340"}, NONE,
         "0", "4095",
         {Bytes({0x00, 0x08, 0xC1, 0x00, 0x7F, 0x00, 0xFF, 0xFF}),
          Bytes({0x00, 0x04, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF})},
         0xC100, 0x7F00},
    };
    for (const ManualCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness and frame, so the page, the loaded setup and the sent
        // reports of one case cannot reach the next.
        FrameHarness h;
        TestFrame &f = h.Connect();
        guitest::Choose(f.m_choiceModeX, c.modeX);
        if (c.posX.text)
            Type(f.m_checkPosCapX, f.m_textPosCapX, c.posX.text);
        if (c.negX.text)
            Type(f.m_checkNegCapX, f.m_textNegCapX, c.negX.text);
        if (c.modeY != CHANNEL_Y_OFF) {
            guitest::Toggle(f.m_checkChannelY, true);
            guitest::Choose(f.m_choiceModeY, c.modeY);
        }
        if (c.posY.text)
            Type(f.m_checkPosCapY, f.m_textPosCapY, c.posY.text);
        if (c.negY.text)
            Type(f.m_checkNegCapY, f.m_textNegCapY, c.negY.text);
        f.m_textCalibConstX->SetValue(c.calibX);
        f.m_textCalibConstY->SetValue(c.calibY);
        // Taken after the page is filled and before Confirm, because toggling boxes can itself
        // enable or disable controls. The loop at the end must compare with that state and not
        // with the one after connecting.
        const std::vector<ControlState> before = SetupPageState(f);

        ConfirmAndFinish(f);

        EXPECT_TRUE(Messages(h).empty());
        // The whole list is compared, so order and number count as well: first the capacitances,
        // then the calibration, and nothing else.
        EXPECT_EQ(h.Sent(), c.sent);
        EXPECT_EQ(f.Engine().Setup().registerCpx, c.cpx);
        EXPECT_EQ(f.Engine().Setup().registerCpy, c.cpy);
        EXPECT_EQ(f.m_textPosCapX->GetValue(), c.posX.text ? c.posX.shown : "");
        EXPECT_EQ(f.m_textNegCapX->GetValue(), c.negX.text ? c.negX.shown : "");
        EXPECT_EQ(f.m_textPosCapY->GetValue(), c.posY.text ? c.posY.shown : "");
        EXPECT_EQ(f.m_textNegCapY->GetValue(), c.negY.text ? c.negY.shown : "");
        // The calibration fields keep what was typed.
        EXPECT_EQ(f.m_textCalibConstX->GetValue(), c.calibX);
        EXPECT_EQ(f.m_textCalibConstY->GetValue(), c.calibY);
        EXPECT_EQ(f.m_gaugeSetup->GetValue(), 100);
        EXPECT_TRUE(f.Engine().Setup().loaded);
        EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");
        EXPECT_FALSE(f.Engine().Setup().autoCapacitance);
        EXPECT_FALSE(f.Engine().Setup().autoCalibration);
        EXPECT_EQ(f.Engine().Setup().channelYActive, c.modeY != CHANNEL_Y_OFF);
        EXPECT_EQ(f.Engine().Setup().channelXMode, c.modeX);
        EXPECT_EQ(f.Engine().Setup().channelYMode, c.modeY);
        // Typed values need no work from the board, so this transfer must finish without a wait,
        // unlike the automatic requests further down.
        EXPECT_EQ(h.WaitedMs(), 0u);
        // Checks that the word arrived on the board and is not just remembered by the engine. CPY
        // has no such check, since with channel Y off its word is built but not sent.
        EXPECT_EQ(h.m_board.AdjustRegister(qtxsim::Channel::X), c.cpx);
        // Only the enabled states the user left; the entries are rewritten.
        std::vector<ControlState> after = SetupPageState(f);
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].enabled, before[i].enabled) << after[i].name;
    }
}

// Switching channel Y off again does not take its rows out of the work. 0.4 pF is 2.22 steps, of
// which 2 are kept, so CPY becomes 0x4200 and the field 0.360, yet the reports are the X-only
// ones. With single-ended picked beforehand, the word lacks the 0x8000 seen where Y was never
// switched on.
TEST(ConfirmManual, RowsOfAnInactiveChannelYAreCheckedAndBuiltButNotSent)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    guitest::Toggle(f.m_checkChannelY, true);
    guitest::Choose(f.m_choiceModeY, SINGLE_ENDED);
    Type(f.m_checkPosCapY, f.m_textPosCapY, "0.4");
    guitest::Toggle(f.m_checkChannelY, false);

    ConfirmAndFinish(f);
    EXPECT_EQ(h.Sent(), (Reports{SET_CAPACITANCE_DEFAULTS, SET_CALIBRATION_DEFAULTS}));
    EXPECT_EQ(f.Engine().Setup().registerCpy, 0x4200);
    EXPECT_EQ(f.m_textPosCapY->GetValue(), "0.360");

    // 12 pF is above the limit of 11.340, and the range check stops Confirm although the value
    // would not be sent. The single expected message also shows that the first Confirm raised
    // none.
    f.m_textPosCapY->SetValue("12");
    ConfirmAndFinish(f);
    EXPECT_EQ(Messages(h),
              std::vector<std::string>{"Violation: Positive Capacitance Channel Y must be between 0.000 and 11.340 pF!"});
}

// One combination of the two automatic boxes. What is not automatic is still sent from the page,
// so "sent" can mix requests with plain values. "sleeps" lists the waits: 0 + 1500 ms for the
// capacitances and 100 + 200 ms for the calibration. The last four fields are what the setup must
// hold once the answers are in.
struct AutoCase {
    const char *name;
    bool autoCapacitance, autoCalibration;
    int modeX, modeY;
    Reports sent;
    std::vector<unsigned> sleeps;
    std::vector<ControlState> shown; // the fields the answers change
    uint16_t cpx, cpy, calibX, calibY;
};

// Answers: CPX positive 10 steps; CPY bit 7 set (not shown), positive 5 and negative 3 steps;
// calibration constants 0x081A and 0x07F0.
constexpr uint16_t ANSWER_CPX = 0x4A00;
// 0xC5 is 0x80 + 0x40 + 5 and 0x43 is 0x40 + 3, so the rows must read 0.900 and 0.540. The 0x80
// must not get into the step count.
constexpr uint16_t ANSWER_CPY = 0xC543;
constexpr uint16_t ANSWER_CALIB_X = 0x081A;
constexpr uint16_t ANSWER_CALIB_Y = 0x07F0;

// In a determination request the byte after the command holds the modes: bit 0 is set when X is
// single-ended, bit 1 when Y is. X alone gives 0x01, differential X with single-ended Y 0x02, both
// single-ended 0x03 and both differential 0x00. A calibration request has no mode byte; the
// command itself tells X (0x01) from X and Y (0x02).
TEST(ConfirmAutomatic, SendsTheRequestsAndShowsWhatTheBoardAnswered)
{
    const qtxsim::Report calibrateX = Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const qtxsim::Report calibrateXY = Bytes({0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // The false in these entries is not an expectation: the loop after Confirm replaces it with
    // the enabled state the control had before. What counts is the value. CPX 0x4A00 shows 10 *
    // 0.18 = 1.800, and its low byte of 0x00 leaves the negative row off and empty.
    const std::vector<ControlState> rowsX = {{"m_checkPosCapX", false, "on"},
                                             {"m_textPosCapX", false, "1.800"},
                                             {"m_checkNegCapX", false, "off"},
                                             {"m_textNegCapX", false, ""}};
    const std::vector<ControlState> rowsY = {{"m_checkPosCapY", false, "on"},
                                             {"m_textPosCapY", false, "0.900"},
                                             {"m_checkNegCapY", false, "on"},
                                             {"m_textNegCapY", false, "0.540"}};
    // Works on its own copy of the first list, so rowsX can be joined again in other cases.
    auto join = [](std::vector<ControlState> a, const std::vector<ControlState> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const AutoCase cases[] = {
        {"capacitances of X", true, false, SINGLE_ENDED, CHANNEL_Y_OFF,
         {Bytes({0x00, 0x05, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), SET_CALIBRATION_DEFAULTS},
         {0, 1500},
         join(rowsX, {{"m_checkPosCapY", false, "off"}, {"m_textPosCapY", false, ""}}),
         ANSWER_CPX, 0, 0x0800, 0x0800},
        {"capacitances of X and Y", true, false, DIFFERENTIAL, SINGLE_ENDED,
         {Bytes({0x00, 0x06, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
          Bytes({0x00, 0x04, 0x08, 0x00, 0x08, 0x00, 0xFF, 0xFF})},
         {0, 1500}, join(rowsX, rowsY), ANSWER_CPX, ANSWER_CPY, 0x0800, 0x0800},
        {"capacitances, both single-ended", true, false, SINGLE_ENDED, SINGLE_ENDED,
         {Bytes({0x00, 0x06, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
          Bytes({0x00, 0x04, 0x08, 0x00, 0x08, 0x00, 0xFF, 0xFF})},
         {0, 1500}, join(rowsX, rowsY), ANSWER_CPX, ANSWER_CPY, 0x0800, 0x0800},
        {"calibration of X", false, true, SINGLE_ENDED, CHANNEL_Y_OFF,
         {SET_CAPACITANCE_DEFAULTS, calibrateX},
         {100, 200},
         {{"m_textCalibConstX", false, "0x081a"}, {"m_textCalibConstY", false, "0x0800"}},
         0x0000, 0x8000, ANSWER_CALIB_X, 0x0800},
        {"calibration of X and Y", false, true, SINGLE_ENDED, DIFFERENTIAL,
         {Bytes({0x00, 0x08, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF}), calibrateXY},
         {100, 200},
         {{"m_textCalibConstX", false, "0x081a"}, {"m_textCalibConstY", false, "0x07f0"}},
         0x0000, 0x8000, ANSWER_CALIB_X, ANSWER_CALIB_Y},
        {"both, X and Y", true, true, DIFFERENTIAL, DIFFERENTIAL,
         {Bytes({0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), calibrateXY},
         {0, 1500, 100, 200},
         join(join(rowsX, rowsY), {{"m_textCalibConstX", false, "0x081a"}, {"m_textCalibConstY", false, "0x07f0"}}),
         ANSWER_CPX, ANSWER_CPY, ANSWER_CALIB_X, ANSWER_CALIB_Y},
    };
    for (const AutoCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        ScriptedReads::Install(h);
        TestFrame &f = h.Connect();
        guitest::Choose(f.m_choiceModeX, c.modeX);
        if (c.modeY != CHANNEL_Y_OFF) {
            guitest::Toggle(f.m_checkChannelY, true);
            guitest::Choose(f.m_choiceModeY, c.modeY);
        } else if (c.autoCapacitance) {
            // Rows of an inactive channel Y are shown from the register word as it stands.
            guitest::Toggle(f.m_checkChannelY, true);
            // The typed 1.0 makes the page differ from the expected end state. When only X is
            // determined, CPY is expected to stay 0, so Confirm must uncheck this row and empty
            // its field, and the scripted ANSWER_CPY must not show up.
            Type(f.m_checkPosCapY, f.m_textPosCapY, "1.0");
            guitest::Toggle(f.m_checkChannelY, false);
        }
        // The answers are added in the order in which the requests go out, capacitances before
        // calibration. That order matters to the case with both boxes checked.
        if (c.autoCapacitance) {
            guitest::Toggle(f.m_checkAutoDetermination, true);
            ScriptedReads::Add(ANSWER_CPX, ANSWER_CPY);
        }
        if (c.autoCalibration) {
            guitest::Toggle(f.m_checkAutoCalibration, true);
            ScriptedReads::Add(ANSWER_CALIB_X, ANSWER_CALIB_Y);
        }
        const std::vector<ControlState> before = SetupPageState(f);

        ConfirmAndFinish(f);

        EXPECT_TRUE(Messages(h).empty());
        EXPECT_EQ(h.Sent(), c.sent);
        // Only the total is compared, not the single waits: with both boxes checked it is 1500 +
        // 300 = 1800 ms.
        EXPECT_EQ(h.WaitedMs(), std::accumulate(c.sleeps.begin(), c.sleeps.end(), int64_t{0}));
        // Enabled states stay as they were; only the answered fields change.
        std::vector<ControlState> expected = before;
        // "change" is a copy, so the case table stays as it is while the enabled state is filled
        // in.
        for (ControlState change : c.shown) {
            for (const ControlState &b : before)
                if (b.name == change.name)
                    change.enabled = b.enabled;
            expected = With(expected, {change});
        }
        EXPECT_EQ(SetupPageState(f), expected);
        EXPECT_EQ(f.Engine().Setup().registerCpx, c.cpx);
        EXPECT_EQ(f.Engine().Setup().registerCpy, c.cpy);
        EXPECT_EQ(f.Engine().Setup().calibConstX, c.calibX);
        EXPECT_EQ(f.Engine().Setup().calibConstY, c.calibY);
        EXPECT_EQ(f.Engine().Setup().autoCapacitance, c.autoCapacitance);
        EXPECT_EQ(f.Engine().Setup().autoCalibration, c.autoCalibration);
        EXPECT_EQ(f.m_gaugeSetup->GetValue(), 100);
        EXPECT_TRUE(f.Engine().Setup().loaded);
        EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");
    }
}

// A silent board gets the request seven times with 1500 ms each, 10500 ms in all, before Confirm
// gives up. The capacitances come first, so the calibration, though its box is checked, is never
// requested and the gauge stays at 20.
TEST(ConfirmAutomatic, ABoardThatNeverAnswersTheDeterminationDropsTheLinkAndTheNextTickResetsThePage)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    guitest::Toggle(f.m_checkAutoDetermination, true);
    guitest::Toggle(f.m_checkAutoCalibration, true);
    h.m_board.SetNoAnswer(true, {qtx::AUTO_CAPACITANCE_X});

    ConfirmAndFinish(f);
    EXPECT_EQ(h.Sent(), Reports(7, Bytes({0x00, 0x05, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
    EXPECT_EQ(h.WaitedMs(), 7u * 1500u);
    EXPECT_EQ(Messages(h), std::vector<std::string>{"Failure during USB read operation (Adjust Capacitance)"});
    EXPECT_FALSE(f.Engine().Connected());
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 20);
    EXPECT_TRUE(f.Engine().Setup().loaded) << "a stop leaves the loaded flag to the next tick";

    // Emptied so that the count of finds covers this one tick: a single search is enough to link
    // up again. The tick resets the page and the loaded flag, while the gauge and the second
    // status field keep what they had.
    h.m_board.ClearHistory();
    f.Tick();
    EXPECT_EQ(h.m_board.Counts().finds, 1u);
    EXPECT_TRUE(f.Engine().Connected());
    EXPECT_FALSE(f.Engine().Setup().loaded);
    EXPECT_EQ(SetupPageState(f), ConnectDefaults());
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Connected");
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 20);
}

// One way for Confirm to stop. "prepare" changes a page that has already been confirmed once, and
// "sent" holds the reports that got through before the stop, without those of the first Confirm.
struct StopCase {
    const char *name;
    std::function<void(FrameHarness &, TestFrame &)> prepare;
    std::string message;
    int gauge; // 0: as it was
    Reports sent;
    bool connected;
    unsigned long sleptMs;
};

// The gauge tells where Confirm stopped. A missing channel or mode leaves the 100 of the earlier
// Confirm, 20 means the capacitances and 60 the calibration. The constants are checked only after
// the capacitances have gone out, so a bad constant still leaves one report in "sent". Rejected
// entries keep the link; failed USB operations drop it.
TEST(ConfirmStops, EachFailureShowsItsMessageAndLeavesTheLoadedSetupAsItWas)
{
    // CPX is 0x0000 and CPY 0x8000: channel Y differential with both of its rows off.
    const qtxsim::Report capacitanceY = Bytes({0x00, 0x08, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF});
    const StopCase cases[] = {
        {"channel X not selected", [](FrameHarness &, TestFrame &f) { guitest::Toggle(f.m_checkChannelX, false); },
         "Setup aborted\nFailure: Channel X must be selected", 0, {}, true, 0},
        {"no mode for channel X", [](FrameHarness &, TestFrame &f) { guitest::Choose(f.m_choiceModeX, -1); },
         "Setup aborted\nFailure: Select measure mode for Channel X ", 0, {}, true, 0},
        {"no mode for channel Y",
         [](FrameHarness &, TestFrame &f) {
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, -1);
         },
         "Setup aborted\nFailure: Select measure mode for Channel Y ", 0, {}, true, 0},
        {"positive X of 12 pF", [](FrameHarness &, TestFrame &f) { Type(f.m_checkPosCapX, f.m_textPosCapX, "12"); },
         "Violation: Positive Capacitance Channel X must be between 0.000 and 11.340 pF!", 20, {}, true, 0},
        {"negative Y below zero",
         [](FrameHarness &, TestFrame &f) {
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, DIFFERENTIAL);
             Type(f.m_checkNegCapY, f.m_textNegCapY, "-0.1");
         },
         "Violation: Negative Capacitance Channel Y must be between 0.000 and 11.340 pF!", 20, {}, true, 0},
        {"calibration X of 5000", [](FrameHarness &, TestFrame &f) { f.m_textCalibConstX->SetValue("5000"); },
         "Violation: CalibX must be between 0 and 4095!", 60, {SET_CAPACITANCE_DEFAULTS}, true, 0},
        {"calibration Y of 4096",
         [](FrameHarness &, TestFrame &f) {
             guitest::Toggle(f.m_checkChannelY, true);
             guitest::Choose(f.m_choiceModeY, DIFFERENTIAL);
             f.m_textCalibConstY->SetValue("4096");
         },
         "Violation: CalibY must be between 0 and 4095!", 60, {capacitanceY}, true, 0},
        {"capacitance write fails", [](FrameHarness &h, TestFrame &) { h.m_board.FailWrites(1); },
         "Failure during USB write operation (Adjust Capacitance)", 20, {}, false, 0},
        {"calibration write fails",
         [](FrameHarness &h, TestFrame &) {
             // The second write is the calibration report, so the capacitance report still gets
             // through. The count must therefore not include the writes of the Confirm made in
             // ConfirmSetup.
             h.m_board.SetFaultHook([](qtxsim::Call call, unsigned n) { return call == qtxsim::Call::Write && n == 2; });
         },
         "Failure during USB write operation (Calibration)", 60, {SET_CAPACITANCE_DEFAULTS}, false, 0},
        {"automatic calibration never answered",
         [](FrameHarness &h, TestFrame &f) {
             // Only the calibration is automatic here, so the capacitance report goes out as usual
             // and the silence is first met at the calibration. Its request is sent seven times
             // with 100 + 200 ms each, 2100 ms in all.
             guitest::Toggle(f.m_checkAutoCalibration, true);
             h.m_board.SetNoAnswer(true);
         },
         "Failure during USB read operation (Calibration)", 60,
         {SET_CAPACITANCE_DEFAULTS, Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
          Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
          Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
          Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
         false, 7 * (100 + 200)},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        TestFrame &f = ConfirmSetup(h);
        c.prepare(h, f);
        // Messages() does not empty the record, so it is cleared here to leave just the box of the
        // Confirm below.
        h.m_messages.clear();

        ConfirmAndFinish(f);

        EXPECT_EQ(Messages(h), std::vector<std::string>{c.message});
        EXPECT_EQ(f.m_gaugeSetup->GetValue(), c.gauge ? c.gauge : 100);
        EXPECT_EQ(h.Sent(), c.sent);
        EXPECT_EQ(f.Engine().Connected(), c.connected);
        EXPECT_EQ(h.WaitedMs(), c.sleptMs);
        // The flag stays set even where the link was dropped; the next tick clears it, as the test
        // of the silent board shows.
        EXPECT_TRUE(f.Engine().Setup().loaded);
        EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");
    }
}

// Both channels and both automatic boxes are set first, so that the return to ConnectDefaults() is
// a real change. Clear also resets the engine's setup: CPY becomes 0, not the 0x8000 that Confirm
// builds when Y was never on.
TEST(Clear, AfterAConfirmTheSetupIsNoLongerLoadedAndStartIsRefused)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, DIFFERENTIAL, DIFFERENTIAL);
    Type(f.m_checkPosCapY, f.m_textPosCapY, "0.9");
    Type(f.m_checkNegCapY, f.m_textNegCapY, "0.9");
    Type(f.m_checkNegCapX, f.m_textNegCapX, "0.9");
    guitest::Toggle(f.m_checkAutoCalibration, true);
    guitest::Toggle(f.m_checkAutoDetermination, true);
    f.m_textCalibConstY->SetValue("0x0123");

    guitest::Click(f.m_buttonClear);
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 100);
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "Setup data loaded");
    EXPECT_FALSE(f.Engine().Setup().loaded);
    EXPECT_EQ(SetupPageState(f), ConnectDefaults());
    EXPECT_TRUE(f.Engine().Setup().channelXActive);
    EXPECT_FALSE(f.Engine().Setup().channelYActive);
    EXPECT_EQ(f.Engine().Setup().channelXMode, 0);
    EXPECT_EQ(f.Engine().Setup().channelYMode, 0);
    EXPECT_EQ(f.Engine().Setup().calibConstX, 0x0800);
    EXPECT_EQ(f.Engine().Setup().calibConstY, 0x0800);
    EXPECT_EQ(f.Engine().Setup().registerCpx, 0);
    EXPECT_EQ(f.Engine().Setup().registerCpy, 0);
    EXPECT_FALSE(f.Engine().Setup().autoCalibration);
    EXPECT_FALSE(f.Engine().Setup().autoCapacitance);

    // Clearing a page that is already clear must change nothing.
    guitest::Click(f.m_buttonClear);
    EXPECT_EQ(SetupPageState(f), ConnectDefaults());
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 100);

    // Start goes by the loaded flag: the second status field read "Setup data loaded" after Clear,
    // yet Start is refused. The refusal is written to the status text and not shown in a box, so
    // m_messages must stay empty.
    StartNormal(f, "5", "1");
    EXPECT_EQ(f.m_textStatus->GetValue(), "Failure: Measurement could not start - no Setup data!");
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_TRUE(h.Sent().empty()) << "Clear and a refused Start send nothing";
    EXPECT_TRUE(h.m_messages.empty());
}

// Clear puts values back but does not enable the controls that switching off channel X had
// disabled, so a cleared page need not equal ConnectDefaults(). No Confirm has run here, which is
// why the status says that no setup is loaded although the gauge goes to 100.
TEST(Clear, LeavesTheEnabledStatesOfTheChannelAndAutomaticBoxesAsTheyWere)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    // Unchecking channel X (through its handler) disables the channel and automatic boxes.
    guitest::Toggle(f.m_checkChannelX, false);
    guitest::Click(f.m_buttonClear);
    EXPECT_EQ(SetupPageState(f), With(ConnectDefaults(), {{"m_choiceModeX", false, "Single-ended"},
                                                          {"m_checkChannelY", false, "off"},
                                                          {"m_checkAutoCalibration", false, "off"},
                                                          {"m_checkAutoDetermination", false, "off"}}));
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 100);
    EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Connected");
    EXPECT_EQ(f.m_statusBar->GetStatusText(1), "No Setup data loaded");
}

} // namespace

// While the board determines the capacitances (1.5 s per attempt) the window stays live but busy:
// a second Confirm, Start and Clear are not taken; the gauge shows how far the setup got.
TEST(ConfirmAutomatic, WhileTheBoardWorksTheWindowIsBusyAndTakesNoSecondSetup)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    guitest::Toggle(f.m_checkAutoDetermination, true);
    guitest::Toggle(f.m_checkAutoCalibration, true);
    h.m_board.ClearHistory();

    guitest::Click(f.m_buttonConfirm);
    // Confirm returns once the first request is sent and leaves the rest to later ticks. If the
    // engine were not busy here, the clicks below would act on an idle frame and prove nothing.
    ASSERT_TRUE(f.Engine().SetupBusy());
    EXPECT_TRUE(wxIsBusy());
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 20);
    // Kept to show that the ignored clicks leave no trace; Start in particular must not write a
    // refusal here.
    const wxString status = f.m_textStatus->GetValue();
    guitest::Click(f.m_buttonConfirm);
    guitest::Click(f.m_buttonStart);
    guitest::Click(f.m_buttonClear);
    EXPECT_EQ(h.Sent().size(), 1u) << "only the first Confirm's determination";
    EXPECT_EQ(f.m_textStatus->GetValue(), status);
    EXPECT_TRUE(f.m_checkAutoDetermination->GetValue()) << "Clear was not taken";

    f.TickToDue(); // the determination's answer, then the calibration's wait
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 60);
    EXPECT_TRUE(wxIsBusy());
    // Runs the remaining steps, each when it falls due, until the engine is done. The two reports
    // counted below are the determination and the calibration request.
    while (f.Engine().SetupBusy())
        f.TickToDue();
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(f.m_gaugeSetup->GetValue(), 100);
    EXPECT_EQ(h.Sent().size(), 2u);
    EXPECT_TRUE(f.Engine().Setup().loaded);
}
