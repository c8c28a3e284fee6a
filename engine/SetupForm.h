// The Setup page's texts and flags turned into the request Confirm sends: every check with its
// text, in the order the window has always made them. The window and the headless logger both
// go through here, so a value the one refuses the other refuses with the same words.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "Engine.h"
#include "SetupFile.h"

namespace qtx {

// The adjust-capacitance rows in the order they are checked and shown.
enum AdjustRowIndex { ROW_POS_X = 0, ROW_NEG_X = 1, ROW_POS_Y = 2, ROW_NEG_Y = 3 };

enum class SetupFormOutcome {
    Ready,          // request holds what Confirm sends
    Aborted,        // channel or mode missing: nothing changes on the page
    CapacitanceRange, // an active row failed its check: the gauge stands at 20, nothing sent
};

struct SetupFormResult {
    SetupFormOutcome outcome = SetupFormOutcome::Ready;
    // The message box text of a failure ("Setup aborted\nFailure: ..." or the violation).
    std::string failure;
    SetupRequest request;
    // The quantised pF texts of the rows checked so far (also those before a failing row), which
    // the page writes back into the row's field.
    std::array<std::optional<std::string>, 4> rowTexts;
};

// The Setup page's interlocks: which fields the user can set, given the switches above them. The
// window enables its controls by them; the logger refuses options for fields they close.
struct SetupSwitches {
    bool channelX = true;
    bool channelY = false;
    std::string modeTextX; // the mode choices' selection texts; empty: nothing selected
    std::string modeTextY;
    bool autoCalibration = false;
    bool autoDetermination = false;
};
struct SetupFieldsOpen {
    bool calibX = false; // the calibration constants' fields
    bool calibY = false;
    bool posX = false; // the adjust rows' Active boxes
    bool negX = false;
    bool posY = false;
    bool negY = false;
};
// A channel's fields need the channel; a calibration field needs the board not to determine it;
// a row needs the board not to determine the rows; a negative row needs a mode that is not
// single-ended (a choice that shows nothing counts as differential, as Confirm counts it).
SetupFieldsOpen OpenSetupFields(const SetupSwitches &switches);
SetupSwitches SwitchesOf(const SetupFileData &page);

// The mode choice's index for its selection text: MODE_SINGLE_ENDED, MODE_DIFFERENTIAL, or
// MODE_NONE for an empty (or unknown) text.
int ModeIndex(const std::string &modeText);

// `page` as the Setup page shows it; `channelXChecked` is the Channel X box (the file has none:
// channel X is always active there).
SetupFormResult CheckSetupForm(const SetupFileData &page, bool channelXChecked = true);

// Writes the rewritten row texts of `result` into `page`, as the window rewrites its fields.
void ApplyRowTexts(const SetupFormResult &result, SetupFileData &page);

// The four rows as the page shows them after the board determined the adjust capacitances: a row
// is active with its pF text when its bit 6 is set, else inactive and empty. The Y rows come from
// whatever CPY holds, also with channel Y off.
std::array<AdjustRowText, 4> DeterminedRows(const SetupState &setup);
void ApplyDeterminedRows(const SetupState &setup, SetupFileData &page);

} // namespace qtx
