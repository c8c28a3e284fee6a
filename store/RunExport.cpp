/*
 * Rebuilds the text of a stored run by feeding its readings through a RunTextWriter: head first,
 * then one row per result while a summary is added up, then the tail made from that summary. The
 * run's row and its readings are fetched inside one snapshot, which ForEachReading joins rather
 * than opening its own.
 */
#include "RunExport.h"

#include "ProcessIdentity.h"
#include "RunText.h"

namespace qtx::store {

namespace {

bool ExportInSnapshot(RunQueries &queries, int64_t runId, OutputFormat format, std::string &out, std::string &error,
                      ExportedRun &exported)
{
    const std::optional<StoredRun> run = queries.FindRun(runId);
    if (!run) {
        error = queries.Error().empty() ? "There is no run " + std::to_string(runId) + " in " + queries.Path()
                                        : queries.Error();
        return false;
    }
    // A run with no end whose writer is gone was interrupted and does not count as running.
    // WriterAlive assumes the writer lives when the run came from another host.
    exported.running = !run->endReason && WriterAlive(*run);
    ResultsFileData data = run->file;
    data.now = LocalTimeOfMs(run->startedUtcMs);
    const RunTextWriter writer(format);
    RunSummary summary;
    out = writer.Head(data);
    const bool read = queries.ForEachReading(runId, [&](const StoredReading &stored) {
        const Reading &reading = stored.reading;
        // As the logger writes them: result lines only, no reading of an interrupt watch's window.
        if (!reading.IsResult())
            return true;
        ++exported.readings;
        summary.Add(reading);
        out += writer.Row(reading);
        return true;
    });
    if (!read) {
        error = queries.Error();
        return false;
    }
    out += writer.Tail(summary);
    return true;
}

} // namespace

bool ExportRun(RunQueries &queries, int64_t runId, OutputFormat format, std::string &out, std::string &error,
               ExportedRun *exported)
{
    out.clear();
    ExportedRun seen;
    // The run's row and its readings from one moment, although its writer goes on.
    if (!queries.BeginSnapshot()) {
        error = queries.Error();
        return false;
    }
    const bool ok = ExportInSnapshot(queries, runId, format, out, error, seen);
    queries.EndSnapshot();
    // A read that fails midway has already put the head and some rows into the text, so the part
    // is dropped.
    if (!ok)
        out.clear();
    if (exported)
        *exported = seen;
    return ok;
}

std::string StillRunningText(int64_t runId, const ExportedRun &exported)
{
    return "Run " + std::to_string(runId) + " is still running: the export holds the " +
           std::to_string(exported.readings) + " readings so far.";
}

} // namespace qtx::store
