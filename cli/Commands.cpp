#include "Commands.h"

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>

#include "AtUsbHid.h"
#include "AtomicFile.h"
#include "BoardLibrary.h"
#include "Engine.h"
#include "MeasureStatus.h"
#include "Options.h"
#include "Output.h"
#include "Protocol.h"
#include "RunsCommand.h"
#include "Session.h"
#include "SetupReports.h"
#include "TextFormat.h"

namespace qtxcli {

namespace {

int SignalExit(int signal) { return signal == SIGTERM ? EXIT_SIGTERM : EXIT_SIGINT; }

// The board library and the engine over it; the board is closed at the end.
struct Board {
    qtx::BoardLibrary library;
    std::unique_ptr<qtx::Engine> engine;
    ~Board()
    {
        if (engine)
            engine->CloseDevice();
    }
};

int OpenBoard(const Options &o, const CommandContext &ctx, Board &board)
{
    if (!o.device.empty())
        ctx.env.setVariable(ATUSBHID_DEVICE_VARIABLE, o.device);
    // --library names a file; without it the library is found by name.
    board.library = qtx::OpenBoardLibrary([&](const std::string &) { return ctx.env.openLibrary(o.library); },
                                          qtx::AfterFailedLoad::Stop);
    const std::string libraryName = o.library.empty() ? qtx::BOARD_LIBRARY_FILE : o.library;
    if (!board.library.Loaded()) {
        ctx.err << PROGRAM << ": Could not load: " << libraryName << '\n';
        return EXIT_NO_BOARD;
    }
    if (!board.library.bound) {
        ctx.err << PROGRAM << ": Could not get USB HID library functions addresses from " << libraryName << '\n';
        return EXIT_NO_BOARD;
    }
    board.engine = std::make_unique<qtx::Engine>(board.library.functions, *ctx.env.clock, *ctx.env.sleeper);
    if (board.engine->CheckConnection() != qtx::LinkChange::Found) {
        ctx.err << PROGRAM << ": no board found" << (o.device.empty() ? std::string() : " at " + o.device) << '\n';
        board.engine.reset();
        return EXIT_NO_BOARD;
    }
    return EXIT_DONE;
}

int CheckOrTell(const Options &o, const CommandContext &ctx, CheckedPages &checked)
{
    std::string message;
    if (CheckPages(o, checked, message))
        return EXIT_DONE;
    ctx.err << message << '\n';
    return EXIT_BAD_ARGUMENTS;
}

// The setup as Confirm sends it. The exit code when the command ends here; the page then shows
// the determined calibration constants as the window would.
std::optional<int> SendCheckedSetup(Session &session, const qtx::Engine &engine, CheckedPages &checked,
                                    const CommandContext &ctx)
{
    const std::optional<qtx::SetupEnd> end = session.SendSetup(checked.setupForm.request, checked.page);
    if (!end && session.Signal() != 0) {
        // Stopped while the board was still determining: no run, nothing worth a file.
        session.Abandon();
        ctx.err << PROGRAM << ": stopped during the setup\n";
        return SignalExit(session.Signal());
    }
    const qtx::SetupEnd setupEnd = end.value_or(qtx::SetupEnd::CapacitanceReadFailed);
    if (setupEnd != qtx::SetupEnd::Loaded) {
        session.Abandon();
        ctx.err << qtx::SetupEndText(setupEnd, checked.setupForm.request) << '\n';
        return EXIT_BOARD_LOST;
    }
    const qtx::SetupState &setup = engine.Setup();
    if (setup.autoCalibration) {
        checked.page.calibConstXText = qtx::FormatRegister16(setup.calibConstX);
        if (checked.page.channelYActive)
            checked.page.calibConstYText = qtx::FormatRegister16(setup.calibConstY);
    }
    return std::nullopt;
}

// The results output, opened before the board library is loaded: a file that cannot be written,
// or that another logger writes, costs nothing.
int OpenResults(const Options &o, const CommandContext &ctx, std::unique_ptr<RunSink> &results)
{
    std::string error;
    int code = EXIT_OUTPUT_FAILED;
    results = OpenResultsOutput(o, ctx, error, code);
    if (results)
        return EXIT_DONE;
    ctx.err << PROGRAM << ": " << error << '\n';
    return code;
}

// The sinks beside the results output, made before anything is sent.
int OpenSideSinks(const Options &o, const CommandContext &ctx, const qtx::Engine &engine, RunSink &results,
                  std::vector<std::unique_ptr<RunSink>> &sides)
{
    std::string error;
    if (MakeSideSinks(o, ctx, engine, sides, error))
        return EXIT_DONE;
    results.Abandon();
    ctx.err << PROGRAM << ": " << error << '\n';
    return EXIT_OUTPUT_FAILED;
}

// What one reading takes beyond its Measure Interval, for the progress line's estimate: three
// exchanges, each read after its short wait, and the tick between cycles.
constexpr int64_t READING_EXCHANGES_MS = 3 * qtx::Engine::SHORT_WAIT_MS + qtx::Engine::TICK_MS;
constexpr int64_t MS_PER_SECOND = 1000;

// The run as Start begins it, then the head to the sinks and the run driven to its end.
void RunSeries(const Options &o, const CommandContext &ctx, qtx::Engine &engine, Session &session,
               const CheckedPages &checked)
{
    const qtx::MeasureFormResult &form = *checked.measureForm;
    engine.StoreSettings(form.settings);
    const bool watching = form.outcome == qtx::MeasureFormOutcome::Interrupt;
    if (!session.StopRequested()) {
        if (watching)
            engine.StartInterrupt(form.interrupt);
        else
            engine.StartNormal(form.normal);
    }
    const qtx::ResultsFileData file = qtx::BuildResultsFileData(checked.page, checked.measurePage, engine.Setup(),
                                                                engine.Settings(), ctx.env.localNow());
    const qtx::NormalRun &normal = form.normal;
    session.Run(RunHead{file, watching}, ctx.env.progressTerminal && !o.quiet,
                static_cast<int64_t>(normal.interval) * qtx::MEASURE_INTERVAL_UNIT_MS + READING_EXCHANGES_MS,
                watching ? 0 : static_cast<int64_t>(normal.startupS) * MS_PER_SECOND);
    session.Finish(RunTail{session.Summary(), engine.MeasureCount(), engine.MeasureTarget(), watching});
}

// What is collected is in the output, complete, whatever ended the run; this tells how it ended.
int Conclude(const CommandContext &ctx, const qtx::Engine &engine, const Session &session, const RunSink &results,
             bool watching)
{
    // A reader that went away (`| head`) ends the logger quietly, as SIGPIPE would.
    if (results.ReaderGone())
        return EXIT_BROKEN_PIPE;
    ctx.err << qtx::StopStatusText(watching, engine.MeasureCount(), engine.MeasureTarget()) << '\n';
    ctx.err << qtx::SummaryText(session.Summary());
    if (!results.Failure().empty()) {
        ctx.err << PROGRAM << ": " << results.Failure() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    if (session.Signal() != 0)
        return SignalExit(session.Signal());
    if (session.Ended() == qtx::RunEnd::BoardLost) {
        ctx.err << PROGRAM << ": the board was lost during the run\n";
        return EXIT_BOARD_LOST;
    }
    if (session.Ended() == qtx::RunEnd::NoAgreement) {
        ctx.err << qtx::STATUS_NO_AGREEMENT << '\n';
        return EXIT_BOARD_LOST;
    }
    return EXIT_DONE;
}

// Why the run did not end as it was meant to, or empty when it did.
std::string IncompleteReason(const Session &session, const RunSink &results)
{
    if (results.ReaderGone())
        return "the reader of the results went away";
    if (!results.Failure().empty())
        return "the results output failed";
    if (session.Signal() != 0)
        return session.Signal() == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT";
    const std::optional<qtx::RunEnd> end = session.Ended();
    if (!end)
        return "stopped";
    switch (*end) {
    case qtx::RunEnd::Complete:
        return "";
    case qtx::RunEnd::Detection:
        return "a detection";
    case qtx::RunEnd::BoardLost:
        return "the board was lost";
    case qtx::RunEnd::NoAgreement:
        return "no three agreeing readings";
    case qtx::RunEnd::Stopped:
        return "stopped";
    }
    return "stopped";
}

// The limits judged on the ended run: each failed one on standard error, all of them to --junit.
// Returns the exit code, `code` (the run's own) unless the limits outrank it.
int JudgeRun(const Options &o, const CommandContext &ctx, const CheckedPages &checked, const Session &session,
             const RunSink &results, int code)
{
    if (checked.limits.empty())
        return code;
    const std::vector<LimitVerdict> verdicts =
        JudgeLimits(checked.limits, session.Summary(), IncompleteReason(session, results));
    bool failed = false;
    for (const LimitVerdict &v : verdicts)
        if (!v.passed) {
            failed = true;
            ctx.err << PROGRAM << ": limit failed: " << v.text << '\n';
        }
    if (failed && (code == EXIT_DONE || code == EXIT_UNSENT))
        code = EXIT_LIMITS_FAILED;
    if (!o.junitFile.empty()) {
        const qtx::FileResult written = qtx::WriteFileAtomically(
            o.junitFile, {JUnitXml(verdicts, std::string(PROGRAM) + " " + o.command)}, *ctx.env.fileCalls);
        if (!written.ok) {
            ctx.err << PROGRAM << ": " << written.Message() << '\n';
            if (code == EXIT_DONE || code == EXIT_UNSENT || code == EXIT_LIMITS_FAILED)
                code = EXIT_OUTPUT_FAILED;
        }
    }
    return code;
}

std::vector<RunSink *> Pointers(const std::vector<std::unique_ptr<RunSink>> &sinks)
{
    std::vector<RunSink *> pointers;
    for (const auto &sink : sinks)
        pointers.push_back(sink.get());
    return pointers;
}

} // namespace

int InfoCommand(const Options &o, const CommandContext &ctx)
{
    Board board;
    if (const int code = OpenBoard(o, ctx, board))
        return code;
    const qtx::ReportLengths &lengths = board.engine->Lengths();
    return WriteStandardOutput(
        ctx, "Connected\nVendor ID: " + qtx::FormatRegister16(static_cast<uint16_t>(qtx::VENDOR_ID)) +
                 "\nProduct ID: " + qtx::FormatRegister16(static_cast<uint16_t>(qtx::PRODUCT_ID)) + "\n" +
                 qtx::FormatText("IN: %d Byte\nOUT: %d Byte\nFeature: %d Byte\n", lengths.input, lengths.output,
                                 lengths.feature));
}

int SetupCommand(const Options &o, const CommandContext &ctx)
{
    CheckedPages checked;
    if (const int code = CheckOrTell(o, ctx, checked))
        return code;
    Board board;
    if (const int code = OpenBoard(o, ctx, board))
        return code;
    Session session(*board.engine, ctx, nullptr, {});
    if (const std::optional<int> code = SendCheckedSetup(session, *board.engine, checked, ctx))
        return *code;
    // The page as the window shows it now, which --setup reads back.
    errno = 0;
    ctx.out << qtx::SetupFileText(checked.page);
    ctx.out.flush();
    const bool readerGone = !ctx.out.good() && errno == EPIPE;
    ctx.err << "Setup data loaded\n";
    if (readerGone)
        return EXIT_BROKEN_PIPE;
    if (!ctx.out.good()) {
        ctx.err << PROGRAM << ": Cannot write standard output\n";
        return EXIT_OUTPUT_FAILED;
    }
    return EXIT_DONE;
}

int RunCommand(const Options &o, const CommandContext &ctx)
{
    CheckedPages checked;
    if (const int code = CheckOrTell(o, ctx, checked))
        return code;
    // The JUnit file is written when the run has ended; a path it cannot be written to is told now.
    if (!o.junitFile.empty()) {
        const qtx::FileResult target = qtx::CheckAtomicTarget(o.junitFile, *ctx.env.fileCalls);
        if (!target.ok) {
            ctx.err << PROGRAM << ": " << target.Message() << '\n';
            return EXIT_OUTPUT_FAILED;
        }
    }
    std::unique_ptr<RunSink> results;
    if (const int code = OpenResults(o, ctx, results))
        return code;
    Board board;
    if (const int code = OpenBoard(o, ctx, board)) {
        results->Abandon();
        return code;
    }
    std::vector<std::unique_ptr<RunSink>> sides;
    if (const int code = OpenSideSinks(o, ctx, *board.engine, *results, sides))
        return code;
    Session session(*board.engine, ctx, results.get(), Pointers(sides));
    if (const std::optional<int> code = SendCheckedSetup(session, *board.engine, checked, ctx))
        return *code;
    RunSeries(o, ctx, *board.engine, session, checked);
    int code = Conclude(ctx, *board.engine, session, *results,
                        checked.measureForm->outcome == qtx::MeasureFormOutcome::Interrupt);
    // A side sink's own status (messages the broker never acknowledged) only replaces success.
    for (const auto &side : sides)
        if (code == EXIT_DONE && side->ExitCode() != EXIT_DONE)
            code = side->ExitCode();
    return JudgeRun(o, ctx, checked, session, *results, code);
}

} // namespace qtxcli
