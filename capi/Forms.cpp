/*
 * Turns the C structs into the text pages the forms check, and turns a form's failure text back
 * into the name of a struct member. CheckSetup fills the modes and switches first, because they
 * decide which number fields are open, then the given numbers, and only then runs the form.
 * MeasurePageOf and WatchPageOf do no range checks: they only write numbers as text, and a watch's
 * channel Y limits are tested for presence. NameMeasureFailure serves afterwards, once a form has
 * judged such a page.
 */
#include "Forms.h"

#include <cmath>

#include "MeasureStatus.h"
#include "TextFormat.h"
#include "ValueChecks.h"

namespace qtxcapi {

namespace {

// Every digit of a double, so the page reads back exactly the value the caller gave.
std::string NumberText(double value)
{
    // Seventeen significant digits tell any two doubles apart: 0.1 becomes 0.10000000000000001,
    // which parses back to the same value.
    return qtx::FormatText("%.17g", value);
}

std::string Named(const char *name, const std::string &text)
{
    return std::string(name) + ": " + text;
}

// False for a number that is no mode, and for off where `allowOff` is false; channel X passes
// false, so it cannot be switched off.
bool ModeText(int mode, bool allowOff, std::string &text)
{
    switch (mode) {
    case QTX4720_MODE_SE:
        text = qtx::SINGLE_ENDED_MODE_TEXT;
        return true;
    case QTX4720_MODE_DIFF:
        text = qtx::DIFFERENTIAL_MODE_TEXT;
        return true;
    case QTX4720_MODE_OFF:
        text.clear();
        return allowOff;
    }
    return false;
}

} // namespace

bool CheckSetup(const qtx4720_setup &s, qtx::SetupFileData &page, qtx::SetupFormResult &form, std::string &why)
{
    // Starts from a fresh page, so nothing from an earlier call survives in fields this setup does
    // not give.
    page = qtx::SetupFileData();
    if (!ModeText(s.x_mode, false, page.modeTextX)) {
        why = "x_mode: must be QTX4720_MODE_SE or QTX4720_MODE_DIFF (\"se\" or \"diff\")";
        return false;
    }
    if (!ModeText(s.y_mode, true, page.modeTextY)) {
        why = "y_mode: must be QTX4720_MODE_OFF, QTX4720_MODE_SE or QTX4720_MODE_DIFF (None, \"se\" or \"diff\")";
        return false;
    }
    // These three switches and the mode texts must be in the page before OpenSetupFields is asked
    // below, since the open fields follow from them.
    page.channelYActive = s.y_mode != QTX4720_MODE_OFF;
    page.autoCalibration = s.auto_calibration != 0;
    page.autoDetermination = s.auto_adjust != 0;

    struct Calib {
        const char *name;
        unsigned int bit;
        long long value;
        // A reference into `page`: assigning through it fills the page's field, even though the
        // array holding it is const.
        std::string &text;
    };
    const Calib calibs[2] = {{"x_calib", QTX4720_GIVEN_X_CALIB, s.x_calib, page.calibConstXText},
                             {"y_calib", QTX4720_GIVEN_Y_CALIB, s.y_calib, page.calibConstYText}};
    struct Row {
        const char *name;
        unsigned int bit;
        double value;
        qtx::AdjustRowText &shown;
    };
    const Row rows[4] = {{"x_pos", QTX4720_GIVEN_X_POS, s.x_pos, page.posCapX},
                         {"x_neg", QTX4720_GIVEN_X_NEG, s.x_neg, page.negCapX},
                         {"y_pos", QTX4720_GIVEN_Y_POS, s.y_pos, page.posCapY},
                         {"y_neg", QTX4720_GIVEN_Y_NEG, s.y_neg, page.negCapY}};

    // The page's interlocks: a field it keeps closed cannot be given.
    const qtx::SetupFieldsOpen open = qtx::OpenSetupFields(qtx::SwitchesOf(page));
    // Same order as `calibs` and `rows`, because the loops below pair the arrays by index.
    const bool calibOpen[2] = {open.calibX, open.calibY};
    const bool rowOpen[4] = {open.posX, open.negX, open.posY, open.negY};
    for (size_t i = 0; i < 2; ++i) {
        // The bit in `given`, not the value, says whether the caller set a member, so 0 can be
        // given like any other number. A member without its bit is ignored and the page keeps its
        // default.
        if (!(s.given & calibs[i].bit))
            continue;
        if (!calibOpen[i]) {
            // Automatic calibration is named first because it is the reason that applies to both
            // constants; without it the message asks for channel Y.
            why = Named(calibs[i].name, page.autoCalibration ? "not with auto_calibration: the board determines the "
                                                               "calibration constants"
                                                             : "needs channel Y: set y_mode");
            return false;
        }
        calibs[i].text = std::to_string(calibs[i].value);
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!(s.given & rows[i].bit))
            continue;
        if (!rowOpen[i]) {
            // Rows 0 and 1 belong to channel X, 2 and 3 to channel Y. The reasons are tried from
            // the broadest down: a closed `y_neg` with channel Y off is told to set y_mode, while
            // with y_mode single-ended it is told that the channel must be differential.
            const bool channelY = i >= 2;
            std::string reason;
            if (page.autoDetermination)
                reason = "not with auto_adjust: the board determines the adjust capacitances";
            else if (channelY && !page.channelYActive)
                reason = "needs channel Y: set y_mode";
            else
                reason = std::string("needs ") + (channelY ? "y_mode" : "x_mode") +
                         " differential: a single-ended channel has no negative adjust capacitance";
            why = Named(rows[i].name, reason);
            return false;
        }
        rows[i].shown = qtx::AdjustRowText{true, NumberText(rows[i].value)};
    }

