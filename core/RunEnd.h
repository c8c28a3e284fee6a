// How a run ended, as the engine reports it and the run store keeps it, with the store's words
// for it (the runs table's end_reason).
#pragma once

#include <optional>
#include <string>

namespace qtx {

enum class RunEnd {
    Complete,    // the series has all its readings
    Detection,   // a reading left its window
    BoardLost,   // the board stopped answering
    NoAgreement, // no three agreeing readings within the attempts a cycle may take
    Stopped,     // a user's Stop or a stop request, also the program closing while measuring
};

// "complete", "stopped", "detection", "board-lost", "no-agreement".
const char *RunEndText(RunEnd end);
std::optional<RunEnd> ParseRunEnd(const std::string &text);

} // namespace qtx
