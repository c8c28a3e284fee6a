// The command line: CLI11 set up per option group, parsed into Options, then checked into the
// pages the window would hold. See CliParts.h for the other parts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CliParts.h"
#include "Limits.h"
#include "MeasureForm.h"
#include "SetupFile.h"
#include "SetupForm.h"

namespace qtxcli {

struct Options {
    std::string library;
    std::string device;
    bool version = false;

    std::string command;

    // The setup group (setup, measure, watch).
    std::string setupFile;
    std::string xMode;
    std::string yMode;
    bool autoCalibration = false;
    std::optional<std::string> xCalib;
    std::optional<std::string> yCalib;
    bool autoAdjust = false;
    std::optional<std::string> xPos;
    std::optional<std::string> xNeg;
    std::optional<std::string> yPos;
    std::optional<std::string> yNeg;

    // The run groups (measure; watch with its limits).
    qtx::MeasurePage measure;
    std::optional<std::string> yLow;
    std::optional<std::string> yHigh;

    // The output group (measure, watch).
    std::string outputFile;
    std::string format = "qtx";
    bool quiet = false;

    // The limits group (measure; refused for watch): --limit as typed, and --junit FILE.
    std::vector<std::string> limits;
    std::string junitFile;

    // The publish group (measure, watch): an MQTT broker beside the output.
    std::string publishUrl;
    std::string mqttCaFile;
    std::string mqttPasswordFile;
    double publishTimeoutS = 5;

    // The run store: --store FILE (for every command), --no-store (measure, watch), and the runs
    // command: list [--format text|jsonl], show ID, export ID [--format qtx|csv|jsonl] [-o FILE],
    // delete ID.
    std::string storeFile;
    bool noStore = false;
    std::string runsAction;
    int64_t runId = 0;
    std::string runsFormat;
    std::string runsOutput;
};

// Parses `args` (without the program name) into `o`. Returns an exit code when the program ends
// here (help, version, a parse error, no command), with its text already written.
std::optional<int> ParseOptions(const std::vector<std::string> &args, Options &o, const CommandContext &ctx);

// The options turned into the pages as the window would hold them, checked as Confirm and Start
// check them.
struct CheckedPages {
    qtx::SetupFileData page;
    qtx::SetupFormResult setupForm;
    qtx::MeasurePage measurePage;
    // measure and watch only.
    std::optional<qtx::MeasureFormResult> measureForm;
    // measure only: the --limit values, checked.
    std::vector<Limit> limits;
};

// False with the message to print (one or more lines, without the last line end) when the
// options ask for something the window would refuse.
bool CheckPages(const Options &o, CheckedPages &checked, std::string &message);

} // namespace qtxcli
