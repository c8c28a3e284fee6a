// The semicolon-separated results file, byte for byte (CR LF line ends, ASCII).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "Reading.h"
#include "SetupDefaults.h"

namespace qtx {

// What the file needs, as the frame holds it at the moment of saving. The adjust capacitances
// and the interrupt limits are carried as the texts of their fields and read here with
// ParseDoubleText (a text without a number gives 0.000).
struct ResultsFileData {
    std::tm now{}; // local date and time of the writing

    // Stored by the last setup transfer.
    bool channelYActive = false;
    bool autoCalibration = false;
    bool autoCapacitance = false;
    uint16_t calibConstX = CALIB_CONST_DEFAULT;
    uint16_t calibConstY = CALIB_CONST_DEFAULT;

    // Current selection texts of the mode choices; empty when nothing is selected.
    std::string modeTextX;
    std::string modeTextY;

    // Current "Active" boxes and texts of the four adjust capacitances.
    bool posCapXActive = false;
    std::string posCapXText;
    bool negCapXActive = false;
    std::string negCapXText;
    bool posCapYActive = false;
    std::string posCapYText;
    bool negCapYActive = false;
    std::string negCapYText;

    // Current Interrupt Mode box and limit texts.
    bool interruptModeChecked = false;
    std::string lowerLimitXText;
    std::string upperLimitXText;
    std::string lowerLimitYText;
    std::string upperLimitYText;

    // Stored by the last Start (0 before any).
    uint16_t measureConfig = 0;
    uint16_t measureTiming = 0;
    uint16_t interruptTime = 0;

    // Result lines collected since the last Reset or disconnection, each ending in "\r\n".
    std::string csvResults;
};

std::string BuildResultsFile(const ResultsFileData &data);

// The file in three pieces, so a caller holding many results writes them without copying:
// BuildResultsFileHead (everything up to the results head line, csvResults unused), the
// collected result lines as they are, then RESULTS_FILE_TAIL.
std::string BuildResultsFileHead(const ResultsFileData &data);
inline const std::string RESULTS_FILE_TAIL = "\r\n";

// The lines a parser knows the file by: its first line starts with the magic, the results follow
// the head line, a normal series' head tells its interval.
inline constexpr const char *RESULTS_FILE_MAGIC = "QTX4720 v";
inline constexpr const char *RESULTS_FILE_FIRST_LINE = "QTX4720 v1.0";
inline constexpr const char *RESULTS_HEAD_LINE =
    "MEASUREMENT RESULTS; ChannelX [hex]; ChannelX [pF]; ChannelY [hex]; ChannelY [pF];";
inline constexpr const char *MEASURE_INTERVAL_LABEL = "Measure Interval[s];";

// The result lines of a reading ("\r\n" each) as the engine collects them; empty for a reading
// that is no result.
std::string ResultLine(const Reading &reading);

// The local date and time of the writing for a run started at `utcMs` (ms since 1970 UTC).
std::tm LocalTimeOfMs(int64_t utcMs);

// "QTX4720_SensData_%Y%m%d_%H%M.csv"
std::string DefaultResultsFileName(const std::tm &now);

} // namespace qtx
