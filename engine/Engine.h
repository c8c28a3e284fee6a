// The run engine: the link to the board, the setup that Confirm stores, normal series and
// interrupt watches, and the collected results, each kept in its own part (EngineParts.h). It
// never waits by blocking for long: every wait is a due time, and Advance() performs whatever is
// due. Front ends (the window, the headless logger) turn user input into calls and listen to its
// events.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "EngineClock.h"
#include "HidLibrary.h"
#include "MeasureCycle.h"
#include "Protocol.h"
#include "Reading.h"
#include "ValueChecks.h"
#include "RunEnd.h"
#include "SetupReports.h"
#include "Sleeper.h"
#include "Transfer.h"

namespace qtx {

// Channel modes as the mode choices number them; MODE_NONE when a choice shows nothing.
constexpr int MODE_SINGLE_ENDED = 0;
constexpr int MODE_DIFFERENTIAL = 1;
constexpr int MODE_NONE = -1;

// What the last setup transfer stored (connect and Clear put in their defaults).
struct SetupState {
    bool channelXActive = false;
    bool channelYActive = false;
    int channelXMode = MODE_SINGLE_ENDED;
    int channelYMode = MODE_SINGLE_ENDED;
    bool autoCalibration = false;
    bool autoCapacitance = false;
    uint16_t calibConstX = CALIB_CONST_DEFAULT;
    uint16_t calibConstY = CALIB_CONST_DEFAULT;
    uint16_t registerCpx = 0;
    uint16_t registerCpy = 0;
    uint16_t setupCommand = 0;
    uint32_t channelModeBits = 0;
    bool loaded = false;
};

// A setup as the front end checked it. The adjust capacitances are sent first (determined by the
// board, or the given register words), then the calibration constants (determined by the board,
// or the given ones). A calibration value that failed its check stops the setup after the
// capacitances were sent, as the window has always done; the constants that passed before it are
// stored.
struct SetupRequest {
    bool channelY = false;
    int modeX = MODE_SINGLE_ENDED;
    int modeY = MODE_NONE;
    bool autoCapacitance = false;
    uint16_t registerCpx = 0;
    uint16_t registerCpy = 0;
    bool autoCalibration = false;
    std::optional<uint16_t> calibConstX;
    std::optional<uint16_t> calibConstY;
    std::string calibrationViolation;
};

enum class SetupEnd {
    Loaded,
    CapacitanceReadFailed,  // determination: no answer
    CapacitanceWriteFailed, // given capacitances: not sent
    CalibrationViolation,   // a calibration value failed its check: nothing more sent
    CalibrationReadFailed,
    CalibrationWriteFailed,
};
// The message of a failed setup ("Failure during USB read operation (Calibration)", ...); the
// violation text for CalibrationViolation; empty for Loaded.
std::string SetupEndText(SetupEnd end, const SetupRequest &request);

// Measure settings as the last Start stored them, also a Start that stopped at a failed check.
struct MeasureSettings {
    uint16_t measureConfig = 0; // Average x 4096 + Number of Measurements
    uint16_t measureTiming = 0; // Measure Interval x 256 + StartUp Time
    uint16_t interruptTime = 0; // ms
};

struct NormalRun {
    bool channelY = false;
    int32_t number = 1;
    int32_t average = 1;
    int32_t startupS = 0;
    int32_t interval = 0;
};

// Limits as the raw values the board compares with.
struct InterruptRun {
    bool channelY = false;
    uint16_t interruptTime = INTERRUPT_TIME_DEFAULT_MS;
    double rawLowX = 0.0;
    double rawHighX = 0.0;
    double rawLowY = 0.0;
    double rawHighY = 0.0;
    // The modes the limits were quantised in (the mode choices at Start), to show them in pF.
    bool xSingleEnded = true;
    bool ySingleEnded = true;
};

enum class LinkChange {
    Unchanged, // still connected, or still absent and already shown so
    Found,     // the board was found and opened; the setup is back at its connect defaults
    Absent,    // no board: shown once per loss, not again while nothing changes
};

struct ReportLengths {
    int input = 0;
    int output = 0;
    int feature = 0;
};

} // namespace qtx

// The parts need the types above.
#include "EngineParts.h"

namespace qtx {

// Events, called from inside the engine's calls (Confirm, Advance, Stop, ClearResults).
class EngineListener {
public:
    virtual ~EngineListener() = default;
    // The adjust capacitances are in place; Setup() holds the register words.
    virtual void OnCapacitanceStage() {}
    virtual void OnSetupEnded(SetupEnd) {}
    virtual void OnRunStarted() {}
    // logText is what the results log gets, resultLine what the results file gets (both empty
    // for a Watch reading, which is no result). By default it passes the reading on to the
    // shorter form, for listeners that need no result line.
    virtual void OnReading(const Reading &reading, const std::string &logText, const std::string & /*resultLine*/)
    {
        OnReading(reading, logText);
    }
    virtual void OnReading(const Reading &, const std::string & /*logText*/) {}
    // Every end of a run, whatever ended it: also a Stop or a stop request (RunEnd::Stopped).
    virtual void OnRunEnded(RunEnd) {}
    virtual void OnBoardLost() {}
    virtual void OnResultsCleared() {}
};

class Engine {
public:
    static constexpr int64_t NOTHING_DUE = NOTHING_DUE_MS;
    // The front ends' pause between two calls of Advance (the window's one-shot timer, the
    // logger's loop): the board sees the same pacing from both.
    static constexpr int TICK_MS = 10;
    // Waits up to this long are slept through inside Advance (the pause before each measurement
    // read); longer ones return to the caller.
    static constexpr int64_t SHORT_WAIT_MS = 20;
    // Advance returns once it has worked this long, leaving what is due for its next call, so
    // that a board that stops answering never holds the caller for long.
    static constexpr int64_t STEP_BUDGET_MS = 75;
    static constexpr size_t MAX_WATCH_READINGS = CollectedResults::MAX_WATCH_READINGS;

