// What the simulated board does: its signals, noise, plug timeline and faults.
// Written as "key value" lines (see README.md beside this file).
#pragma once

#include "Trace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qtxsim {

struct Step {
    double time = 0.0;  // seconds on the board's clock
    double delta = 0.0; // pF added from then on
};

// True capacitance of one channel in pF, before the adjust capacitances take their share.
struct Signal {
    double base = 0.0;
    double drift = 0.0; // pF per second
    std::vector<Step> steps;

    double At(double time) const;
};

// In raw counts. An outlier adds +size or -size to one reading.
struct Noise {
    double sigma = 0.0;
    double outlierProbability = 0.0;
    double outlierSize = 0.0;
};

struct PlugEvent {
    double time = 0.0;
    bool plugged = true;
};

// Counts apply from the start; DISAGREE_ALWAYS keeps the readings disagreeing for good.
// A disagreement must exceed the 9 counts the program tolerates; at most half the range keeps
// a pushed reading inside 0..4095.
struct Faults {
    static constexpr int DISAGREE_ALWAYS = -1;
    static constexpr double DEFAULT_DISAGREE_SIZE = 40.0;
    static constexpr double MIN_DISAGREE_SIZE = 10.0;
    static constexpr double MAX_DISAGREE_SIZE = 2048.0;

    int failWrites = 0;
    int failReads = 0;
    bool noAnswer = false;
    std::vector<uint16_t> noAnswerCodes; // empty with noAnswer: no command is answered
    int disagree = 0;
    double disagreeSize = DEFAULT_DISAGREE_SIZE;
};

struct Scenario {
    static constexpr uint64_t DEFAULT_SEED = 4720;

    uint64_t seed = DEFAULT_SEED;
    Signal x;
    Signal y;
    Noise noise;
    bool pluggedAtStart = true;
    std::vector<PlugEvent> plugEvents; // sorted by time, file order kept for equal times
    Faults faults;
    // "replay FILE": the board answers from this recording (see Replay.h); empty path: it does not.
    std::string replayPath;
    std::vector<atusbhid::TraceCall> replay;
};

// The board the library shows when no scenario is given: plugged in, small noise, slow drift,
// a rare outlier.
Scenario DemoScenario();

// Parses scenario text over the demo board's values. On failure `error` reads
// "line N: what is wrong" and `out` is left unchanged.
bool ParseScenario(const std::string &text, Scenario &out, std::string &error);

// As ParseScenario; `error` names the file: "path:N: what is wrong" or "path: cannot be read".
// A relative replay file is found beside the scenario file; in ParseScenario, from the working
// directory. A broken replay file fails the scenario, naming both files and lines.
bool LoadScenarioFile(const std::string &path, Scenario &out, std::string &error);

} // namespace qtxsim
