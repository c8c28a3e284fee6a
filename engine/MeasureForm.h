// The Measure page's texts turned into a run, as Start does: the preconditions, every check with
// its text in Start's order, and the settings stored so far (the results file shows them even
// when a later check stopped the start). The window and the headless logger both go through
// here.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "Engine.h"
#include "ResultsFile.h"
#include "SetupFile.h"

namespace qtx {

// The Measure page's fields as it shows them (the defaults are Reset's).
struct MeasurePage {
    std::string numMeasurements = "1";
    std::string startupTime = "0";
    std::string measureInterval = "0";
    std::string average = "1";
    bool interruptMode = false;
    std::string interruptTime;
    std::string lowerLimitX;
    std::string upperLimitX;
    std::string lowerLimitY;
    std::string upperLimitY;
};

enum class MeasureFormOutcome {
    Normal,        // start `normal`
    Interrupt,     // start `interrupt`
    StatusFailure, // `failure` goes to the status line
    LimitOrder,    // `failure` goes to a message box captioned MESSAGE_CAPTION
};

// The limit fields in Start's order.
enum LimitIndex { LIMIT_LOW_X = 0, LIMIT_HIGH_X = 1, LIMIT_LOW_Y = 2, LIMIT_HIGH_Y = 3 };

struct MeasureFormResult {
    MeasureFormOutcome outcome = MeasureFormOutcome::StatusFailure;
    std::string failure;
    // What the engine stores whatever the outcome.
    MeasureSettings settings;
    NormalRun normal;
    InterruptRun interrupt;
    // The quantised texts the limit fields show after an interrupt-mode start.
    std::array<std::optional<std::string>, 4> limitTexts;

    bool Starts() const { return outcome == MeasureFormOutcome::Normal || outcome == MeasureFormOutcome::Interrupt; }
};

// `channelYChecked` and the mode texts are the Setup page's at the moment of Start; `stored` the
// settings the engine holds before it.
MeasureFormResult CheckMeasureForm(const MeasurePage &page, bool setupLoaded, bool measuring, bool channelYChecked,
                                   const std::string &modeTextX, const std::string &modeTextY,
                                   const MeasureSettings &stored);

// Writes the rewritten limit texts of `result` into `page`.
void ApplyLimitTexts(const MeasureFormResult &result, MeasurePage &page);

// What the results file needs, from the pages as they show it and the engine's stored state.
ResultsFileData BuildResultsFileData(const SetupFileData &setupPage, const MeasurePage &measurePage,
                                     const SetupState &setup, const MeasureSettings &settings, const std::tm &now);

} // namespace qtx