    Engine(const hid::HidFunctions &functions, EngineClock &clock, hid::Sleeper &sleeper);
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void AddListener(EngineListener *listener);
    void RemoveListener(EngineListener *listener);

    // Link. While no board is known each check searches once (and closes after a failed search).
    LinkChange CheckConnection();
    bool Connected() const { return m_link.connected; }
    const ReportLengths &Lengths() const { return m_link.lengths; }
    // Closes the board if it is open (at the end of the program).
    void CloseDevice();
    // Plug notifications for a front end's window, through the board library: on Windows the
    // window (its HWND) is sent WM_DEVICECHANGE, and IsBoardNotification says whether a message's
    // data (its lParam) names the board, so that the link is checked at once. The Linux
    // libraries send none.
    bool WatchDevices(void *window);
    void UnwatchDevices(void *window);
    bool IsBoardNotification(unsigned long value);

    // Setup.
    const SetupState &Setup() const { return m_setup.state; }
    void ClearSetup();
    // Starts the transfer; what is due at once is done before it returns. False while a setup is
    // still going on.
    bool Confirm(const SetupRequest &request);
    bool SetupBusy() const { return m_setup.Busy(); }

    // Runs. The Start* calls send nothing; the first exchange is due after the start-up time.
    const MeasureSettings &Settings() const { return m_run.settings; }
    void StoreSettings(const MeasureSettings &settings) { m_run.settings = settings; }
    void StartNormal(const NormalRun &run);
    void StartInterrupt(const InterruptRun &run);
    // Ends the run at the next point between two exchanges: at once while no cycle is in
    // progress, else as soon as the cycle in progress is done (its reading counts), so that no
    // answer is left on the board for the next run. Nothing more is sent for the run after that.
    // Counts and results stay. The end is reported as RunEnd::Stopped when it comes.
    void RequestStop();
    bool StopRequested() const { return m_run.measuring && m_run.stopRequested; }
    // Ends the run at once, also in the middle of an exchange: only for a board that is closed
    // right after (the program ends). Reported as RunEnd::Stopped while a run was going on.
    void Stop();
    bool Measuring() const { return m_run.measuring; }
    bool InterruptMode() const { return m_run.interruptMode; }
    int32_t MeasureCount() const { return m_run.count; }
    int32_t MeasureTarget() const { return m_run.normal.target; }
    uint16_t MeasureCommand() const { return m_run.command; }
    // An exchange of a cycle has begun and is not finished (Advance returned inside it).
    bool CycleInProgress() const { return m_run.CycleInProgress(); }
    // The run's current OUT report (the measure number is written before each normal cycle).

    // Results since the last ClearResults: the result lines of the results file, and the
    // readings of the current run.
    const std::string &CsvResults() const { return m_results.csv; }
    const std::deque<Reading> &RunReadings() const { return m_results.runReadings; }
    void ClearResults();
    bool HasUnsavedResults() const { return m_results.unsaved; }
    void MarkSaved() { m_results.unsaved = false; }

    // Performs whatever is due at `nowMs` (on the engine's clock) and returns when the next step
    // is due, or NOTHING_DUE.
    int64_t Advance(int64_t nowMs);
    int64_t NextDue() const;

    // The last interrupt-mode start: its time and raw limits.
    const InterruptRun &InterruptLimits() const { return m_run.watch.limits; }

private:
    // Tests seed earlier results through it.
    friend class EngineTestAccess;

    template <typename Event> void Emit(Event event);

    void Step(int64_t now);
    // The due time after a transaction's wait; a short one is slept at once.
    int64_t ShortPause(int64_t now, unsigned int waitMs);
    // Setup.
    void ApplySetupDefaults();
    // A command without an answer, sent at once.
    bool SendSetup(uint16_t command);
    // A command the board answers: its transaction runs on due times.
    void BeginAnsweredSetup(SetupTransfer::Stage stage, uint16_t command, unsigned int delayBeforeWrite,
                            unsigned int delayBeforeRead, int64_t now);
    void BeginCalibration(int64_t now);
    void SetupStep(int64_t now);
    void EndSetup(SetupEnd end);
    // Runs.
    void RunStep(int64_t now);
    void BeginExchange(int64_t now);
    void StartTransfer(uint8_t *in, int64_t now);
    void TransferDone(bool ok, int64_t now);
    void EvaluateNormal(int64_t now);
    void EvaluateInterrupt(int64_t now);
    Reading MakeReading(int64_t now, uint16_t rawX, uint16_t rawY) const;
    void AddReading(Reading reading, const std::string &logText, const std::string &csvLine);
    void EndRun(RunEnd end);
    // Back to idle, nothing reported.
    void ResetRun();
    void MarkLost();

    EngineClock &m_clock;
    hid::Sleeper &m_sleeper;
    std::vector<EngineListener *> m_listeners;

    EngineLink m_link;
    SetupTransfer m_setup;
    RunSequencer m_run;
    CollectedResults m_results;
};

} // namespace qtx
