// The engine listener that records runs into a StoreWriter: the run row at Start, each reading as
// it arrives, the end when the run ends. Its calls come on the engine's thread and only queue
// work, so a slow or failed store never holds up or stops a run.
#pragma once

#include <functional>
#include <string>

#include "Engine.h"
#include "StoreWriter.h"

namespace qtx::store {

// The results file's fields as the front end's pages show them at Start (now and csvResults
// unused); the window and the logger both build them with BuildResultsFileData.
using StartFields = std::function<ResultsFileData()>;

class RunRecorder : public EngineListener {
public:
    // With `startFields` the run row is written at OnRunStarted; without, the front end calls
    // BeginRun itself right after Start (the logger, whose sinks get the fields then).
    RunRecorder(const Engine &engine, EngineClock &clock, StoreWriter &writer, FrontEnd frontEnd,
                StartFields startFields = nullptr);
    // A run still open ends as stopped (the program closes while measuring).
    ~RunRecorder() override;

    // The run row for the run the engine has just started.
    void BeginRun(const ResultsFileData &fields);

    bool Recording() const { return m_open; }
    // The run in progress (or the last one): its uid at once, its id once the store has the row.
    const std::string &CurrentRunUid() const { return m_uid; }
    int64_t CurrentRunId() const { return m_writer.CurrentRunId(); }

    void OnRunStarted() override;
    void OnReading(const Reading &reading, const std::string &logText) override;
    void OnRunEnded(RunEnd end) override;

private:
    void End(RunEnd end);

    const Engine &m_engine;
    EngineClock &m_clock;
    StoreWriter &m_writer;
    FrontEnd m_frontEnd;
    StartFields m_startFields;
    bool m_open = false;
    std::string m_uid;
};

// 32 hex digits from the system's random source.
std::string NewRunUid();
// This process as the runs table's writer_host, writer_pid and writer_started name it.
struct ProcessIdentity {
    std::string host;
    int64_t pid = 0;
    int64_t started = 0;
};
ProcessIdentity ThisProcess();
// Whether the process a run row names is still running (on another host: assumed so).
bool WriterAlive(const StoredRun &run);

} // namespace qtx::store
