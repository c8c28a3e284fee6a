// The Setup page's enabling rules: each user choice, made through the control's own event,
// leaves the whole page in the expected state, starting from the connect defaults.
#include <gtest/gtest.h>

#include <functional>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "SetupPageState.h"

namespace {

using guitest::Choose;
using guitest::Toggle;

// One path a user can take through the Setup page, with its expected outcome. The steps run on a
// freshly connected frame, and changes holds just what then differs from the connect defaults, so
// an empty list means the steps must leave the page as they found it. A control that has to end up
// closed again is therefore usually checked by its absence from the list.
struct InterlockCase {
    const char *name;
    // Captures by reference are fine here because RunCases calls the steps before the statement
    // that builds the cases ends.
    std::function<void(TestFrame &)> steps;
    // Each entry gives a control's name, whether it is enabled, and the value it shows: on or off
    // for a box, the selected label for a choice, the contents for a text field.
    std::vector<ControlState> changes; // from the connect defaults
};

// Gives each case its own harness and frame, so a box left checked by one case cannot influence
// the next. The order of cases in a list therefore carries no meaning.
void RunCases(const std::vector<InterlockCase> &cases)
{
    for (const InterlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        TestFrame &f = h.Connect();
        c.steps(f);
        // The page state is compared as one value, so a control that changes without being listed
        // fails the case just as a listed one with the wrong state does.
        EXPECT_EQ(SetupPageState(f), With(ConnectDefaults(), c.changes));
        // These rules work on the page alone: clicking through them sends nothing and raises no
        // message box.
        EXPECT_TRUE(h.Sent().empty());
        EXPECT_TRUE(h.m_messages.empty());
    }
}

TEST(Interlocks, ModeChoicesOpenTheNegativeRowOnlyInDifferentialModeAndResetIt)
{
    RunCases({
        {"X differential", [](TestFrame &f) { Choose(f.m_choiceModeX, DIFFERENTIAL); },
         {{"m_choiceModeX", true, "Differential"}, {"m_checkNegCapX", true, "off"}}},
        {"X differential, negative row activated",
         [](TestFrame &f) {
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkNegCapX, true);
         },
         {{"m_choiceModeX", true, "Differential"}, {"m_checkNegCapX", true, "on"}, {"m_textNegCapX", true, ""}}},
        {"X back to single-ended resets the negative row",
         [](TestFrame &f) {
             // Both rows of X are filled before the mode goes back. The expected list names only
             // the positive row with its 2.0, so the negative box must be unchecked and disabled
             // again and its 1.0 gone.
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkNegCapX, true);
             f.m_textNegCapX->SetValue("1.0");
             Toggle(f.m_checkPosCapX, true);
             f.m_textPosCapX->SetValue("2.0");
             Choose(f.m_choiceModeX, SINGLE_ENDED);
         },
         {{"m_checkPosCapX", true, "on"}, {"m_textPosCapX", true, "2.0"}}},
        {"X differential again resets a filled negative row",
         [](TestFrame &f) {
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkNegCapX, true);
             f.m_textNegCapX->SetValue("1.0");
             // The same mode is chosen a second time. The reset hangs on the choice event, not on
             // a change of value, so the 1.0 is cleared and the box is off, though still enabled
             // for differential mode.
             Choose(f.m_choiceModeX, DIFFERENTIAL);
         },
         {{"m_choiceModeX", true, "Differential"}, {"m_checkNegCapX", true, "off"}}},
        {"X differential under automatic determination",
         [](TestFrame &f) {
             // Determination is switched on first, and the mode handler has to respect it: the
             // negative box, which differential mode would otherwise open, is missing from the
             // list and so must stay disabled.
             Toggle(f.m_checkAutoDetermination, true);
             Choose(f.m_choiceModeX, DIFFERENTIAL);
         },
         {{"m_choiceModeX", true, "Differential"},
          {"m_checkAutoDetermination", true, "on"},
          {"m_checkPosCapX", false, "off"}}},
        {"X shows nothing: no change",
         [](TestFrame &f) {
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkNegCapX, true);
             // A selection of -1 is wxNOT_FOUND, a choice that shows no entry. The handler then
             // leaves the negative row as it was, here checked and with its field open.
             Choose(f.m_choiceModeX, -1);
         },
         {{"m_choiceModeX", true, ""}, {"m_checkNegCapX", true, "on"}, {"m_textNegCapX", true, ""}}},
        {"Y differential",
         [](TestFrame &f) {
             // Activating channel Y comes first because its mode choice is disabled while the
             // channel is off. The activation also accounts for the open calibration constant and
             // positive box in the expected list.
             Toggle(f.m_checkChannelY, true);
             Choose(f.m_choiceModeY, DIFFERENTIAL);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, "Differential"},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapY", true, "off"},
          {"m_checkNegCapY", true, "off"}}},
        {"Y back to single-ended resets the negative row",
         [](TestFrame &f) {
             Toggle(f.m_checkChannelY, true);
             Choose(f.m_choiceModeY, DIFFERENTIAL);
             Toggle(f.m_checkNegCapY, true);
             f.m_textNegCapY->SetValue("1.0");
             // The negative row of Y is absent from the list, so it must be back at its closed,
             // empty default, while the positive box stays open.
             Choose(f.m_choiceModeY, SINGLE_ENDED);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, "Single-ended"},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapY", true, "off"}}},
    });
}

