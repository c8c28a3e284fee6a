// A run as the store keeps it: what the list shows, and everything the results file of the run
// needs besides its result lines (which are rebuilt from the readings).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Reading.h"
#include "ResultsFile.h"
#include "RunEnd.h"

namespace qtx::store {

enum class FrontEnd { Window, Cli };
const char *FrontEndText(FrontEnd frontEnd); // "window", "cli"

// The runs table's mode in the store's words, as the list and the exports show it.
const char *ModeText(bool interruptMode); // "interrupt", "normal"
bool IsInterruptModeText(const std::string &text);
// The readings table's hit of a detection; nullptr for none.
const char *HitText(InterruptHit hit); // "x", "y", "xy"
InterruptHit HitFromText(const std::string &text);

struct StoredRun {
    int64_t id = 0;     // 0 until the store has the row
    std::string uid;    // random, known at Start already
    int64_t startedUtcMs = 0;
    std::optional<int64_t> endedUtcMs;
    std::optional<std::string> endReason; // RunEndText, or none while running and after a crash
    std::string frontEnd;                 // FrontEndText
    std::string programVersion;
    bool interruptMode = false;           // the mode column, as ModeText words it
    bool channelY = false;
    int64_t readings = 0;
    int64_t results = 0;
    // The results file's fields as they were at Start (now and csvResults unused).
    ResultsFileData file;
    std::string writerHost;
    int64_t writerPid = 0;
    int64_t writerStarted = 0; // the writing process's start time, in clock ticks since boot
    bool interruptionNoticed = false;
};

// A reading of a stored run, in the order it arrived (seq from 1).
struct StoredReading {
    int64_t seq = 0;
    Reading reading;
};

} // namespace qtx::store
