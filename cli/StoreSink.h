// The run store as a sink beside the results output (on unless --no-store): the run row at the
// run's head, every reading committed before the results output shows it (the exchange with the
// board never waits for the commit: the results output waits, see Unsettled), the end at the tail.
// A store that cannot be used is told once on standard error; the run goes on, and the exit
// status is 5 only when the store was named with --store. See CliParts.h for the parts.
#pragma once

#include <memory>
#include <string>

#include "Output.h"

namespace qtx {
class RunRecorder;
}

namespace qtxcli {

struct Options;
class StoreSink;

// The store file the options name: --store FILE, else the default under XDG_DATA_HOME.
std::string StorePath(const Options &o);

// Null with --no-store.
std::unique_ptr<StoreSink> MakeStoreSink(const Options &o, const CommandContext &ctx, const qtx::Engine &engine);

class StoreSink : public RunSink {
public:
    // `named`: the file was given with --store, so a failure sets the exit status.
    StoreSink(const std::string &path, bool named, const qtx::Engine &engine, qtx::EngineClock &clock);
    ~StoreSink() override;
    // The run in progress as the store names it (for the publisher's messages).
    std::string RunUid() const;

    void Begin(const RunHead &head) override;
    void Add(const qtx::Reading &reading, std::string_view resultLines) override;
    void Finish(const RunTail &tail) override;
    void Abandon() override;
    int ExitCode() const override;
    uint64_t Unsettled() override;
    void Settle() override;
    qtx::EngineListener *Listener() override;

private:
    void TakeFailure();
    // Listens to the engine itself: each reading is queued for the store before the results
    // output is given it (see Session).
    std::unique_ptr<qtx::RunRecorder> m_recorder;
    bool m_named;
};

} // namespace qtxcli