// The register words are what the last Confirm sent; a mode change on the page takes effect with
// the next Confirm.
TEST(Interlocks, AModeChangeTakesEffectWithTheNextConfirm)
{
    // Confirmed with both channels differential and no adjust capacitance, each register word is
    // 0x8000; single-ended gives 0.
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, DIFFERENTIAL, DIFFERENTIAL);
    ASSERT_EQ(f.Engine().Setup().registerCpx, 0x8000);
    ASSERT_EQ(f.Engine().Setup().registerCpy, 0x8000);
    Choose(f.m_choiceModeX, SINGLE_ENDED);
    // The choice alters only the page. The engine keeps the confirmed word until the next Confirm
    // replaces it.
    EXPECT_EQ(f.Engine().Setup().registerCpx, 0x8000);
    // Confirm takes the modes of both channels from the page again: X drops to 0, and Y, whose
    // mode was not touched, comes out as 0x8000 once more.
    ConfirmAndFinish(f);
    EXPECT_EQ(f.Engine().Setup().registerCpx, 0);
    EXPECT_EQ(f.Engine().Setup().registerCpy, 0x8000);
    // Reads the simulated board's own register, which shows that the new word reached the device
    // and not just the engine's copy.
    EXPECT_EQ(h.m_board.AdjustRegister(qtxsim::Channel::X), 0);
}

TEST(Interlocks, ChannelYTakesItsFieldsAlongAndKeepsTheirContents)
{
    // Gives each field of channel Y contents that differ from its default. The mode has to be
    // chosen before the negative box is checked, because a mode choice resets the negative row and
    // would wipe the 0.7.
    auto filledY = [](TestFrame &f) {
        Toggle(f.m_checkChannelY, true);
        Choose(f.m_choiceModeY, DIFFERENTIAL);
        Toggle(f.m_checkPosCapY, true);
        f.m_textPosCapY->SetValue("0.5");
        Toggle(f.m_checkNegCapY, true);
        f.m_textNegCapY->SetValue("0.7");
        f.m_textCalibConstY->SetValue("0x0123");
    };
    // Deactivating the channel disables these controls without clearing them. The channel box
    // itself is not listed, since off is its default.
    const std::vector<ControlState> keptY = {{"m_choiceModeY", false, "Differential"},
                                             {"m_textCalibConstY", false, "0x0123"},
                                             {"m_checkPosCapY", false, "on"},
                                             {"m_textPosCapY", false, "0.5"},
                                             {"m_checkNegCapY", false, "on"},
                                             {"m_textNegCapY", false, "0.7"}};
    RunCases({
        {"deactivated", [&](TestFrame &f) {
             filledY(f);
             Toggle(f.m_checkChannelY, false);
         },
         keptY},
        {"reactivated: boxes open, text fields stay closed",
         [&](TestFrame &f) {
             filledY(f);
             Toggle(f.m_checkChannelY, false);
             // Activation looks at the boxes but does not reopen the text fields behind them, even
             // where a box is still checked. The contents survive, so 0.5 and 0.7 are shown in
             // closed fields.
             Toggle(f.m_checkChannelY, true);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, "Differential"},
          {"m_textCalibConstY", true, "0x0123"},
          {"m_checkPosCapY", true, "on"},
          {"m_textPosCapY", false, "0.5"},
          {"m_checkNegCapY", true, "on"},
          {"m_textNegCapY", false, "0.7"}}},
        {"reactivated in single-ended mode",
         [&](TestFrame &f) {
             filledY(f);
             Toggle(f.m_checkChannelY, false);
             // With single-ended chosen before the channel returns, the negative row ends up
             // unchecked, empty and closed, while the positive row and the constant keep what was
             // typed.
             Choose(f.m_choiceModeY, SINGLE_ENDED); // a disabled choice set from the program
             Toggle(f.m_checkChannelY, true);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, "Single-ended"},
          {"m_textCalibConstY", true, "0x0123"},
          {"m_checkPosCapY", true, "on"},
          {"m_textPosCapY", false, "0.5"},
          {"m_checkNegCapY", false, "off"},
          {"m_textNegCapY", false, ""}}},
        {"activated with no mode chosen opens the negative box",
         [](TestFrame &f) { Toggle(f.m_checkChannelY, true); },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, ""},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapY", true, "off"},
          {"m_checkNegCapY", true, "off"}}},
        {"activated under both automatic functions",
         [](TestFrame &f) {
             // The automatic functions are on before the channel is, so activation has to consult
             // them. Only the mode choice opens; the constant and both capacitance boxes of Y are
             // not listed and must stay closed.
             Toggle(f.m_checkAutoCalibration, true);
             Toggle(f.m_checkAutoDetermination, true);
             Toggle(f.m_checkChannelY, true);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, ""},
          {"m_checkAutoCalibration", true, "on"},
          {"m_checkAutoDetermination", true, "on"},
          {"m_textCalibConstX", false, "0x0800"},
          {"m_checkPosCapX", false, "off"}}},
    });
}

