// The checks Confirm and Start make, shared by the window and the logger: a page's texts in, the
// request or run out, or the first failure with its text. Expected words are written out, so a
// change in a bit layout or a quantisation shows here, not only in a byte-for-byte file test.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "MeasureForm.h"
#include "MeasureStatus.h"
#include "SetupForm.h"

namespace {

using qtx::DIFFERENTIAL_MODE_TEXT;
using qtx::SINGLE_ENDED_MODE_TEXT;

using Rows = std::array<std::optional<std::string>, 4>;

qtx::AdjustRowText Active(const std::string &text) { return qtx::AdjustRowText{true, text}; }

// Each case changes the default page in one respect, runs CheckSetupForm and compares the outcome,
// the failure text and the rewritten row texts. The request is compared only when the form is
// ready.
TEST(SetupForm, EveryCheckInConfirmsOrderWithItsText)
{
    using qtx::SetupFormOutcome;
    // Leads the failures of the channel and mode choices. A capacitance out of range has its own
    // outcome and a text without this prefix.
    const std::string ABORTED = "Setup aborted\nFailure: ";
    struct Case {
        const char *name;
        std::function<void(qtx::SetupFileData &)> page; // over the page Clear gives
        bool channelXChecked;
        SetupFormOutcome outcome;
        std::string failure;
        uint16_t registerCpx;
        uint16_t registerCpy;
        // No value means the request carries no constant: the channel is off, the board determines
        // it, or the text was refused.
        std::optional<uint16_t> calibConstX;
        std::optional<uint16_t> calibConstY;
        // Separate from failure, because a bad calibration constant leaves the outcome Ready and
        // travels inside the request.
        std::string calibrationViolation;
        // In the order positive X, negative X, positive Y, negative Y. An empty entry means the
        // row gets no new text.
        Rows rowTexts;
    };
    const Case cases[] = {
        // A choice that shows nothing counts as differential: channel Y's register has bit 15.
        {"the page Clear gives", [](qtx::SetupFileData &) {}, true, SetupFormOutcome::Ready, "", 0x0000, 0x8000,
         0x0800, std::nullopt, "", {}},
        {"channel X unchecked", [](qtx::SetupFileData &) {}, false, SetupFormOutcome::Aborted,
         ABORTED + "Channel X must be selected", 0, 0, std::nullopt, std::nullopt, "", {}},
        {"no mode for X", [](qtx::SetupFileData &p) { p.modeTextX.clear(); }, true, SetupFormOutcome::Aborted,
         ABORTED + "Select measure mode for Channel X ", 0, 0, std::nullopt, std::nullopt, "", {}},
        {"channel Y without a mode", [](qtx::SetupFileData &p) { p.channelYActive = true; }, true,
         SetupFormOutcome::Aborted, ABORTED + "Select measure mode for Channel Y ", 0, 0, std::nullopt, std::nullopt,
         "", {}},
        {"rows quantised to 0.18 pF steps, the window's lenient reading",
         [](qtx::SetupFileData &p) {
             // Rows are cut down to whole steps of 0.18 pF: 0.9 is 5 steps, 1 is 5.55 and becomes
             // 5 (0.900), 11.34 is 63. In a register bit 15 is differential mode, bit 14 and bits
             // 13 to 8 are the positive row's switch and steps, bit 6 and bits 5 to 0 the negative
             // row's. X is thus 0x8000 + 0x4000 + 0x0500 + 0x0040 + 0x0005 = 0xC545, and Y,
             // single-ended with 63 steps, is 0x4000 + 0x3F00 = 0x7F00.
             p.modeTextX = DIFFERENTIAL_MODE_TEXT;
             p.posCapX = Active("0.9");
             p.negCapX = Active("1,5"); // read as 1, as the window's field reads it
             p.channelYActive = true;
             p.modeTextY = SINGLE_ENDED_MODE_TEXT;
             p.posCapY = Active("11.34");
             // The 0x prefix is read as hexadecimal, 7 * 256 + 240 = 2032. The second text is read
             // up to its first letter and gives 4095, the highest constant accepted.
             p.calibConstXText = "0x07f0";
             p.calibConstYText = "4095abc";
         },
         true, SetupFormOutcome::Ready, "", 0xC545, 0x7F00, 2032, 4095, "", Rows{"0.900", "0.900", "11.340", {}}},
        {"a row past 11.34 pF",
         [](qtx::SetupFileData &p) {
             p.modeTextX = DIFFERENTIAL_MODE_TEXT;
             // This row passes before the next one fails, so its quantised text 0.900 is in the
             // result although the form is refused.
             p.posCapX = Active("1.0");
             p.negCapX = Active("11.35");
         },
         true, SetupFormOutcome::CapacitanceRange,
         "Violation: Negative Capacitance Channel X must be between 0.000 and 11.340 pF!", 0, 0, std::nullopt,
         std::nullopt, "", Rows{"0.900", {}, {}, {}}},
        {"an active Y row is checked with channel Y off",
         [](qtx::SetupFileData &p) { p.posCapY = Active("-0.1"); }, true, SetupFormOutcome::CapacitanceRange,
         "Violation: Positive Capacitance Channel Y must be between 0.000 and 11.340 pF!", 0, 0, std::nullopt,
         std::nullopt, "", {}},
        {"a row that reads as nan", [](qtx::SetupFileData &p) { p.posCapX = Active("nan"); }, true,
         SetupFormOutcome::CapacitanceRange,
         "Violation: Positive Capacitance Channel X must be between 0.000 and 11.340 pF!", 0, 0, std::nullopt,
         std::nullopt, "", {}},
        {"rows determined by the board are not read",
         [](qtx::SetupFileData &p) {
             // The 99 would be out of range if it were read. Both registers stay 0, without even
             // the mode bit that channel Y has in the default case.
             p.autoDetermination = true;
             p.posCapX = Active("99");
         },
         true, SetupFormOutcome::Ready, "", 0, 0, 0x0800, std::nullopt, "", {}},
        // Told when the calibration stage is reached: the capacitances are sent first either way.
        {"a calibration constant past 4095", [](qtx::SetupFileData &p) { p.calibConstXText = "4096"; }, true,
         SetupFormOutcome::Ready, "", 0x0000, 0x8000, std::nullopt, std::nullopt,
         "Violation: CalibX must be between 0 and 4095!", {}},
        {"channel Y's constant below 0",
         [](qtx::SetupFileData &p) {
             // Y needs a mode here, or the form would be aborted before its constant is looked at.
             // X's constant is already accepted and stays in the request beside the violation.
             p.channelYActive = true;
             p.modeTextY = DIFFERENTIAL_MODE_TEXT;
             p.calibConstYText = "-1";
         },
         true, SetupFormOutcome::Ready, "", 0x0000, 0x8000, 0x0800, std::nullopt,
         "Violation: CalibY must be between 0 and 4095!", {}},
        {"channel Y's constant is not read with channel Y off",
         [](qtx::SetupFileData &p) { p.calibConstYText = "junk"; }, true, SetupFormOutcome::Ready, "", 0x0000, 0x8000,
         0x0800, std::nullopt, "", {}},
        {"constants determined by the board are not read",
         [](qtx::SetupFileData &p) {
             // Unreadable text brings no violation here, and neither channel gets a constant.
             p.autoCalibration = true;
             p.calibConstXText = "junk";
         },
         true, SetupFormOutcome::Ready, "", 0x0000, 0x8000, std::nullopt, std::nullopt, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case, so no change carries over into the next.
        qtx::SetupFileData page;
        c.page(page);
        const qtx::SetupFormResult r = qtx::CheckSetupForm(page, c.channelXChecked);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.failure, c.failure);
        // Compared before the outcome is looked at, since a refused form can also carry texts for
        // the rows that passed.
        EXPECT_EQ(r.rowTexts, c.rowTexts);
        // The registers and constants listed for refused forms are fillers; from here on only a
        // ready request is compared.
        if (c.outcome != SetupFormOutcome::Ready)
            continue;
        const qtx::SetupRequest &q = r.request;
        // The three switches must pass through unchanged, so they are compared with the page
        // itself and need no column in the table.
        EXPECT_EQ(q.channelY, page.channelYActive);
        EXPECT_EQ(q.autoCapacitance, page.autoDetermination);
        EXPECT_EQ(q.autoCalibration, page.autoCalibration);
        EXPECT_EQ(q.registerCpx, c.registerCpx);
        EXPECT_EQ(q.registerCpy, c.registerCpy);
        // An empty optional equals only another empty one, so this also catches a constant that
        // should not have been sent.
        EXPECT_EQ(q.calibConstX, c.calibConstX);
        EXPECT_EQ(q.calibConstY, c.calibConstY);
        EXPECT_EQ(q.calibrationViolation, c.calibrationViolation);
    }
}

TEST(SetupForm, ModesAndTheFieldsTheSwitchesOpen)
{
    EXPECT_EQ(qtx::ModeIndex(SINGLE_ENDED_MODE_TEXT), qtx::MODE_SINGLE_ENDED);
    EXPECT_EQ(qtx::ModeIndex(DIFFERENTIAL_MODE_TEXT), qtx::MODE_DIFFERENTIAL);
    EXPECT_EQ(qtx::ModeIndex(""), qtx::MODE_NONE);
    // The text must match exactly, upper case included; anything else counts as no mode, just like
    // an empty choice.
    EXPECT_EQ(qtx::ModeIndex("single-ended"), qtx::MODE_NONE);

    struct Case {
        // In order: channel X on, channel Y on, X's mode, Y's mode, calibration by the board,
        // capacitances by the board.
        qtx::SetupSwitches switches;
        qtx::SetupFieldsOpen open; // calibX, calibY, posX, negX, posY, negY
    };
    // A channel that is off opens nothing. Single-ended opens the positive row alone;
    // differential, or no mode yet, opens both. Calibration by the board closes the constants and
    // leaves the rows, as in the third case; determination by the board does the reverse, as in
    // the fourth.
    const Case cases[] = {
        {{true, false, SINGLE_ENDED_MODE_TEXT, "", false, false}, {true, false, true, false, false, false}},
        {{true, true, DIFFERENTIAL_MODE_TEXT, "", false, false}, {true, true, true, true, true, true}},
        {{true, true, DIFFERENTIAL_MODE_TEXT, SINGLE_ENDED_MODE_TEXT, true, false},
         {false, false, true, true, true, false}},
        {{true, true, SINGLE_ENDED_MODE_TEXT, DIFFERENTIAL_MODE_TEXT, false, true},
         {true, true, false, false, false, false}},
        {{false, true, "", "", false, false}, {false, true, false, false, true, true}},
    };
    for (const Case &c : cases) {
        const qtx::SetupFieldsOpen open = qtx::OpenSetupFields(c.switches);
        SCOPED_TRACE(c.switches.modeTextX + "/" + c.switches.modeTextY);
        EXPECT_EQ(open.calibX, c.open.calibX);
        EXPECT_EQ(open.calibY, c.open.calibY);
        EXPECT_EQ(open.posX, c.open.posX);
        EXPECT_EQ(open.negX, c.open.negX);
        EXPECT_EQ(open.posY, c.open.posY);
        EXPECT_EQ(open.negY, c.open.negY);
    }
}

// Settings are compared on failures too: the checks write each accepted value before they reach
// the next field, so a refused Start hands back the stored settings with the changes made so far.
TEST(MeasureForm, EveryCheckInStartsOrderWithItsTextAndTheSettingsSoFar)
{
    using qtx::MeasureFormOutcome;
    // Values no case would produce by itself, so a word that was left alone can be told from one
    // that was written.
    const qtx::MeasureSettings stored{0x1234, 0x5678, 700};
    struct Case {
        const char *name;
        std::function<void(qtx::MeasurePage &)> page; // over the page Reset gives
        bool setupLoaded;
        bool measuring;
        MeasureFormOutcome outcome;
        std::string failure;
        // measureConfig holds the average in its top 4 bits and the number of measurements in the
        // lower 12; measureTiming holds the interval in its high byte and the start-up time in its
        // low one.
        qtx::MeasureSettings settings;
    };
    const Case cases[] = {
        {"no setup", [](qtx::MeasurePage &) {}, false, false, MeasureFormOutcome::StatusFailure, qtx::STATUS_NO_SETUP,
         stored},
        {"still running", [](qtx::MeasurePage &) {}, true, true, MeasureFormOutcome::StatusFailure,
         qtx::STATUS_STILL_RUNNING, stored},
        {"the page Reset gives", [](qtx::MeasurePage &) {}, true, false, MeasureFormOutcome::Normal, "",
         {0x1001, 0x0000, 700}},
        {"every field at its top",
         [](qtx::MeasurePage &p) {
             // Each field fills its bits completely: 15 * 4096 + 4095 and 255 * 256 + 255 are both
             // 0xFFFF.
             p.numMeasurements = "4095";
             p.average = "15";
             p.startupTime = "255";
             p.measureInterval = "255";
         },
         true, false, MeasureFormOutcome::Normal, "", {0xFFFF, 0xFFFF, 700}},
        {"the window's lenient reading", [](qtx::MeasurePage &p) { p.numMeasurements = "12abc"; }, true, false,
         MeasureFormOutcome::Normal, "", {0x100C, 0x0000, 700}},
        {"no measurements", [](qtx::MeasurePage &p) { p.numMeasurements = "0"; }, true, false,
         MeasureFormOutcome::StatusFailure, "Violation: Number of Measurements must be between 1 and 4095!", stored},
        {"an average past 15",
         [](qtx::MeasurePage &p) {
             // The number passes first and replaces the whole word, so 0x1234 becomes 0x000A with
             // the average bits cleared; 16 is refused before it is added.
             p.numMeasurements = "10";
             p.average = "16";
         },
         true, false, MeasureFormOutcome::StatusFailure, "Violation: Average must be between 1 and 15!",
         {0x000A, 0x5678, 700}},
        {"an average above the number",
         [](qtx::MeasurePage &p) {
             // 5 is a valid average by itself and is already written, giving 0x5004, when the
             // comparison with the number fails.
             p.numMeasurements = "4";
             p.average = "5";
         },
         true, false, MeasureFormOutcome::StatusFailure, qtx::STATUS_AVERAGE_ABOVE_NUMBER, {0x5004, 0x5678, 700}},
        {"a start-up past 255", [](qtx::MeasurePage &p) { p.startupTime = "256"; }, true, false,
         MeasureFormOutcome::StatusFailure, "Violation: StartUp Time must be between 0 and 255!",
         {0x1001, 0x5678, 700}},
        {"an interval past 255",
         [](qtx::MeasurePage &p) {
             // The start-up time replaces the whole timing word, so nothing of 0x5678 is left when
             // the interval is refused.
             p.startupTime = "3";
             p.measureInterval = "256";
         },
         true, false, MeasureFormOutcome::StatusFailure, "Violation: Time Intervall must be between 0 and 255!",
         {0x1001, 0x0003, 700}},
        {"an interrupt time below 600",
         [](qtx::MeasurePage &p) {
             // Interrupt mode checks its own time first and leaves the normal mode's two words as
             // stored, here and in the cases below.
             p.interruptMode = true;
             p.interruptTime = "599";
         },
         true, false, MeasureFormOutcome::StatusFailure, "Violation: Interrupt Time must be between 600 and 1000!",
         stored},
        {"an X limit past 2 pF with channel X alone",
         [](qtx::MeasurePage &p) {
             // With channel X alone the range ends at 2 pF either way. The interrupt time was
             // accepted before the limits, so 800 is already in the settings.
             p.interruptMode = true;
             p.interruptTime = "800";
             p.lowerLimitX = "-2.001";
             p.upperLimitX = "1";
         },
         true, false, MeasureFormOutcome::StatusFailure, "Violation: X Low Limits must be between -2.000 and 2.000 pF!",
         {0x1234, 0x5678, 800}},
        {"an X limit that reads as nan",
         [](qtx::MeasurePage &p) {
             // NaN lies in no range, so it is refused like a value too large. The low limit of 0
             // passes first, hence the text names the high one.
             p.interruptMode = true;
             p.interruptTime = "600";
             p.lowerLimitX = "0";
             p.upperLimitX = "nan";
         },
         true, false, MeasureFormOutcome::StatusFailure,
         "Violation: X High Limits must be between -2.000 and 2.000 pF!", {0x1234, 0x5678, 600}},
        {"X limits the wrong way round",
         [](qtx::MeasurePage &p) {
             // Both limits are in range by themselves; only their order is wrong, which has an
             // outcome of its own instead of a status failure.
             p.interruptMode = true;
             p.interruptTime = "600";
             p.lowerLimitX = "1";
             p.upperLimitX = "0.5";
         },
         true, false, MeasureFormOutcome::LimitOrder, qtx::LIMIT_ORDER_X, {0x1234, 0x5678, 600}},
        {"Y limits are not read with channel Y off",
         [](qtx::MeasurePage &p) {
             // Neither 9 nor the unreadable text stops the start, because channel Y is off. 1000
             // is the highest interrupt time accepted.
             p.interruptMode = true;
             p.interruptTime = "1000";
             p.lowerLimitX = "-0.5";
             p.upperLimitX = "0.5";
             p.lowerLimitY = "9";
             p.upperLimitY = "junk";
         },
         true, false, MeasureFormOutcome::Interrupt, "", {0x1234, 0x5678, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qtx::MeasurePage page;
        c.page(page);
        const qtx::MeasureFormResult r =
            qtx::CheckMeasureForm(page, c.setupLoaded, c.measuring, false, SINGLE_ENDED_MODE_TEXT, "", stored);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.settings.measureConfig, c.settings.measureConfig);
        EXPECT_EQ(r.settings.measureTiming, c.settings.measureTiming);
        EXPECT_EQ(r.settings.interruptTime, c.settings.interruptTime);
    }
}

// The limits as the board compares them: raw values quantised toward 0 pF in the mode each
// channel's choice shows at Start, and the texts the fields then show.
TEST(MeasureForm, InterruptLimitsBecomeRawValuesInEachChannelsMode)
{
    struct Case {
        const char *name;
        bool channelY;
        std::string modeX;
        std::string modeY;
        // Texts as typed into the fields; an empty one belongs to a channel that is off.
        std::array<const char *, 4> limits; // low X, high X, low Y, high Y
        qtx::MeasureFormOutcome outcome;
        std::string failure;
        // Compared only for runs that start, so the refused cases leave them out.
        std::array<double, 4> raws;
        Rows texts;
    };
    using qtx::MeasureFormOutcome;
    // Raw values count from 2048 at 0 pF, with 500 counts per pF single-ended and 1000
    // differential. Single-ended -0.5 pF is 2048 - 250 = 1798. Differential -0.0019 pF is -1.9
    // counts, cut toward 0 to -1, which gives 2047 and the text -0.001; 1.9999 pF becomes 1999
    // counts and 4047. With both channels on, X may reach 3.5 pF: 2048 + 1750 = 3798.
    const Case cases[] = {
        {"single-ended X", false, SINGLE_ENDED_MODE_TEXT, "", {"-0.5", "0.5", "", ""}, MeasureFormOutcome::Interrupt,
         "", {1798, 2298, 0, 0}, Rows{"-0.500", "0.500", {}, {}}},
        {"differential X, toward 0 pF", false, DIFFERENTIAL_MODE_TEXT, "", {"-0.0019", "1.9999", "", ""},
         MeasureFormOutcome::Interrupt, "", {2047, 4047, 0, 0}, Rows{"-0.001", "1.999", {}, {}}},
        {"both channels widen X to 4 pF", true, SINGLE_ENDED_MODE_TEXT, DIFFERENTIAL_MODE_TEXT,
         {"-3", "3.5", "-1", "0.25"}, MeasureFormOutcome::Interrupt, "", {548, 3798, 1048, 2298},
         Rows{"-3.000", "3.500", "-1.000", "0.250"}},
        {"a Y limit past 4 pF", true, SINGLE_ENDED_MODE_TEXT, SINGLE_ENDED_MODE_TEXT, {"0", "1", "-4.5", "0"},
         MeasureFormOutcome::StatusFailure, "Violation: Y Low Limits must be between -4.000 and 4.000 pF!", {}, {}},
        {"Y limits the wrong way round", true, SINGLE_ENDED_MODE_TEXT, SINGLE_ENDED_MODE_TEXT, {"0", "1", "1", "0"},
         MeasureFormOutcome::LimitOrder, qtx::LIMIT_ORDER_Y, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qtx::MeasurePage page;
        page.interruptMode = true;
        // Valid in every case, so the limits alone decide the outcome.
        page.interruptTime = "700";
        page.lowerLimitX = c.limits[0];
        page.upperLimitX = c.limits[1];
        page.lowerLimitY = c.limits[2];
        page.upperLimitY = c.limits[3];
        const qtx::MeasureFormResult r =
            qtx::CheckMeasureForm(page, true, false, c.channelY, c.modeX, c.modeY, qtx::MeasureSettings{});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.failure, c.failure);
        // A refused form must carry no texts at all, not even for the X limits that passed before
        // a Y limit failed.
        EXPECT_EQ(r.limitTexts, c.texts);
        if (!r.Starts())
            continue;
        const qtx::InterruptRun &run = r.interrupt;
        EXPECT_EQ(run.interruptTime, 700);
        EXPECT_EQ(run.channelY, c.channelY);
        EXPECT_EQ(run.xSingleEnded, c.modeX == SINGLE_ENDED_MODE_TEXT);
        // Exact comparison of doubles is possible because the quantised raw values are whole
        // numbers. With channel Y off its two values are 0.
        EXPECT_EQ(run.rawLowX, c.raws[0]);
        EXPECT_EQ(run.rawHighX, c.raws[1]);
        EXPECT_EQ(run.rawLowY, c.raws[2]);
        EXPECT_EQ(run.rawHighY, c.raws[3]);
        // Writes the texts back into the page. Each case that starts has a text for the low X
        // limit, so the optional read below is never empty.
        qtx::ApplyLimitTexts(r, page);
        EXPECT_EQ(page.lowerLimitX, *c.texts[0]);
    }
}

} // namespace
