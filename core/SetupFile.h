// The setup file: the Setup page's fields in TOML, written by "Save Setup…", read by "Load
// Setup…" and by the headless logger's --setup. Loading fills the fields as the user would have
// typed them; the checks of Confirm apply afterwards, so the file holds texts as the page does.
//
//     # QTX4720 setup
//     auto_calibration = false        # Automatic Calibration
//     auto_determination = false      # Automatic Determination of the adjust capacitances
//
//     [channel_x]                     # always active
//     mode = "single-ended"           # or "differential"
//     calibration = "0x0800"          # as typed: decimal, 0x... hex (an integer is taken too)
//     positive_active = true          # the row's "Active" box
//     positive_pf = 0.9               # the row's text: a number, or a string kept as it is
//     negative_active = false
//
//     [channel_y]
//     active = true
//     mode = "differential"           # absent: no mode chosen
//     calibration = "0x0800"
//     positive_active = false
//     negative_active = false
//
// Every key is optional; an absent one keeps the value "Clear" gives (channel X single-ended,
// channel Y off with no mode, calibration "0x0800", nothing automatic, rows off and empty).
// Unknown keys or tables, a value of the wrong type and an unknown mode are errors naming the
// line. A number keeps the text it was written with ("0.900", calibration = 0x0800) when the
// page reads that text alike, else it becomes its shortest plain text (1e-1 gives "0.1").
#pragma once

#include <string>

#include "AtomicFile.h"
#include "SetupDefaults.h"

namespace qtx {

struct AdjustRowText {
    bool active = false;
    std::string text; // the row's pF text field

    bool operator==(const AdjustRowText &other) const { return active == other.active && text == other.text; }
};

// The Setup page's fields as it shows them.
struct SetupFileData {
    std::string modeTextX = SINGLE_ENDED_MODE_TEXT; // selected entry; empty: nothing selected
    bool channelYActive = false;
    std::string modeTextY;
    bool autoCalibration = false;
    std::string calibConstXText = CalibConstDefaultText();
    std::string calibConstYText = CalibConstDefaultText();
    bool autoDetermination = false;
    AdjustRowText posCapX;
    AdjustRowText negCapX;
    AdjustRowText posCapY;
    AdjustRowText negCapY;

    bool operator==(const SetupFileData &other) const;
};

struct SetupFileResult {
    bool ok = false;
    SetupFileData data;
    std::string error; // "NAME:LINE: what is wrong", or the reason a file could not be read
    int line = 0;      // 0 when no line is to blame
};

// `sourceName` names the text in error messages (the file's path).
SetupFileResult ParseSetupText(const std::string &text, const std::string &sourceName);
SetupFileResult ReadSetupFile(const std::string &path);

// The file's text; a mode text other than "Single-ended" is written as differential, as the
// conversions count it.
std::string SetupFileText(const SetupFileData &data);
FileResult WriteSetupFile(const std::string &path, const SetupFileData &data);

} // namespace qtx
