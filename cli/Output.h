// Where a run's results go. Every destination is a RunSink that the session feeds with the
// run's head, each reading and the tail. The results output (the format chosen once: qtx, csv or
// jsonl; standard output or -o FILE) is the one sink whose failure ends the run; further sinks sit
// beside it (MakeSideSinks), and a failure of one of those is told once and costs the run nothing.
// See CliParts.h for the other parts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CliParts.h"
#include "Engine.h"
#include "ResultsFile.h"
#include "TidyFormats.h"

namespace qtxcli {

struct Options;

// What is known when the run begins, after Start.
struct RunHead {
    // The results file's head as the window would save it now (no result lines yet).
    const qtx::ResultsFileData &file;
    bool watching = false;
};

// What is known when the run is over.
struct RunTail {
    const qtx::RunSummary &summary;
    int32_t measureCount = 0;
    int32_t measureTarget = 0;
    bool watching = false;
};

class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void Begin(const RunHead &) {}
    // Every reading, also an interrupt watch's readings inside their window (kind Watch, no
    // result lines). `resultLines` is what the window's results file gets for it.
    virtual void Add(const qtx::Reading &, std::string_view /*resultLines*/) {}
    // The run is over: whatever it received is kept (a file is committed).
    virtual void Finish(const RunTail &) {}
    // Nothing worth keeping came (the setup failed or was stopped): nothing is left behind.
    virtual void Abandon() {}
    // Empty while it works; else what failed, naming the file or address and the reason.
    const std::string &Failure() const { return m_failure; }
    // The reader went away (a closed pipe): not a failure to tell, the run ends quietly.
    virtual bool ReaderGone() const { return false; }
    // The exit status this sink asks for when the run itself ended well (0: none).
    virtual int ExitCode() const { return 0; }
    // Readings given to Add that this sink still holds back from being shown (the run store: not
    // yet committed, nor given up); asked between exchanges, it never waits. A failure found on
    // the way is kept for Failure() first.
    virtual uint64_t Unsettled() { return 0; }
    // Waits until nothing is held back (the end of the run).
    virtual void Settle() {}
    // A sink that also wants the engine's own events; the session adds it for the command.
    virtual qtx::EngineListener *Listener() { return nullptr; }

protected:
    // Keeps the first failure.
    void Fail(const std::string &why)
    {
        if (m_failure.empty())
            m_failure = why;
    }

private:
    std::string m_failure;
};

// The results output as the options choose it, opened: FILE.part is created before the board is
// touched, so a file that cannot be written costs no run. Null with `error` and the exit code
// when it cannot be opened (EXIT_BAD_ARGUMENTS when FILE.part is in the way: another logger
// writes it, or a run that did not end left it; it is never truncated).
std::unique_ptr<RunSink> OpenResultsOutput(const Options &o, const CommandContext &ctx, std::string &error,
                                           int &exitCode);

// The sinks beside the results output that the options ask for: the run store (unless
// --no-store) and the publisher (--publish). False with `error` when one that must work from the
// start cannot be made.
bool MakeSideSinks(const Options &o, const CommandContext &ctx, const qtx::Engine &engine,
                   std::vector<std::unique_ptr<RunSink>> &sinks, std::string &error);

} // namespace qtxcli