TEST(Interlocks, AutomaticFunctionsCloseTheFieldsTheBoardFillsIn)
{
    RunCases({
        {"calibration checked, then channel Y activated",
         [](TestFrame &f) {
             Toggle(f.m_checkAutoCalibration, true);
             // Calibration holds the constant of Y closed although the channel comes on later. The
             // capacitance boxes depend on determination instead, so they open as usual.
             Toggle(f.m_checkChannelY, true);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, ""},
          {"m_checkAutoCalibration", true, "on"},
          {"m_textCalibConstX", false, "0x0800"},
          {"m_checkPosCapY", true, "off"},
          {"m_checkNegCapY", true, "off"}}},
        {"calibration unchecked again with channel Y on",
         [](TestFrame &f) {
             Toggle(f.m_checkAutoCalibration, true);
             Toggle(f.m_checkChannelY, true);
             // Unchecking calibration gives back the constants of both channels: Y appears as open
             // in the list, and X is at its default again.
             Toggle(f.m_checkAutoCalibration, false);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, ""},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapY", true, "off"},
          {"m_checkNegCapY", true, "off"}}},
        {"calibration unchecked with channel Y off", [](TestFrame &f) {
             // With channel Y off, the empty list also demands that the constant of Y does not
             // open when calibration is released.
             Toggle(f.m_checkAutoCalibration, true);
             Toggle(f.m_checkAutoCalibration, false);
         },
         {}},
        {"determination checked and unchecked: text fields stay closed",
         [](TestFrame &f) {
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkChannelY, true);
             Choose(f.m_choiceModeY, DIFFERENTIAL);
             // The first element spells out std::pair because the element type of the list is
             // deduced from it; the other braces convert to that type. The modes are set before
             // this loop, as choosing one afterwards would clear the negative rows just filled.
             for (auto [box, text] : {std::pair{f.m_checkPosCapX, f.m_textPosCapX}, {f.m_checkNegCapX, f.m_textNegCapX},
                                      {f.m_checkPosCapY, f.m_textPosCapY}, {f.m_checkNegCapY, f.m_textNegCapY}}) {
                 Toggle(box, true);
                 text->SetValue("0.18");
             }
             Toggle(f.m_checkAutoDetermination, true);
             // Releasing determination reopens the boxes but not their text fields. The checks and
             // the 0.18 entries survive both clicks.
             Toggle(f.m_checkAutoDetermination, false);
         },
         {{"m_choiceModeX", true, "Differential"},
          {"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, "Differential"},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapX", true, "on"},
          {"m_textPosCapX", false, "0.18"},
          {"m_checkNegCapX", true, "on"},
          {"m_textNegCapX", false, "0.18"},
          {"m_checkPosCapY", true, "on"},
          {"m_textPosCapY", false, "0.18"},
          {"m_checkNegCapY", true, "on"},
          {"m_textNegCapY", false, "0.18"}}},
        {"a still checked box clicked twice opens its field again",
         [](TestFrame &f) {
             Toggle(f.m_checkPosCapX, true);
             f.m_textPosCapX->SetValue("0.18");
             Toggle(f.m_checkAutoDetermination, true);
             Toggle(f.m_checkAutoDetermination, false);
             // Unchecking and checking the box runs its own handler, which is what opens the
             // field. Unchecking does not erase the text, so 0.18 is still there when the field
             // opens.
             Toggle(f.m_checkPosCapX, false);
             Toggle(f.m_checkPosCapX, true);
         },
         {{"m_checkPosCapX", true, "on"}, {"m_textPosCapX", true, "0.18"}}},
        {"determination unchecked: channel Y rows only while channel Y is on, negative boxes by mode",
         [](TestFrame &f) {
             Toggle(f.m_checkChannelY, true);
             Choose(f.m_choiceModeY, SINGLE_ENDED);
             // Y is off by the time determination is released, so none of its rows may open. The
             // chosen mode is the only trace left on the page.
             Toggle(f.m_checkChannelY, false);
             Toggle(f.m_checkAutoDetermination, true);
             Toggle(f.m_checkAutoDetermination, false);
         },
         {{"m_choiceModeY", false, "Single-ended"}}},
        {"determination unchecked with channel Y on and no Y mode",
         [](TestFrame &f) {
             Toggle(f.m_checkChannelY, true);
             Toggle(f.m_checkAutoDetermination, true);
             // Without a Y mode, releasing determination opens the positive box but leaves the
             // negative one closed. Activating the channel without a mode behaves differently and
             // opens both.
             Toggle(f.m_checkAutoDetermination, false);
         },
         {{"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, ""},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapY", true, "off"}}},
    });
}

