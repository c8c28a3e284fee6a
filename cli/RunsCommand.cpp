#include "RunsCommand.h"

#include <cstdio>
#include <ostream>

#include "Options.h"
#include "RunExport.h"
#include "RunReader.h"
#include "RunRecorder.h"
#include "StoreSink.h"
#include "TidyFormats.h"

namespace qtxcli {

namespace {

using qtx::store::StoredRun;

// "complete", ..., or for a run without an end "running" / "interrupted".
std::string EndWord(const StoredRun &run)
{
    if (run.endReason)
        return *run.endReason;
    return qtx::store::WriterAlive(run) ? "running" : "interrupted";
}

std::string JsonTextOrNull(const std::optional<std::string> &text)
{
    return text ? "\"" + *text + "\"" : "null";
}

// One object per run; every text in it is the store's own word (no user text to escape).
std::string RunJson(const StoredRun &run)
{
    std::optional<std::string> ended;
    if (run.endedUtcMs)
        ended = qtx::IsoUtcMilliseconds(*run.endedUtcMs);
    return "{\"id\":" + std::to_string(run.id) + ",\"uid\":\"" + run.uid + "\",\"started\":\"" +
           qtx::IsoUtcMilliseconds(run.startedUtcMs) + "\",\"ended\":" + JsonTextOrNull(ended) +
           ",\"end\":" + JsonTextOrNull(run.endReason) + ",\"state\":\"" + (run.endReason ? "ended" : EndWord(run)) +
           "\",\"front_end\":\"" + run.frontEnd + "\",\"mode\":\"" + (run.interruptMode ? "interrupt" : "normal") +
           "\",\"channels\":" + (run.channelY ? "[\"X\",\"Y\"]" : "[\"X\"]") +
           ",\"readings\":" + std::to_string(run.readings) + ",\"results\":" + std::to_string(run.results) +
           ",\"program_version\":\"" + run.programVersion + "\"}\n";
}

std::string RunLine(const StoredRun &run)
{
    char line[200];
    std::snprintf(line, sizeof line, "%6lld  %-24s  %-9s  %-8s  %8lld  %7lld  %-12s  %s\n",
                  static_cast<long long>(run.id), qtx::IsoUtcMilliseconds(run.startedUtcMs).c_str(),
                  run.interruptMode ? "interrupt" : "normal", run.channelY ? "X,Y" : "X",
                  static_cast<long long>(run.readings), static_cast<long long>(run.results), EndWord(run).c_str(),
                  run.frontEnd.c_str());
    return line;
}

int List(const Options &o, const CommandContext &ctx, qtx::store::RunReader &reader)
{
    std::vector<StoredRun> runs;
    if (!reader.ListRuns(runs)) {
        ctx.err << PROGRAM << ": " << reader.Error() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    const bool jsonl = o.runsFormat == "jsonl";
    if (!jsonl)
        ctx.out << "    ID  STARTED (UTC)             MODE       CHANNELS  READINGS  RESULTS  END           FRONT END\n";
    for (const StoredRun &run : runs)
        ctx.out << (jsonl ? RunJson(run) : RunLine(run));
    return EXIT_DONE;
}

int Show(const CommandContext &ctx, const StoredRun &run)
{
    const qtx::ResultsFileData &f = run.file;
    ctx.out << "Run " << run.id << " (" << run.uid << ")\n"
            << "Started:   " << qtx::IsoUtcMilliseconds(run.startedUtcMs) << '\n'
            << "Ended:     " << (run.endedUtcMs ? qtx::IsoUtcMilliseconds(*run.endedUtcMs) : "-") << '\n'
            << "End:       " << EndWord(run) << '\n'
            << "Front end: " << run.frontEnd << " " << run.programVersion << " (" << run.writerHost << ", pid "
            << run.writerPid << ")\n"
            << "Mode:      " << (run.interruptMode ? "interrupt" : "normal") << '\n'
            << "Channels:  " << (run.channelY ? "X, Y" : "X") << '\n'
            << "Readings:  " << run.readings << " (" << run.results << " results)\n"
            << "Channel X: " << f.modeTextX << ", calibration constant " << f.calibConstX << '\n';
    if (run.channelY)
        ctx.out << "Channel Y: " << f.modeTextY << ", calibration constant " << f.calibConstY << '\n';
    return EXIT_DONE;
}

int Export(const Options &o, const CommandContext &ctx, qtx::store::RunReader &reader)
{
    qtx::store::ExportFormat format = qtx::store::ExportFormat::Qtx;
    qtx::store::ParseExportFormat(o.runsFormat.empty() ? "qtx" : o.runsFormat, format);
    std::string text;
    std::string error;
    if (!qtx::store::ExportRun(reader, o.runId, format, text, error)) {
        ctx.err << PROGRAM << ": " << error << '\n';
        return reader.Error().empty() ? EXIT_BAD_ARGUMENTS : EXIT_OUTPUT_FAILED;
    }
    if (o.runsOutput.empty()) {
        ctx.out << text;
        ctx.out.flush();
        return ctx.out.good() ? EXIT_DONE : EXIT_OUTPUT_FAILED;
    }
    const qtx::FileResult written = qtx::WriteFileAtomically(o.runsOutput, {text}, *ctx.env.fileCalls);
    if (!written.ok) {
        ctx.err << PROGRAM << ": " << written.Message() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    return EXIT_DONE;
}

} // namespace

int RunsCommand(const Options &o, const CommandContext &ctx)
{
    const std::string path = StorePath(o);
    qtx::store::RunReader reader;
    const bool writes = o.runsAction == "delete";
    if (!reader.Open(path, writes ? qtx::store::Access::Write : qtx::store::Access::ReadOnly)) {
        ctx.err << PROGRAM << ": " << reader.Error() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    if (o.runsAction == "list")
        return List(o, ctx, reader);
    if (o.runsAction == "export")
        return Export(o, ctx, reader);
    if (o.runsAction == "delete") {
        if (!reader.DeleteRun(o.runId)) {
            ctx.err << PROGRAM << ": " << reader.Error() << '\n';
            return EXIT_BAD_ARGUMENTS;
        }
        ctx.err << "Run " << o.runId << " deleted\n";
        return EXIT_DONE;
    }
    const std::optional<StoredRun> run = reader.FindRun(o.runId);
    if (!run) {
        ctx.err << PROGRAM << ": "
                << (reader.Error().empty() ? "There is no run " + std::to_string(o.runId) + " in " + path
                                           : reader.Error())
                << '\n';
        return reader.Error().empty() ? EXIT_BAD_ARGUMENTS : EXIT_OUTPUT_FAILED;
    }
    return Show(ctx, *run);
}

} // namespace qtxcli
