// The one adapter from the engine's events to the run store, for every front end (the window,
// the logger, the C library): the run row at Start, each reading as it arrives, the end however
// the run ended. It owns the store's writer. Its calls come on the engine's thread and only queue
// work, so a slow or failed store never holds up or stops a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Engine.h"
#include "StoreWriter.h"

namespace qtx {

// The results file's fields as the front end's pages show them at Start (now and csvResults
// unused); the window and the logger both build them with BuildResultsFileData.
using RunStartFields = std::function<ResultsFileData()>;

class RunRecorder : public EngineListener {
public:
    // Records into the store at `storePath`. With `startFields` the run row is written at
    // OnRunStarted; without, the front end calls BeginRun itself right after Start (the logger,
    // whose sinks get the fields then). The front end adds it to the engine's listeners.
    RunRecorder(const Engine &engine, EngineClock &clock, const std::string &storePath, store::FrontEnd frontEnd,
                RunStartFields startFields = nullptr);
    // A run still open ends as stopped.
    ~RunRecorder() override;
    RunRecorder(const RunRecorder &) = delete;
    RunRecorder &operator=(const RunRecorder &) = delete;

    // The writer, for its failures, flushes and the front end's own jobs on its thread.
    store::StoreWriter &Writer() { return m_writer; }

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
    store::StoreWriter m_writer;
    store::FrontEnd m_frontEnd;
    RunStartFields m_startFields;
    bool m_open = false;
    std::string m_uid;
};

} // namespace qtx
