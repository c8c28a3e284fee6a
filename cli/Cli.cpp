#include "Cli.h"

#include <algorithm>
#include <cerrno>
#include <sys/prctl.h>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "Engine.h"
#include "MeasureCycle.h"
#include "MeasureForm.h"
#include "MeasureStatus.h"
#include "Protocol.h"
#include "ResultsFile.h"
#include "SetupForm.h"
#include "SetupReports.h"
#include "TextFormat.h"
#include "TidyFormats.h"
#include "Version.h"

namespace qtxcli {

namespace {

const char *const PROGRAM = "qtx4720-cli";
const char *const HID_LIBRARY_NAME = "AtUsbHid";
// The window's timer pause between two cycles: the board sees the same pacing from both.
constexpr int64_t TICK_MS = 10;
// Longer waits are slept in pieces, so that a signal ends them soon.
constexpr int64_t WAIT_PIECE_MS = 50;
constexpr int64_t PROGRESS_EVERY_MS = 250;

volatile std::sig_atomic_t g_stopSignal = 0;


extern "C" void OnStopSignal(int signal) { g_stopSignal = signal; }

// ---- Arguments

struct Options {
    std::string library;
    std::string device;
    bool version = false;

    std::string command;
    std::string setupFile;
    std::string xMode;
    std::string yMode;
    bool autoCalibration = false;
    std::optional<std::string> xCalib;
    std::optional<std::string> yCalib;
    bool autoAdjust = false;
    std::optional<std::string> xPos;
    std::optional<std::string> xNeg;
    std::optional<std::string> yPos;
    std::optional<std::string> yNeg;

    qtx::MeasurePage measure;
    std::optional<std::string> yLow;
    std::optional<std::string> yHigh;

