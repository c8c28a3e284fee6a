/*
 * Turns the texts of the Measure page into either a run ready to start or a failure with its
 * message, and gathers what the results file needs. CheckMeasureForm tests the preconditions, then
 * hands a result seeded with the stored settings to CheckNormal or CheckInterrupt. Each check that
 * passes writes its value into that result, and the first one that fails returns it as it stands,
 * so the order of the checks decides both the message and the settings kept. ApplyLimitTexts then
 * puts the quantised limits back into the page. Nothing here touches the engine; the caller stores
 * the settings and starts the run.
 */
#include "MeasureForm.h"

#include <vector>

#include "Capacitance.h"
#include "MeasureReports.h"
#include "MeasureStatus.h"
#include "NumberParse.h"
#include "ValueChecks.h"

namespace qtx {

namespace {

// Takes the result by value, so the settings filled in so far travel with the failure. The run
// inside may be half filled, so it must not be used unless Starts() is true.
MeasureFormResult Failure(MeasureFormResult result, MeasureFormOutcome outcome, std::string text)
{
    result.outcome = outcome;
    result.failure = std::move(text);
    return result;
}

// Start's checks of a normal series, in its order; the settings keep what passed.
MeasureFormResult CheckNormal(MeasureFormResult result, const MeasurePage &page, bool channelYChecked)
{
    int32_t parsed = 0;
    // Overwrites `parsed` even when the check fails, so each caller copies it only after a true
    // return and before the next call.
    auto checkInt = [&parsed](const std::string &text, const IntCheck &check) {
        parsed = ParseIntText(text);
        return Passes(check, parsed);
    };
    MeasureSettings &settings = result.settings;
    NormalRun &run = result.normal;
    if (!checkInt(page.numMeasurements, CHECK_NUM_MEASUREMENTS))
        return Failure(result, MeasureFormOutcome::StatusFailure, ViolationText(CHECK_NUM_MEASUREMENTS));
    run.number = parsed;
    // The average part is 0 until its own check passes: a number of 10 followed by a bad average
    // leaves 10 here, not the previously stored word.
    settings.measureConfig = MeasureConfigWord(0, run.number);
    if (!checkInt(page.average, CHECK_AVERAGE))
        return Failure(result, MeasureFormOutcome::StatusFailure, ViolationText(CHECK_AVERAGE));
    run.average = parsed;
    // With average 2 and number 10 the word is 2 x 4096 + 10 = 8202. It is stored before the two
    // are compared, so a start refused by that comparison still keeps it.
    settings.measureConfig = MeasureConfigWord(run.average, run.number);
    if (run.number < run.average)
        return Failure(result, MeasureFormOutcome::StatusFailure, STATUS_AVERAGE_ABOVE_NUMBER);
    if (!checkInt(page.startupTime, CHECK_STARTUP_TIME))
        return Failure(result, MeasureFormOutcome::StatusFailure, ViolationText(CHECK_STARTUP_TIME));
    run.startupS = parsed;
    // Until this point measureTiming is still the previously stored word; from here its interval
    // part is 0 until the interval passes. Interval 3 with start-up 5 then gives 3 x 256 + 5 =
    // 773.
    settings.measureTiming = MeasureTimingWord(0, run.startupS);
    if (!checkInt(page.measureInterval, CHECK_MEASURE_INTERVAL))
        return Failure(result, MeasureFormOutcome::StatusFailure, ViolationText(CHECK_MEASURE_INTERVAL));
    run.interval = parsed;
    settings.measureTiming = MeasureTimingWord(run.interval, run.startupS);
    run.channelY = channelYChecked;
    result.outcome = MeasureFormOutcome::Normal;
    return result;
}

// Start's checks of an interrupt watch, in its order, and the limits as raw values.
MeasureFormResult CheckInterrupt(MeasureFormResult result, const MeasurePage &page, bool channelYChecked,
                                 const std::string &modeTextX, const std::string &modeTextY)
{
    InterruptRun &run = result.interrupt;
    const int32_t time = ParseIntText(page.interruptTime);
    if (!Passes(CHECK_INTERRUPT_TIME, time))
        return Failure(result, MeasureFormOutcome::StatusFailure, ViolationText(CHECK_INTERRUPT_TIME));
    run.interruptTime = static_cast<uint16_t>(time);
    // Stored before the limits are looked at, so a bad limit still leaves the new time in the
    // settings.
    result.settings.interruptTime = run.interruptTime;

    run.channelY = channelYChecked;
    const bool channelY = run.channelY;
    struct Limit {
        const std::string &text;
        DoubleCheck check;
        double pf;
    };
    // The order must match LimitIndex and `raws` below, since both index this list. Without
    // channel Y it has two entries only.
    std::vector<Limit> limits = {{page.lowerLimitX, LowLimitXCheck(channelY), 0.0},
                                 {page.upperLimitX, HighLimitXCheck(channelY), 0.0}};
    if (channelY) {
        limits.push_back({page.lowerLimitY, CHECK_LOW_LIMIT_Y, 0.0});
        limits.push_back({page.upperLimitY, CHECK_HIGH_LIMIT_Y, 0.0});
    }
    for (Limit &limit : limits) {
        limit.pf = ParseDoubleText(limit.text);
        if (!Passes(limit.check, limit.pf))
            return Failure(result, MeasureFormOutcome::StatusFailure, ViolationText(limit.check));
    }
    // Compares the parsed pF values, before quantising; equal limits pass. Order is tested only
    // once every limit has passed its own check.
    if (limits[LIMIT_LOW_X].pf > limits[LIMIT_HIGH_X].pf)
        return Failure(result, MeasureFormOutcome::LimitOrder, LIMIT_ORDER_X);
    // The channelY test must come first: without it the Y indexes would run past the end of the
    // two-entry list.
    if (channelY && limits[LIMIT_LOW_Y].pf > limits[LIMIT_HIGH_Y].pf)
        return Failure(result, MeasureFormOutcome::LimitOrder, LIMIT_ORDER_Y);

    // The board compares raw values; the fields show what those are in pF. The modes are the
    // choices' at this moment, not those the setup stored.
    run.xSingleEnded = modeTextX == SINGLE_ENDED_MODE_TEXT;
    run.ySingleEnded = modeTextY == SINGLE_ENDED_MODE_TEXT;
    double *raws[4] = {&run.rawLowX, &run.rawHighX, &run.rawLowY, &run.rawHighY};
    // Without channel Y the loop stops after X, so the raw Y limits stay 0.0 and their limitTexts
    // stay unset.
    for (size_t i = 0; i < limits.size(); ++i) {
        const bool singleEnded = i < 2 ? run.xSingleEnded : run.ySingleEnded;
        const int32_t raw = LimitToRaw(limits[i].pf, singleEnded);
        *raws[i] = raw;
        result.limitTexts[i] = RawLimitText(raw, singleEnded);
    }
    result.outcome = MeasureFormOutcome::Interrupt;
    return result;
}

} // namespace

MeasureFormResult CheckMeasureForm(const MeasurePage &page, bool setupLoaded, bool measuring, bool channelYChecked,
                                   const std::string &modeTextX, const std::string &modeTextY,
                                   const MeasureSettings &stored)
{
    MeasureFormResult result;
    result.settings = stored;
    // Tested before `measuring`, so this message wins when both apply; either way the stored
    // settings come back unchanged.
    if (!setupLoaded)
        return Failure(result, MeasureFormOutcome::StatusFailure, STATUS_NO_SETUP);
    if (measuring)
        return Failure(result, MeasureFormOutcome::StatusFailure, STATUS_STILL_RUNNING);
    if (!page.interruptMode)
        return CheckNormal(result, page, channelYChecked);
    return CheckInterrupt(result, page, channelYChecked, modeTextX, modeTextY);
}

void ApplyLimitTexts(const MeasureFormResult &result, MeasurePage &page)
{
    std::string *fields[4] = {&page.lowerLimitX, &page.upperLimitX, &page.lowerLimitY, &page.upperLimitY};
    // An unset text leaves its field as the user typed it, as for Y when only X is watched, or for
    // all four after a failure.
    for (size_t i = 0; i < 4; ++i)
        if (result.limitTexts[i])
            *fields[i] = *result.limitTexts[i];
}

ResultsFileData BuildResultsFileData(const SetupFileData &setupPage, const MeasurePage &measurePage,
                                     const SetupState &setup, const MeasureSettings &settings, const std::tm &now)
{
    ResultsFileData data;
    data.now = now;
    // The channel, the automatic flags and the calibration constants come from the stored setup,
    // while the mode and capacitance texts below come from the page, so page edits made since the
    // last Confirm show only in the latter.
    data.channelYActive = setup.channelYActive;
    data.autoCalibration = setup.autoCalibration;
    data.autoCapacitance = setup.autoCapacitance;
    data.calibConstX = setup.calibConstX;
    data.calibConstY = setup.calibConstY;
    data.modeTextX = setupPage.modeTextX;
    data.modeTextY = setupPage.modeTextY;
    data.posCapXActive = setupPage.posCapX.active;
    data.posCapXText = setupPage.posCapX.text;
    data.negCapXActive = setupPage.negCapX.active;
    data.negCapXText = setupPage.negCapX.text;
    data.posCapYActive = setupPage.posCapY.active;
    data.posCapYText = setupPage.posCapY.text;
    data.negCapYActive = setupPage.negCapY.active;
    data.negCapYText = setupPage.negCapY.text;
    data.interruptModeChecked = measurePage.interruptMode;
    data.lowerLimitXText = measurePage.lowerLimitX;
    data.upperLimitXText = measurePage.upperLimitX;
    data.lowerLimitYText = measurePage.lowerLimitY;
    data.upperLimitYText = measurePage.upperLimitY;
    data.measureConfig = settings.measureConfig;
    data.measureTiming = settings.measureTiming;
    data.interruptTime = settings.interruptTime;
    return data;
}

} // namespace qtx
