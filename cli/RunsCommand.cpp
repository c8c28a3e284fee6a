/*
 * Answers the `runs` command from the run store: it opens the store through one RunQueries,
 * carries out the action named in the options and turns the outcome into an exit status. The
 * queries fill StoredRun values, the text builders turn those into one string, and
 * WriteStandardOutput sends that string out in a single write. Messages and notes go to ctx.err,
 * so that standard output carries only the data asked for. When showing or exporting gives no run,
 * RunQueries::Error() sorts the cause: text there means that the store failed, none that the
 * request was at fault.
 */
#include "RunsCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "Json.h"
#include "Options.h"
#include "Os.h"
#include "OutputFormat.h"
#include "ProcessIdentity.h"
#include "RunExport.h"
#include "RunQueries.h"
#include "StoreSink.h"
#include "TidyFormats.h"

namespace qtxcli {

namespace {

using qtx::store::StoredRun;

using qtx::store::EndWord;

// An absent text becomes the bare word null and a present one a quoted string, so a missing value
// differs from a text that happens to read "null".
std::string JsonTextOrNull(const std::optional<std::string> &text)
{
    return text ? qtx::JsonString(*text) : "null";
}

// One object per run. Its texts come from the store's file, which anyone may have written: each
// goes through the JSON quoting.
std::string RunJson(const StoredRun &run)
{
    std::optional<std::string> ended;
    if (run.endedUtcMs)
        ended = qtx::IsoUtcMilliseconds(*run.endedUtcMs);
    // `state` is "ended" as soon as an end reason is stored, whatever it says; only without one
    // does EndWord choose the word. The reason itself stands under `end`. The closing newline lets
    // List join the objects into JSON Lines just by appending them.
    return "{\"id\":" + std::to_string(run.id) + ",\"uid\":" + qtx::JsonString(run.uid) +
           ",\"started\":" + qtx::JsonString(qtx::IsoUtcMilliseconds(run.startedUtcMs)) +
           ",\"ended\":" + JsonTextOrNull(ended) + ",\"end\":" + JsonTextOrNull(run.endReason) +
           ",\"state\":" + qtx::JsonString(run.endReason ? "ended" : EndWord(run)) +
           ",\"front_end\":" + qtx::JsonString(run.frontEnd) +
           ",\"mode\":" + qtx::JsonString(qtx::store::ModeText(run.interruptMode)) +
           ",\"channels\":" + (run.channelY ? "[\"X\",\"Y\"]" : "[\"X\"]") +
           ",\"readings\":" + std::to_string(run.readings) + ",\"results\":" + std::to_string(run.results) +
           ",\"program_version\":" + qtx::JsonString(run.programVersion) + "}\n";
}

// The widths are those of the heading in List: the mode takes 9 places and two blanks, as "MODE"
// with its 7 blanks does. A width changed here has to change there too.
std::string RunLine(const StoredRun &run)
{
    char line[200];
    std::snprintf(line, sizeof line, "%6lld  %-24s  %-9s  %-8s  %8lld  %7lld  %-12s  %s\n",
                  static_cast<long long>(run.id), qtx::IsoUtcMilliseconds(run.startedUtcMs).c_str(),
                  qtx::store::ModeText(run.interruptMode), run.channelY ? "X,Y" : "X",
                  static_cast<long long>(run.readings), static_cast<long long>(run.results), EndWord(run).c_str(),
                  run.frontEnd.c_str());
    return line;
}

// Nothing is written until the whole list is built, so a failed query leaves standard output
// empty. A store without runs gives the heading alone as a table, and no text at all as jsonl.
int List(const Options &o, const CommandContext &ctx, qtx::store::RunQueries &queries)
{
    std::vector<StoredRun> runs;
    if (!queries.ListRuns(runs)) {
        ctx.err << PROGRAM << ": " << queries.Error() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    const bool jsonl = o.runsFormat == "jsonl";
    std::string text;
    if (!jsonl)
        text = "    ID  STARTED (UTC)             MODE       CHANNELS  READINGS  RESULTS  END           FRONT END\n";
    for (const StoredRun &run : runs)
        text += jsonl ? RunJson(run) : RunLine(run);
    return WriteStandardOutput(ctx, text);
}

std::string ShowText(const StoredRun &run)
{
    const qtx::ResultsFileData &f = run.file;
    std::string text = "Run " + std::to_string(run.id) + " (" + run.uid + ")\n" +
                       "Started:   " + qtx::IsoUtcMilliseconds(run.startedUtcMs) + "\n" +
                       "Ended:     " + (run.endedUtcMs ? qtx::IsoUtcMilliseconds(*run.endedUtcMs) : "-") + "\n" +
                       "End:       " + EndWord(run) + "\n" +
                       "Front end: " + run.frontEnd + " " + run.programVersion + " (" + run.writerHost + ", pid " +
                       std::to_string(run.writerPid) + ")\n" +
                       "Mode:      " + qtx::store::ModeText(run.interruptMode) + "\n" +
                       "Channels:  " + (run.channelY ? "X, Y" : "X") + "\n" +
                       "Readings:  " + std::to_string(run.readings) + " (" + std::to_string(run.results) +
                       " results)\n" + "Channel X: " + f.modeTextX + ", calibration constant " +
                       std::to_string(f.calibConstX) + "\n";
    // The texts of channel Y are read only when the run measured it.
    if (run.channelY)
        text += "Channel Y: " + f.modeTextY + ", calibration constant " + std::to_string(f.calibConstY) + "\n";
    return text;
}

int Export(const Options &o, const CommandContext &ctx, qtx::store::RunQueries &queries)
{
    qtx::OutputFormat format = qtx::OutputFormat::Qtx;
    qtx::ParseOutputFormat(o.runsFormat, format);
    std::string text;
    std::string error;
    qtx::store::ExportedRun exported;
    if (!qtx::store::ExportRun(queries, o.runId, format, text, error, &exported)) {
        ctx.err << PROGRAM << ": " << error << '\n';
        // With no text in Error() the queries themselves worked, so the arguments are to blame and
        // not the store.
        return queries.Error().empty() ? EXIT_BAD_ARGUMENTS : EXIT_OUTPUT_FAILED;
    }
    // The note goes to standard error, where it cannot mix with an export written to standard
    // output, and it leaves the exit status alone.
    if (exported.running)
        ctx.err << qtx::store::StillRunningText(o.runId, exported) << '\n';
    if (o.runsOutput.empty())
        return WriteStandardOutput(ctx, text);
    // The text goes to a temporary file beside the target, which is renamed over it at the end. On
    // a failure the temporary file is removed and a file already there keeps its old content.
    const qtx::FileResult written = qtx::WriteFileAtomically(o.runsOutput, {text}, *ctx.env.fileCalls);
    if (!written.ok) {
        ctx.err << PROGRAM << ": " << written.Message() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    return EXIT_DONE;
}

int Delete(const Options &o, const CommandContext &ctx, qtx::store::RunQueries &queries)
{
    using Result = qtx::store::RunQueries::DeleteResult;
    const Result result = queries.DeleteRun(o.runId);
    if (result != Result::Deleted) {
        ctx.err << PROGRAM << ": " << queries.Error() << '\n';
        // Only Failed counts as trouble with the store; any other refusal is answered as a bad
        // argument.
        return result == Result::Failed ? EXIT_OUTPUT_FAILED : EXIT_BAD_ARGUMENTS;
    }
    ctx.err << "Run " << o.runId << " deleted\n";
    return EXIT_DONE;
}

} // namespace

int WriteStandardOutput(const CommandContext &ctx, const std::string &text)
{
    // The stream tells that a write failed but not why, so the reason is read from errno. It is
    // cleared first, or a value left by an earlier call would be taken for this write's.
    errno = 0;
    ctx.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Without the flush a short text could still sit in the buffer when good() is asked, and a
    // full disk or a closed pipe would go unnoticed.
    ctx.out.flush();
    if (ctx.out.good())
        return EXIT_DONE;
    if (errno == EPIPE)
        return EXIT_BROKEN_PIPE;
    // errno is still 0 when the stream failed without a system call setting it; the plain words
    // are used then.
    ctx.err << PROGRAM << ": Cannot write standard output: " << (errno != 0 ? std::strerror(errno) : "write failed")
            << '\n';
    return EXIT_OUTPUT_FAILED;
}

int RunsCommand(const Options &o, const CommandContext &ctx)
{
    const std::string path = StorePath(o);
    qtx::store::RunQueries queries;
    const bool writes = o.runsAction == "delete";
    // Deleting from a store that is not there holds no run, and must not create one. (Asked of
    // the system layer: the standard library sees no device such as NUL on Windows.)
    struct stat info {};
    // Only a missing file is answered here. Any other failure of Stat goes on to Open.
    if (writes && qtx::os::Stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        ctx.err << PROGRAM << ": There is no run " << o.runId << " in " << path << '\n';
        return EXIT_BAD_ARGUMENTS;
    }
    // Only `delete` asks for write access; the other actions read.
    if (!queries.Open(path, writes ? qtx::store::Access::Write : qtx::store::Access::ReadOnly)) {
        ctx.err << PROGRAM << ": " << queries.Error() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    if (o.runsAction == "list")
        return List(o, ctx, queries);
    if (o.runsAction == "export")
        return Export(o, ctx, queries);
    if (o.runsAction == "delete")
        return Delete(o, ctx, queries);
    // What remains is `show`, which has no test of its own: an action not matched above ends here.
    const std::optional<StoredRun> run = queries.FindRun(o.runId);
    if (!run) {
        ctx.err << PROGRAM << ": "
                << (queries.Error().empty() ? "There is no run " + std::to_string(o.runId) + " in " + path
                                           : queries.Error())
                << '\n';
        // FindRun gives no run both for an unknown id and for a failed query; Error() tells the
        // two apart, for the message and the status alike.
        return queries.Error().empty() ? EXIT_BAD_ARGUMENTS : EXIT_OUTPUT_FAILED;
    }
    return WriteStandardOutput(ctx, ShowText(*run));
}

} // namespace qtxcli