TEST(Interlocks, EachActiveBoxOpensItsOwnFieldOnly)
{
    RunCases({
        {"positive X", [](TestFrame &f) { Toggle(f.m_checkPosCapX, true); },
         {{"m_checkPosCapX", true, "on"}, {"m_textPosCapX", true, ""}}},
        {"positive X unchecked again", [](TestFrame &f) {
             Toggle(f.m_checkPosCapX, true);
             Toggle(f.m_checkPosCapX, false);
         },
         {}},
        {"negative X, positive Y and negative Y",
         [](TestFrame &f) {
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkChannelY, true);
             Choose(f.m_choiceModeY, DIFFERENTIAL);
             Toggle(f.m_checkNegCapX, true);
             Toggle(f.m_checkPosCapY, true);
             Toggle(f.m_checkNegCapY, true);
             // Three boxes are checked and one is unchecked again, so a handler wired to the wrong
             // field would show: only the field of negative Y may be closed at the end.
             Toggle(f.m_checkNegCapY, false);
         },
         {{"m_choiceModeX", true, "Differential"},
          {"m_checkNegCapX", true, "on"},
          {"m_textNegCapX", true, ""},
          {"m_checkChannelY", true, "on"},
          {"m_choiceModeY", true, "Differential"},
          {"m_textCalibConstY", true, "0x0800"},
          {"m_checkPosCapY", true, "on"},
          {"m_textPosCapY", true, ""},
          {"m_checkNegCapY", true, "off"}}},
    });
}

// Channel X's box is disabled from the connect defaults on; its handler still has its rules.
TEST(Interlocks, ChannelXHandlerFollowsTheBoxAndTheMode)
{
    // Unchecking X closes the controls the two channels share as well: the box of channel Y and
    // both automatic functions. The mode and the constant keep their values.
    const std::vector<ControlState> allClosed = {{"m_checkChannelX", false, "off"},
                                                 {"m_checkChannelY", false, "off"},
                                                 {"m_choiceModeX", false, "Single-ended"},
                                                 {"m_checkAutoCalibration", false, "off"},
                                                 {"m_textCalibConstX", false, "0x0800"},
                                                 {"m_checkAutoDetermination", false, "off"},
                                                 {"m_checkPosCapX", false, "off"}};
    RunCases({
        {"unchecked", [](TestFrame &f) { Toggle(f.m_checkChannelX, false); }, allClosed},
        {"checked again, single-ended", [](TestFrame &f) {
             Toggle(f.m_checkChannelX, false);
             Toggle(f.m_checkChannelX, true);
         },
         {}},
        {"checked again, differential: negative row fully open",
         [](TestFrame &f) {
             Choose(f.m_choiceModeX, DIFFERENTIAL);
             Toggle(f.m_checkChannelX, false);
             // This path opens the negative text field together with its unchecked box, whereas
             // choosing differential mode opens the box alone.
             Toggle(f.m_checkChannelX, true);
         },
         {{"m_choiceModeX", true, "Differential"}, {"m_checkNegCapX", true, "off"}, {"m_textNegCapX", true, ""}}},
        {"checked with no mode and an open positive field",
         [](TestFrame &f) {
             Toggle(f.m_checkPosCapX, true);
             Choose(f.m_choiceModeX, -1);
             // The box is already on, so this only runs its handler. A missing mode is treated
             // like differential and opens the negative row completely, while the positive field,
             // open before, is closed although its box stays checked.
             Toggle(f.m_checkChannelX, true);
         },
         {{"m_choiceModeX", true, ""},
          {"m_checkPosCapX", true, "on"},
          {"m_checkNegCapX", true, "off"},
          {"m_textNegCapX", true, ""}}},
    });
}

} // namespace
