#include "RunExport.h"

#include <ctime>

#include "MeasureCycle.h"
#include "ProcessIdentity.h"
#include "TidyFormats.h"

namespace qtx::store {

namespace {

std::tm LocalTime(int64_t utcMs)
{
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

} // namespace

bool ParseExportFormat(const std::string &text, ExportFormat &format)
{
    if (text == "qtx")
        format = ExportFormat::Qtx;
    else if (text == "csv")
        format = ExportFormat::Csv;
    else if (text == "jsonl")
        format = ExportFormat::Jsonl;
    else
        return false;
    return true;
}

std::string ResultLine(const Reading &reading)
{
    const ChannelResult x{reading.rawX, reading.pfX};
    const ChannelResult y{reading.rawY, reading.pfY};
    switch (reading.kind) {
    case Reading::Kind::Result:
        return NormalResultCsv(reading.hasY, reading.measure, x, y);
    case Reading::Kind::Detection:
        return InterruptResultCsv(reading.hit, x, y);
    case Reading::Kind::Watch:
        break;
    }
    return std::string();
}

namespace {

bool ExportInSnapshot(RunReader &reader, int64_t runId, ExportFormat format, std::string &out, std::string &error,
                      ExportedRun &exported)
{
    const std::optional<StoredRun> run = reader.FindRun(runId);
    if (!run) {
        error = reader.Error().empty() ? "There is no run " + std::to_string(runId) + " in " + reader.Path()
                                       : reader.Error();
        return false;
    }
    exported.running = !run->endReason && WriterAlive(*run);
    ResultsFileData data = run->file;
    data.now = LocalTime(run->startedUtcMs);
    RunSummary summary;
    if (format == ExportFormat::Qtx)
        out = BuildResultsFileHead(data);
    else if (format == ExportFormat::Csv)
        out = TidyCsvHeader();
    const bool read = reader.ForEachReading(runId, [&](const StoredReading &stored) {
        const Reading &reading = stored.reading;
        // As the logger writes them: result lines only, no reading of an interrupt watch's window.
        if (reading.kind == Reading::Kind::Watch)
            return true;
        ++exported.readings;
        summary.Add(reading);
        if (format == ExportFormat::Qtx)
            out += ResultLine(reading);
        else if (format == ExportFormat::Csv)
            out += TidyCsvRow(reading);
        else
            out += TidyJsonLine(reading);
        return true;
    });
    if (!read) {
        error = reader.Error();
        return false;
    }
    if (format == ExportFormat::Qtx)
        out += RESULTS_FILE_TAIL;
    else if (format == ExportFormat::Jsonl)
        out += TidyJsonSummary(summary);
    return true;
}

} // namespace

bool ExportRun(RunReader &reader, int64_t runId, ExportFormat format, std::string &out, std::string &error,
               ExportedRun *exported)
{
    out.clear();
    ExportedRun seen;
    // The run's row and its readings from one moment, although its writer goes on.
    if (!reader.BeginSnapshot()) {
        error = reader.Error();
        return false;
    }
    const bool ok = ExportInSnapshot(reader, runId, format, out, error, seen);
    reader.EndSnapshot();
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