    std::string outputFile;
    std::string format = "qtx";
    bool quiet = false;
};

void AddSetupOptions(CLI::App *command, Options &o)
{
    command->add_option("--setup", o.setupFile, "Read the Setup page's fields from this TOML file (options given "
                                                "here override its fields)");
    command->add_option("--x-mode", o.xMode, "Channel X single-ended or differential")
        ->check(CLI::IsMember({"se", "diff"}));
    command->add_option("--y-mode", o.yMode, "Channel Y single-ended or differential; channel Y is active when given")
        ->check(CLI::IsMember({"se", "diff"}));
    CLI::Option *autoCalibration =
        command->add_flag("--auto-calibration", o.autoCalibration, "Let the board determine the calibration constants");
    CLI::Option *xCalib = command->add_option("--x-calib", o.xCalib, "Channel X calibration constant (decimal or 0x...)");
    CLI::Option *yCalib = command->add_option("--y-calib", o.yCalib, "Channel Y calibration constant (decimal or 0x...)");
    autoCalibration->excludes(xCalib)->excludes(yCalib);
    CLI::Option *autoAdjust =
        command->add_flag("--auto-adjust", o.autoAdjust, "Let the board determine the adjust capacitances");
    for (auto [name, value, what] :
         {std::tuple<const char *, std::optional<std::string> *, const char *>{"--x-pos", &o.xPos, "positive X"},
          {"--x-neg", &o.xNeg, "negative X"},
          {"--y-pos", &o.yPos, "positive Y"},
          {"--y-neg", &o.yNeg, "negative Y"}})
        autoAdjust->excludes(
            command->add_option(name, *value, std::string("Adjust capacitance ") + what + " in pF (steps of 0.18)"));
}

void AddOutputOptions(CLI::App *command, Options &o)
{
    command->add_option("-o,--output", o.outputFile, "Write the results to FILE (via FILE.part) instead of "
                                                     "standard output");
    command->add_option("--format", o.format, "qtx (the window's results file), csv or jsonl")
        ->check(CLI::IsMember({"qtx", "csv", "jsonl"}));
    command->add_flag("--quiet", o.quiet, "No progress line on standard error");
}

// ---- Output as results arrive

class Output {
public:
    virtual ~Output() = default;
    // False when it failed; Error() then says which file and why.
    virtual bool Write(std::string_view data) = 0;
    virtual bool Finish() = 0;
    virtual void Abandon() {}
    const std::string &Error() const { return m_error; }

protected:
    std::string m_error;
};

class StreamOutput : public Output {
public:
    explicit StreamOutput(std::ostream &out) : m_out(out) {}
    bool Write(std::string_view data) override
    {
        errno = 0;
        m_out.write(data.data(), static_cast<std::streamsize>(data.size()));
        m_out.flush();
        return Check();
    }
    bool Finish() override { return Check(); }

private:
    bool Check()
    {
        if (m_out.good())
            return true;
        if (m_error.empty())
            m_error = std::string("Cannot write standard output: ") +
                      (errno != 0 ? std::strerror(errno) : "write failed");
        return false;
    }
    std::ostream &m_out;
};

class FileOutput : public Output {
public:
    explicit FileOutput(qtx::FileCalls &calls)
        : m_writer(std::make_unique<qtx::PartFileWriter>(calls)), m_calls(calls)
    {
    }
    bool Open(const std::string &path) { return Take(m_writer->Open(path)); }
    bool Write(std::string_view data) override { return Take(m_writer->Append(data)); }
    bool Finish() override { return Take(m_writer->Commit()); }
    // Nothing worth keeping was written (the setup failed): no FILE.part is left behind.
    void Abandon() override
    {
        const std::string part = m_writer->PartPath();
        m_writer.reset();
        if (!part.empty())
            m_calls.Unlink(part.c_str());
    }

private:
    bool Take(const qtx::FileResult &result)
    {
        if (!result.ok && m_error.empty())
            m_error = result.Message();
        return result.ok;
    }
    std::unique_ptr<qtx::PartFileWriter> m_writer;
    qtx::FileCalls &m_calls;
};

enum class Format { Qtx, Csv, Jsonl };

// ---- The run

std::string Clock(int64_t ms)
{
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    return qtx::FormatText("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                           static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

class Logger : public qtx::EngineListener {
public:
    Logger(qtx::Engine &engine, const CliEnv &env, std::ostream &err, Output *output, Format format)
        : m_engine(engine), m_env(env), m_err(err), m_output(output), m_format(format)
    {
    }

    bool StopRequested() const { return m_env.stopSignal && *m_env.stopSignal != 0 ? true : m_writeFailed; }

    // Advances the engine while `busy` holds and no stop is asked, waiting as the window's ticks
    // would: 10 ms between cycles, the due time otherwise.
    void Drive(const std::function<bool()> &busy)
    {
        qtx::EngineClock &clock = *m_env.clock;
        while (busy()) {
            // A stop waits for the cycle in progress, so that no exchange is cut in half.
            if (StopRequested() && !m_engine.CycleInProgress())
                return;
            const int64_t due = m_engine.Advance(clock.NowMs());
            if (!busy())
                return;
            const int64_t now = clock.NowMs();
            ShowProgress(now, false);
            if (m_engine.CycleInProgress() && due <= now)
                continue;
            if (due <= now)
                m_env.sleeper->SleepMs(static_cast<unsigned>(TICK_MS));
            else
                WaitUntil(due);
        }
    }

    void WaitUntil(int64_t due)
    {
        qtx::EngineClock &clock = *m_env.clock;
        for (int64_t now = clock.NowMs(); now < due; now = clock.NowMs()) {
            if (StopRequested() && !m_engine.CycleInProgress())
                return;
            m_env.sleeper->SleepMs(static_cast<unsigned>(std::min(due - now, WAIT_PIECE_MS)));
        }
    }

    void StartProgress(bool show, int64_t perReadingMs, int64_t startupMs)
    {
        m_progress = show;
        m_perReadingMs = perReadingMs;
        m_startupMs = startupMs;
        m_started = m_env.clock->NowMs();
        m_lastProgress = m_started - PROGRESS_EVERY_MS;
    }

    void ShowProgress(int64_t now, bool force)
    {
        if (!m_progress || (!force && now - m_lastProgress < PROGRESS_EVERY_MS))
            return;
        m_lastProgress = now;
        const int64_t elapsed = now - m_started;
        std::string line;
        if (m_engine.InterruptMode() || m_watch) {
            line = qtx::FormatText("watching: %lld readings, elapsed %s", static_cast<long long>(m_watchReadings),
                                   Clock(elapsed).c_str());
        } else {
            const int32_t done = m_engine.MeasureCount();
            const int32_t target = m_engine.MeasureTarget();
            const int64_t left = std::max<int64_t>(m_startupMs - elapsed, 0) + (target - done) * m_perReadingMs;
            line = qtx::FormatText("%d/%d readings, elapsed %s, left %s", done, target, Clock(elapsed).c_str(),
                                   Clock(left).c_str());
        }
        m_err << '\r' << line << "\x1b[K" << std::flush;
        m_progressShown = true;
    }

    void EndProgress()
    {
        if (m_progressShown)
            m_err << "\r\x1b[K" << std::flush;
        m_progressShown = false;
    }

    bool Write(std::string_view data)
    {
        if (m_writeFailed)
            return false;
        if (!m_output->Write(data)) {
            m_writeFailed = true;
            return false;
        }
        return true;
    }

    void SetWatch(bool watch) { m_watch = watch; }
    const qtx::RunSummary &Summary() const { return m_summary; }
    bool WriteFailed() const { return m_writeFailed; }
    std::optional<qtx::RunEnd> Ended() const { return m_end; }
    std::optional<qtx::SetupEnd> SetupEnded() const { return m_setupEnd; }
    void SetCapacitanceShown(qtx::SetupFileData *page, bool determined)
    {
        m_page = page;
        m_determined = determined;
    }

    void OnCapacitanceStage() override
    {
        if (m_page && m_determined)
            qtx::ApplyDeterminedRows(m_engine.Setup(), *m_page);
    }
    void OnSetupEnded(qtx::SetupEnd end) override { m_setupEnd = end; }
    void OnRunEnded(qtx::RunEnd end) override { m_end = end; }
    void OnReading(const qtx::Reading &reading, const std::string &) override
    {
        if (reading.kind == qtx::Reading::Kind::Watch) {
            ++m_watchReadings;
            return;
        }
        m_summary.Add(reading);
        bool written = true;
        switch (m_format) {
        case Format::Qtx: {
            const std::string &lines = m_engine.CsvResults();
            written = Write(std::string_view(lines).substr(std::min(m_csvWritten, lines.size())));
            m_csvWritten = lines.size();
            break;
        }
        case Format::Csv:
            written = Write(qtx::TidyCsvRow(reading));
            break;
        case Format::Jsonl:
            written = Write(qtx::TidyJsonLine(reading));
            break;
        }
        // A file that takes nothing more ends the run at once.
        if (!written)
            m_engine.Stop();
    }

private:
    qtx::Engine &m_engine;
    const CliEnv &m_env;
    std::ostream &m_err;
    Output *m_output;
    Format m_format;
    qtx::RunSummary m_summary;
    size_t m_csvWritten = 0;
    bool m_writeFailed = false;
    std::optional<qtx::RunEnd> m_end;
    std::optional<qtx::SetupEnd> m_setupEnd;
    qtx::SetupFileData *m_page = nullptr;
    bool m_determined = false;
    bool m_progress = false;
    bool m_progressShown = false;
    bool m_watch = false;
    int64_t m_watchReadings = 0;
    int64_t m_perReadingMs = 0;
    int64_t m_startupMs = 0;
    int64_t m_started = 0;
    int64_t m_lastProgress = 0;
};

// ---- From the options to the pages

// The Setup page as the options (over the --setup file) set it; false with `why` for a
// combination the page would not allow.
bool BuildSetupPage(const Options &o, qtx::SetupFileData &page, std::string &why)
{
    if (!o.setupFile.empty()) {
        const qtx::SetupFileResult loaded = qtx::ReadSetupFile(o.setupFile);
        if (!loaded.ok) {
            why = loaded.error;
            return false;
        }
        page = loaded.data;
    }
    auto modeText = [](const std::string &mode) {
        return mode == "se" ? qtx::SINGLE_ENDED_MODE_TEXT : qtx::DIFFERENTIAL_MODE_TEXT;
    };
    if (!o.xMode.empty())
        page.modeTextX = modeText(o.xMode);
    if (!o.yMode.empty()) {
        page.channelYActive = true;
        page.modeTextY = modeText(o.yMode);
    }
    if (o.autoCalibration)
        page.autoCalibration = true;
    if (o.xCalib || o.yCalib)
        page.autoCalibration = false;
    if (o.xCalib)
        page.calibConstXText = *o.xCalib;
    if (o.yCalib)
        page.calibConstYText = *o.yCalib;
    if (o.autoAdjust)
        page.autoDetermination = true;
    const std::pair<const std::optional<std::string> &, qtx::AdjustRowText &> rows[4] = {
        {o.xPos, page.posCapX}, {o.xNeg, page.negCapX}, {o.yPos, page.posCapY}, {o.yNeg, page.negCapY}};
    for (const auto &row : rows) {
        if (!row.first)
            continue;
        page.autoDetermination = false;
        row.second = qtx::AdjustRowText{true, *row.first};
    }

    // What the page's interlocks keep the user from doing in the window.
    if (!page.channelYActive && (o.yCalib || o.yPos || o.yNeg)) {
        why = "--y-calib, --y-pos and --y-neg need channel Y: give --y-mode";
        return false;
    }
    if (o.xNeg && page.modeTextX != qtx::DIFFERENTIAL_MODE_TEXT) {
        why = "--x-neg needs --x-mode diff: a single-ended channel has no negative adjust capacitance";
        return false;
    }
    if (o.yNeg && page.modeTextY != qtx::DIFFERENTIAL_MODE_TEXT) {
        why = "--y-neg needs --y-mode diff: a single-ended channel has no negative adjust capacitance";
        return false;
    }
    return true;
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

int RunCommand(const Options &o, std::ostream &out, std::ostream &err, const CliEnv &env);

} // namespace

volatile std::sig_atomic_t &StopSignalFlag() { return g_stopSignal; }

void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait returns early, and the loop looks at the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void UsePreciseTimers()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

CliEnv CliEnv::Real()
{
    CliEnv env;
    env.openLibrary = [](const std::string &file) {
        return file.empty() ? hid::LoadHidLibrary(HID_LIBRARY_NAME) : hid::OpenHidModule(file);
    };
    env.setVariable = [](const std::string &name, const std::string &value) {
        setenv(name.c_str(), value.c_str(), 1);
    };
    env.clock = &qtx::SystemClock();
    env.sleeper = &hid::RealSleeper();
    env.fileCalls = &qtx::PosixFileCalls();
    env.localNow = LocalNow;
    env.stopSignal = &g_stopSignal;
    env.progressTerminal = isatty(STDERR_FILENO) == 1;
    return env;
}

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const CliEnv &env)
{
    Options o;
    CLI::App app{"Headless logger for the QTX4720 capacitive sensor board: the window's setup, runs and "
                 "results file without a window.",
                 PROGRAM};
    app.add_option("--library", o.library, "Load this board library instead of libAtUsbHid.so by name");
    app.add_option("--device", o.device, "Use the board at this hidraw node (e.g. /dev/hidraw3)");
    app.add_flag("--version", o.version, "Print the version and exit");
    app.require_subcommand(0, 1);

    CLI::App *info = app.add_subcommand("info", "Is the board there; VID, PID and report lengths");
    CLI::App *setup = app.add_subcommand("setup", "Send the setup, as Confirm does");
    AddSetupOptions(setup, o);
    CLI::App *measure = app.add_subcommand("measure", "Send the setup, then run a normal series");
    AddSetupOptions(measure, o);
    measure->add_option("--count", o.measure.numMeasurements, "Number of Measurements (1 to 4095)")
        ->capture_default_str();
    measure->add_option("--startup", o.measure.startupTime, "StartUp Time in s (0 to 255)")->capture_default_str();
    measure->add_option("--interval", o.measure.measureInterval, "Measure Interval (0 to 255, units of 940 ms)")
        ->capture_default_str();
    measure->add_option("--average", o.measure.average, "Average (1 to 15)")->capture_default_str();
    AddOutputOptions(measure, o);
    CLI::App *watch = app.add_subcommand("watch", "Send the setup, then watch until a reading leaves its window");
    AddSetupOptions(watch, o);
    o.measure.interruptTime = "600";
    watch->add_option("--time", o.measure.interruptTime, "Interrupt Time in ms (600 to 1000)")->capture_default_str();
    watch->add_option("--x-low", o.measure.lowerLimitX, "Channel X lower limit in pF")->required();
    watch->add_option("--x-high", o.measure.upperLimitX, "Channel X upper limit in pF")->required();
    watch->add_option("--y-low", o.yLow, "Channel Y lower limit in pF (with channel Y)");
    watch->add_option("--y-high", o.yHigh, "Channel Y upper limit in pF (with channel Y)");
    AddOutputOptions(watch, o);

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &e) {
        app.exit(e, out, err);
        return EXIT_DONE;
    } catch (const CLI::CallForAllHelp &e) {
        app.exit(e, out, err);
        return EXIT_DONE;
    } catch (const CLI::ParseError &e) {
        err << PROGRAM << ": " << e.what() << "\n"
            << "Run with --help for more information.\n";
        return EXIT_BAD_ARGUMENTS;
    }
    if (o.version) {
        out << PROGRAM << ' ' << QTX_VERSION << '\n';
        return EXIT_DONE;
    }
    for (CLI::App *command : {info, setup, measure, watch})
        if (command->parsed())
            o.command = command->get_name();
    if (o.command.empty()) {
        err << PROGRAM << ": a command is needed: info, setup, measure or watch\n"
            << "Run with --help for more information.\n";
        return EXIT_BAD_ARGUMENTS;
    }
    if (o.command == "watch") {
        o.measure.interruptMode = true;
        o.measure.lowerLimitY = o.yLow.value_or("");
        o.measure.upperLimitY = o.yHigh.value_or("");
    }
    return RunCommand(o, out, err, env);
}

namespace {

int RunCommand(const Options &o, std::ostream &out, std::ostream &err, const CliEnv &env)
{
    // Everything is checked before the board library is even loaded: nothing is sent for bad input.
    qtx::SetupFileData page;
    std::optional<qtx::SetupFormResult> setupForm;
    std::optional<qtx::MeasureFormResult> measureForm;
    qtx::MeasurePage measurePage = o.measure;
    if (o.command != "info") {
        std::string why;
        if (!BuildSetupPage(o, page, why)) {
            err << PROGRAM << ": " << why << '\n';
            return EXIT_BAD_ARGUMENTS;
        }
        setupForm = qtx::CheckSetupForm(page);
        if (setupForm->outcome != qtx::SetupFormOutcome::Ready) {
            err << setupForm->failure << '\n';
            return EXIT_BAD_ARGUMENTS;
        }
        // The window would send the capacitances before it tells; here nothing goes.
        if (!setupForm->request.calibrationViolation.empty()) {
            err << setupForm->request.calibrationViolation << '\n';
            return EXIT_BAD_ARGUMENTS;
        }
        qtx::ApplyRowTexts(*setupForm, page);
    }
    if (o.command == "watch" && page.channelYActive != (o.yLow || o.yHigh)) {
        err << PROGRAM << ": "
            << (page.channelYActive ? "channel Y is active: give --y-low and --y-high"
                                    : "--y-low and --y-high need channel Y: give --y-mode")
            << '\n';
        return EXIT_BAD_ARGUMENTS;
    }
    if (o.command == "measure" || o.command == "watch") {
        measureForm = qtx::CheckMeasureForm(measurePage, true, false, page.channelYActive, page.modeTextX,
                                            page.modeTextY, qtx::MeasureSettings{});
        if (!measureForm->Starts()) {
            err << measureForm->failure << '\n';
            return EXIT_BAD_ARGUMENTS;
        }
        qtx::ApplyLimitTexts(*measureForm, measurePage);
    }

    // The board library.
    if (!o.device.empty())
        env.setVariable(DEVICE_VARIABLE, o.device);
    std::unique_ptr<hid::HidModule> library = env.openLibrary(o.library);
    const std::string libraryName = o.library.empty() ? std::string("libAtUsbHid.so") : o.library;
    if (!library) {
        err << PROGRAM << ": Could not load: " << libraryName << '\n';
        return EXIT_NO_BOARD;
    }
    hid::HidFunctions functions;
    if (!hid::ResolveHidFunctions(library.get(), functions)) {
        err << PROGRAM << ": Could not get USB HID library functions addresses from " << libraryName << '\n';
        return EXIT_NO_BOARD;
    }
    qtx::Engine engine(functions, *env.clock, *env.sleeper);
    if (engine.CheckConnection() != qtx::LinkChange::Found) {
        err << PROGRAM << ": no board found"
            << (o.device.empty() ? std::string() : " at " + o.device) << '\n';
        return EXIT_NO_BOARD;
    }
    struct CloseAtEnd {
        qtx::Engine &engine;
        ~CloseAtEnd() { engine.CloseDevice(); }
    } closeAtEnd{engine};

    if (o.command == "info") {
        const qtx::ReportLengths &lengths = engine.Lengths();
        out << "Connected\n"
            << "Vendor ID: " << qtx::FormatRegister16(static_cast<uint16_t>(qtx::VENDOR_ID)) << '\n'
            << "Product ID: " << qtx::FormatRegister16(static_cast<uint16_t>(qtx::PRODUCT_ID)) << '\n'
            << qtx::FormatText("IN: %d Byte\nOUT: %d Byte\nFeature: %d Byte\n", lengths.input, lengths.output,
                               lengths.feature);
        out.flush();
        return EXIT_DONE;
    }

    // The output is opened before anything is sent: a file that cannot be written costs no run.
    const Format format = o.format == "csv" ? Format::Csv : o.format == "jsonl" ? Format::Jsonl : Format::Qtx;
    std::unique_ptr<Output> output;
    if (o.command != "setup") {
        if (o.outputFile.empty()) {
            output = std::make_unique<StreamOutput>(out);
        } else {
            auto file = std::make_unique<FileOutput>(*env.fileCalls);
            if (!file->Open(o.outputFile)) {
                err << PROGRAM << ": " << file->Error() << '\n';
                return EXIT_OUTPUT_FAILED;
            }
            output = std::move(file);
        }
    }
    StreamOutput noOutput(out);
    Logger logger(engine, env, err, output ? output.get() : &noOutput, format);
    engine.AddListener(&logger);
    struct Unlisten {
        qtx::Engine &engine;
        Logger &logger;
        ~Unlisten() { engine.RemoveListener(&logger); }
    } unlisten{engine, logger};

    // The setup, as Confirm sends it.
    logger.SetCapacitanceShown(&page, setupForm->request.autoCapacitance);
    engine.Confirm(setupForm->request);
    logger.Drive([&engine] { return engine.SetupBusy(); });
    const int signalDuringSetup = env.stopSignal ? static_cast<int>(*env.stopSignal) : 0;
    if (!logger.SetupEnded() && signalDuringSetup != 0) {
        // Stopped while the board was still determining: no run, nothing worth a file.
        if (output)
            output->Abandon();
        err << PROGRAM << ": stopped during the setup\n";
        return signalDuringSetup == SIGTERM ? EXIT_SIGTERM : EXIT_SIGINT;
    }
    const qtx::SetupEnd setupEnd = logger.SetupEnded().value_or(qtx::SetupEnd::CapacitanceReadFailed);
    if (setupEnd != qtx::SetupEnd::Loaded) {
        if (output)
            output->Abandon();
        err << qtx::SetupEndText(setupEnd, setupForm->request) << '\n';
        return EXIT_BOARD_LOST;
    }
    const qtx::SetupState &setupState = engine.Setup();
    if (setupState.autoCalibration) {
        page.calibConstXText = qtx::FormatRegister16(setupState.calibConstX);
        if (page.channelYActive)
            page.calibConstYText = qtx::FormatRegister16(setupState.calibConstY);
    }
    if (o.command == "setup") {
        // The page as the window shows it now, which --setup reads back.
        out << qtx::SetupFileText(page);
        out.flush();
        err << "Setup data loaded\n";
        if (!out.good()) {
            err << PROGRAM << ": Cannot write standard output\n";
            return EXIT_OUTPUT_FAILED;
        }
        return EXIT_DONE;
    }

    // The run, as Start begins it, then the file's head.
    engine.StoreSettings(measureForm->settings);
    const bool stoppedEarly = logger.StopRequested();
    if (!stoppedEarly) {
        if (measureForm->outcome == qtx::MeasureFormOutcome::Normal)
            engine.StartNormal(measureForm->normal);
        else
            engine.StartInterrupt(measureForm->interrupt);
    }
    switch (format) {
    case Format::Qtx:
        logger.Write(qtx::BuildResultsFileHead(
            qtx::BuildResultsFileData(page, measurePage, engine.Setup(), engine.Settings(), env.localNow())));
        break;
    case Format::Csv:
        logger.Write(qtx::TidyCsvHeader());
        break;
    case Format::Jsonl:
        break;
    }
    const bool watching = measureForm->outcome == qtx::MeasureFormOutcome::Interrupt;
    logger.SetWatch(watching);
    const qtx::NormalRun &normal = measureForm->normal;
    logger.StartProgress(env.progressTerminal && !o.quiet,
                         static_cast<int64_t>(normal.interval) * qtx::MEASURE_INTERVAL_UNIT_MS + 7 * TICK_MS,
                         watching ? 0 : static_cast<int64_t>(normal.startupS) * 1000);
    logger.Drive([&engine] { return engine.Measuring(); });
    if (engine.Measuring())
        engine.Stop(); // a signal or a full disk: between cycles, as Stop does
    logger.ShowProgress(env.clock->NowMs(), true);
    logger.EndProgress();

    // What is collected is in the output, complete, whatever ended the run.
    switch (format) {
    case Format::Qtx:
        logger.Write(qtx::RESULTS_FILE_TAIL);
        break;
    case Format::Csv:
        break;
    case Format::Jsonl:
        logger.Write(qtx::TidyJsonSummary(logger.Summary()));
        break;
    }
    const bool finished = !logger.WriteFailed() && output->Finish();
    err << qtx::StopStatusText(watching, engine.MeasureCount(), engine.MeasureTarget()) << '\n';
    err << qtx::SummaryText(logger.Summary());
    if (!finished) {
        err << PROGRAM << ": " << output->Error() << '\n';
        return EXIT_OUTPUT_FAILED;
    }
    const int signal = env.stopSignal ? static_cast<int>(*env.stopSignal) : 0;
    if (signal != 0)
        return signal == SIGTERM ? EXIT_SIGTERM : EXIT_SIGINT;
    if (logger.Ended() == qtx::RunEnd::BoardLost) {
        err << PROGRAM << ": the board was lost during the run\n";
        return EXIT_BOARD_LOST;
    }
    if (logger.Ended() == qtx::RunEnd::NoAgreement) {
        err << qtx::STATUS_NO_AGREEMENT << '\n';
        return EXIT_BOARD_LOST;
    }
    return EXIT_DONE;
}

} // namespace

} // namespace qtxcli
