// The run loop: the engine advanced as the window's ticks would advance it, stops between two
// exchanges, the progress line on standard error, and the sinks fed from the engine's events.
// See CliParts.h for the other parts.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CliParts.h"
#include "Engine.h"
#include "Output.h"
#include "SetupFile.h"
#include "TidyFormats.h"

namespace qtxcli {

// "12/100 readings, elapsed 00:00:03, left 00:01:10" or "watching: 40 readings, elapsed ...",
// rewritten in place at most every PROGRESS_EVERY_MS.
class ProgressLine {
public:
    ProgressLine(const qtx::Engine &engine, std::ostream &err) : m_engine(engine), m_err(err) {}
    void Start(bool show, bool watch, int64_t nowMs, int64_t perReadingMs, int64_t startupMs);
    void Show(int64_t nowMs, bool force, int64_t watchReadings);
    // Clears the line, so that the next text starts at the line's beginning.
    void End();

private:
    const qtx::Engine &m_engine;
    std::ostream &m_err;
    bool m_show = false;
    bool m_shown = false;
    bool m_watch = false;
    int64_t m_perReadingMs = 0;
    int64_t m_startupMs = 0;
    int64_t m_started = 0;
    int64_t m_last = 0;
};

class Session : public qtx::EngineListener {
public:
    // `results` is the results output (null for the setup command); `sides` the sinks beside it.
    Session(qtx::Engine &engine, const CommandContext &ctx, RunSink *results, std::vector<RunSink *> sides);
    ~Session() override;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // A signal came, the results output failed or its reader went away.
    bool StopRequested() const;
    // The signal that came (SIGINT, SIGTERM), or 0.
    int Signal() const;

    // Sends the setup as Confirm does and waits for its end; the determined adjust capacitances
    // are written into `page` as the window shows them. Nothing while a stop came first.
    std::optional<qtx::SetupEnd> SendSetup(const qtx::SetupRequest &request, qtx::SetupFileData &page);

    // The run after its Start: the head to the sinks, the engine driven until the run ends or a
    // stop comes (then stopped between exchanges, as Stop does), the progress line cleared.
    void Run(const RunHead &head, bool showProgress, int64_t perReadingMs, int64_t startupMs);
    // The tail to every sink; the results output commits what it holds.
    void Finish(const RunTail &tail);
    // The setup failed or was stopped: the sinks leave nothing behind.
    void Abandon();

    const qtx::RunSummary &Summary() const { return m_summary; }
    std::optional<qtx::RunEnd> Ended() const { return m_end; }

    // EngineListener
    void OnCapacitanceStage() override;
    void OnSetupEnded(qtx::SetupEnd end) override { m_setupEnd = end; }
    void OnRunEnded(qtx::RunEnd end) override { m_end = end; }
    void OnReading(const qtx::Reading &reading, const std::string &logText, const std::string &resultLine) override;

private:
    // Advances the engine while `busy` holds and no stop is asked, waiting as the window's ticks
    // would: TICK_MS between cycles, the due time otherwise.
    void Drive(const std::function<bool()> &busy);
    // The results output failed or its reader went away.
    bool ResultsStopped() const;
    void WaitUntil(int64_t due);
    void ForEachSink(const std::function<void(RunSink &)> &call, bool sidesOnly = false);
    // The readings no sink beside it holds back any more, to the results output; never waits.
    void ShowSettled();
    // A side sink's failure, once.
    void TellFailures();

    qtx::Engine &m_engine;
    const CommandContext &m_ctx;
    RunSink *m_results;
    std::vector<RunSink *> m_sides;
    std::vector<RunSink *> m_told;
    std::vector<qtx::EngineListener *> m_listeners;
    ProgressLine m_progress;
    qtx::RunSummary m_summary;
    // Readings the results output has not been given yet, oldest first, with their result lines.
    std::deque<std::pair<qtx::Reading, std::string>> m_held;
    int64_t m_watchReadings = 0;
    std::optional<qtx::RunEnd> m_end;
    std::optional<qtx::SetupEnd> m_setupEnd;
    qtx::SetupFileData *m_page = nullptr;
    bool m_determined = false;
};

} // namespace qtxcli
