// The engine's state in parts, one purpose each, so that no field serves two kinds of run: the
// link, the setup transfer, the run sequencer (with a normal series and an interrupt watch each
// in its own part) and the collected results. Engine (Engine.h) holds one of each and keeps the
// rules that join them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "HidLibrary.h"
#include "MeasureCycle.h"
#include "Protocol.h"
#include "Reading.h"
#include "Transfer.h"

namespace qtx {

constexpr int64_t NOTHING_DUE_MS = INT64_MAX;

// The link: the board library's functions and what the last search found.
struct EngineLink {
    hid::HidFunctions hid;
    bool connected = false;
    // The absence was reported; not again until something changes.
    bool absentShown = false;
    ReportLengths lengths;
};

// The setup transfer: what the last transfer stored, and the answered command in progress.
struct SetupTransfer {
    enum class Stage { None, Capacitance, Calibration };

    SetupState state;
    Stage stage = Stage::None;
    SetupRequest request;
    hid::Transaction transfer;
    int64_t due = NOTHING_DUE_MS;
    uint8_t out[REPORT_SIZE] = {};
    uint8_t in[REPORT_SIZE] = {};

    bool Busy() const { return stage != Stage::None; }
    // The OUT report of a setup command from what `state` holds.
    void Build(uint16_t command);
};

// A normal series: its parameters, the averaging of the group in progress and the cycle in
// progress. An interrupt watch leaves it as the last series left it.
struct NormalSeries {
    int32_t target = 0;
    int32_t average = 1;
    int32_t interval = 0;
    // The index within the averaging group and its raw sums.
    int32_t averageIndex = 1;
    uint32_t sumX = 0;
    uint32_t sumY = 0;
    std::optional<NormalCycle> cycle;
};

// An interrupt watch: its limits and the read in progress.
struct InterruptWatch {
    InterruptRun limits;
    std::optional<InterruptRead> read;
};

// The run sequencer: what both kinds of run share (where the run stands, the exchange in
// progress), and the state of each kind in its own part.
struct RunSequencer {
    enum class Phase { Idle, Startup, CycleStart, IntervalWait, Exchange, InterruptWait };

    MeasureSettings settings;
    bool measuring = false;
    bool stopRequested = false;
    bool interruptMode = false;
    bool twoChannels = false;
    uint16_t command = 0;
    int32_t count = 0;
    int64_t startMs = 0;
    Phase phase = Phase::Idle;
    int64_t due = NOTHING_DUE_MS;
    // The cycle is done: Advance returns, so that the caller's pause comes before the next.
    bool yield = false;
    NormalSeries normal;
    InterruptWatch watch;
    hid::Transaction transfer;
    uint8_t out[REPORT_SIZE] = {};
    uint8_t in[3][REPORT_SIZE] = {};

    bool CycleInProgress() const { return phase == Phase::Exchange; }
    // A cycle of either kind is under way (its reading would count).
    bool HasCycle() const { return normal.cycle || watch.read; }
};

// The collected results: the result lines of the results file since the last ClearResults, and
// the current run's readings (its watch readings capped).
struct CollectedResults {
    // Interrupt-mode readings kept for the current run (results are all kept).
    static constexpr size_t MAX_WATCH_READINGS = 20000;

    std::string csv;
    std::deque<Reading> runReadings;
    size_t watchReadings = 0;
    bool unsaved = false;

    void StartRun();
    // Keeps the reading (last in runReadings) and its result lines.
    void Add(const Reading &reading, const std::string &csvLine);
    void Clear();
};

} // namespace qtx