    // From here the form judges the texts on the page, not the numbers in the struct.
    form = qtx::CheckSetupForm(page);
    if (form.outcome == qtx::SetupFormOutcome::CapacitanceRange) {
        const qtx::DoubleCheck *checks[4] = {&qtx::CHECK_POS_CAP_X, &qtx::CHECK_NEG_CAP_X, &qtx::CHECK_POS_CAP_Y,
                                             &qtx::CHECK_NEG_CAP_Y};
        // The form reports a range failure only as text, so the member is found by comparing that
        // text with what each check would say. `checks` must keep the order of `rows`, whose names
        // it borrows.
        for (size_t i = 0; i < 4; ++i)
            if (form.failure == qtx::ViolationText(*checks[i]))
                why = Named(rows[i].name, form.failure);
        // A text that matches none of the four checks is passed on without a name.
        if (why.empty())
            why = form.failure;
        return false;
    }
    if (form.outcome != qtx::SetupFormOutcome::Ready) {
        why = form.failure;
        return false;
    }
    // The logger's way: a refused constant sends nothing at all.
    const std::string &violation = form.request.calibrationViolation;
    // A refused constant is reported in the request and not in the outcome, so a Ready form still
    // has to be tested for it.
    if (!violation.empty()) {
        // Only channel Y's own violation text leads to y_calib; any other text is put down to
        // x_calib.
        why = Named(violation == qtx::ViolationText(qtx::CHECK_CALIB_Y) ? "y_calib" : "x_calib", violation);
        return false;
    }
    // Done last, so the rows are rewritten only for a setup that passed every check.
    qtx::ApplyRowTexts(form, page);
    return true;
}

qtx::MeasurePage MeasurePageOf(const qtx4720_measure &m)
{
    qtx::MeasurePage page;
    page.numMeasurements = std::to_string(m.count);
    page.average = std::to_string(m.average);
    page.measureInterval = std::to_string(m.interval);
    page.startupTime = std::to_string(m.startup);
    return page;
}

bool WatchPageOf(const qtx4720_watch &w, bool channelY, qtx::MeasurePage &page, std::string &why)
{
    page = qtx::MeasurePage();
    page.interruptMode = true;
    page.interruptTime = std::to_string(w.interrupt_time);
    page.lowerLimitX = NumberText(w.x_low);
    page.upperLimitX = NumberText(w.x_high);
    const bool low = (w.given & QTX4720_GIVEN_Y_LOW) != 0;
    const bool high = (w.given & QTX4720_GIVEN_Y_HIGH) != 0;
    // Without channel Y a single given limit is enough to refuse, and y_low is named when both are
    // given.
    if (!channelY && (low || high)) {
        why = Named(low ? "y_low" : "y_high", "needs channel Y: set y_mode in the setup");
        return false;
    }
    if (channelY && !(low && high)) {
        // Names the missing limit, not the given one: with only y_high given the message begins
        // with y_low, as it does when both are missing.
        why = Named(low ? "y_high" : "y_low", "channel Y is active: give y_low and y_high");
        return false;
    }
    if (channelY) {
        page.lowerLimitY = NumberText(w.y_low);
        page.upperLimitY = NumberText(w.y_high);
    }
    return true;
}

// Looks the failure up by its exact text, and the first match wins. `channelY` must be the value
// the form was checked with, because it selects the channel X limit checks whose texts are
// compared.
std::string NameMeasureFailure(const qtx::MeasureFormResult &result, bool channelY)
{
    // The texts are held as std::string so that the comparison below is by content. A limit order
    // failure concerns two members and is put down to the lower one.
    const std::pair<std::string, const char *> named[] = {
        {qtx::ViolationText(qtx::CHECK_NUM_MEASUREMENTS), "count"},
        {qtx::ViolationText(qtx::CHECK_AVERAGE), "average"},
        {qtx::STATUS_AVERAGE_ABOVE_NUMBER, "average"},
        {qtx::ViolationText(qtx::CHECK_STARTUP_TIME), "startup"},
        {qtx::ViolationText(qtx::CHECK_MEASURE_INTERVAL), "interval"},
        {qtx::ViolationText(qtx::CHECK_INTERRUPT_TIME), "interrupt_time"},
        {qtx::ViolationText(qtx::LowLimitXCheck(channelY)), "x_low"},
        {qtx::ViolationText(qtx::HighLimitXCheck(channelY)), "x_high"},
        {qtx::ViolationText(qtx::CHECK_LOW_LIMIT_Y), "y_low"},
        {qtx::ViolationText(qtx::CHECK_HIGH_LIMIT_Y), "y_high"},
        {qtx::LIMIT_ORDER_X, "x_low"},
        {qtx::LIMIT_ORDER_Y, "y_low"},
    };
    for (const auto &[text, name] : named)
        if (result.failure == text)
            return Named(name, text);
    return result.failure;
}

} // namespace qtxcapi
