/*
 * Declares the command line with CLI11, reads it into an Options struct and turns that into
 * checked pages for a run. The Add...Options functions bind options straight to fields of Options,
 * so parsing fills the struct and the validators refuse malformed numbers on the way. ParseOptions
 * must come first, because CheckPages depends on the command name and the watch fields it sets.
 * CheckPages then lays the options over the --setup file and stops at the first check that fails,
 * leaving its message. Checks that need the merged page, such as those about channel Y, are made
 * there and not in the parser.
 */
#include "Options.h"

#include <charconv>
#include <filesystem>
#include <ostream>
#include <tuple>

#include <CLI/CLI.hpp>

#include "NumberParse.h"
#include "OutputFormat.h"
#include "PublishSink.h"
#include "StoreSchema.h"
#include "ValueChecks.h"
#include "Version.h"

namespace qtxcli {

namespace {

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// The window reads its fields leniently ("4095abc" as 4095, "1e3" as 1); on the command line,
// where nobody sees the field afterwards, a number is read whole or refused. A decimal integer
// goes on in its plain form, so the page's own check reads the same value (010 is ten here,
// not the octal eight the field would read).
CLI::Validator WholeInteger(bool hexAllowed = false)
{
    // hexAllowed is captured by value because CLI11 keeps the lambda and calls it while parsing,
    // after this function has returned.
    return CLI::Validator(
        [hexAllowed](std::string &text) -> std::string {
            int64_t value = 0;
            // An option's own range, such as 1 to 4095 for --count, is not looked at here, so 5000
            // gets through this step.
            switch (qtx::ParseWholeInteger(text, value, hexAllowed)) {
            case qtx::WholeParse::Ok:
                // Hex text goes on as typed, while a decimal "010" becomes "10". The new text
                // reaches the option because this validator is attached with transform and not
                // with check.
                if (text.find_first_of("xX") == std::string::npos)
                    text = std::to_string(value);
                // An empty string tells CLI11 that the value is accepted; other text becomes the
                // error message.
                return {};
            case qtx::WholeParse::OutOfRange:
                return Quoted(text) + " is out of range";
            case qtx::WholeParse::NotANumber:
                break;
            }
            return Quoted(text) + (hexAllowed ? " is not a whole number: decimal digits, or 0x and hex digits"
                                              : " is not a whole number: digits only, such as 100");
        },
        hexAllowed ? "INT or 0x..." : "INT");
}

// Attached with check, so the text goes on just as typed and the parsed value is thrown away.
CLI::Validator Decimal()
{
    return CLI::Validator(
        [](std::string &text) -> std::string {
            double value = 0;
            switch (qtx::ParseWholeDecimal(text, value)) {
            case qtx::WholeParse::Ok:
                return {};
            case qtx::WholeParse::OutOfRange:
                return Quoted(text) + " is out of range";
            case qtx::WholeParse::NotANumber:
                break;
            }
            return Quoted(text) + " is not a number: digits with an optional point, such as -0.5";
        },
        "NUMBER");
}

// A field whose option is not given stays an empty string, an empty optional or false.
// BuildSetupPage uses this to tell "not given" from a value and to leave the file's field alone.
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
    CLI::Option *xCalib = command->add_option("--x-calib", o.xCalib, "Channel X calibration constant (decimal or 0x...)")
                              ->transform(WholeInteger(true));
    CLI::Option *yCalib = command->add_option("--y-calib", o.yCalib, "Channel Y calibration constant (decimal or 0x...)")
                              ->transform(WholeInteger(true));
    // The parser refuses --auto-calibration together with a typed constant, so BuildSetupPage does
    // not have to choose between the two.
    autoCalibration->excludes(xCalib)->excludes(yCalib);
    CLI::Option *autoAdjust =
        command->add_flag("--auto-adjust", o.autoAdjust, "Let the board determine the adjust capacitances");
    // Each entry carries a pointer to its field in Options and the option is bound to *value, so
    // the four adjust options share this code and each one excludes --auto-adjust.
    for (auto [name, value, what] :
         {std::tuple<const char *, std::optional<std::string> *, const char *>{"--x-pos", &o.xPos, "positive X"},
          {"--x-neg", &o.xNeg, "negative X"},
          {"--y-pos", &o.yPos, "positive Y"},
          {"--y-neg", &o.yNeg, "negative Y"}})
        autoAdjust->excludes(
            command->add_option(name, *value, std::string("Adjust capacitance ") + what + " in pF (steps of 0.18)")
                ->check(Decimal()));
}

void AddMeasureOptions(CLI::App *command, Options &o)
{
    // capture_default_str copies the field's present text into the help, so the defaults have to
    // be in Options before this runs.
    command->add_option("--count", o.measure.numMeasurements, "Number of Measurements (1 to 4095)")
        ->transform(WholeInteger())
        ->capture_default_str();
    command->add_option("--startup", o.measure.startupTime, "StartUp Time in s (0 to 255)")
        ->transform(WholeInteger())
        ->capture_default_str();
    command->add_option("--interval", o.measure.measureInterval, "Measure Interval (0 to 255, units of 940 ms)")
        ->transform(WholeInteger())
        ->capture_default_str();
    command->add_option("--average", o.measure.average, "Average (1 to 15)")
        ->transform(WholeInteger())
        ->capture_default_str();
}

void AddWatchOptions(CLI::App *command, Options &o)
{
    command->add_option("--time", o.measure.interruptTime,
                        "Interrupt Time in ms (" + std::to_string(qtx::INTERRUPT_TIME_MIN_MS) + " to " +
                            std::to_string(qtx::INTERRUPT_TIME_MAX_MS) + ")")
        ->transform(WholeInteger())
        ->capture_default_str();
    command->add_option("--x-low", o.measure.lowerLimitX, "Channel X lower limit in pF")->check(Decimal())->required();
    command->add_option("--x-high", o.measure.upperLimitX, "Channel X upper limit in pF")->check(Decimal())->required();
    // Not required here, since channel Y may be switched on by the --setup file, which the parser
    // does not read. CheckWatchLimits decides once the page is known.
    command->add_option("--y-low", o.yLow, "Channel Y lower limit in pF (with channel Y)")->check(Decimal());
    command->add_option("--y-high", o.yHigh, "Channel Y upper limit in pF (with channel Y)")->check(Decimal());
}

// --format of a run's results, by the output formats' names.
void AddFormatOption(CLI::App *command, std::string &format)
{
    command->add_option("--format", format, "qtx (the window's results file), csv or jsonl")
        ->check(CLI::IsMember(qtx::OutputFormatNames()));
}

void AddOutputOptions(CLI::App *command, Options &o)
{
    command->add_option("-o,--output", o.outputFile, "Write the results to FILE (via FILE.part) instead of "
                                                     "standard output");
    AddFormatOption(command, o.format);
    command->add_flag("--quiet", o.quiet, "No progress line on standard error");
}

void AddLimitOptions(CLI::App *command, Options &o)
{
    CLI::Option *limit = command->add_option(
        "--limit", o.limits,
        "Judge the run: CHANNEL-STAT=LOW:HIGH, CHANNEL x or y, STAT count, mean, std, min, max or p2p of the "
        "summary, in pF (count in readings); either end may be left open, both are inclusive. A failed limit "
        "exits with 7");
    // The field is a list, for which CLI11 would take several values after one --limit. With this,
    // one value is taken each time and the option is repeated for more limits.
    limit->allow_extra_args(false)->type_name("CHANNEL-STAT=LOW:HIGH");
    // JudgeRun returns before writing the file when there are no limits, so a --junit alone would
    // produce nothing; the parser refuses it instead.
    command->add_option("--junit", o.junitFile, "With --limit, also write the verdicts to FILE as JUnit XML")
        ->type_name("FILE")
        ->needs(limit);
}

void AddStoreOptions(CLI::App *command, Options &o)
{
    command->add_flag("--no-store", o.noStore, "Do not record this run in the run store");
}

// A run's id as typed, whole and in range: the conversion alone would clamp a longer number.
CLI::App *AddRunsCommand(CLI::App &app, Options &o)
{
    CLI::App *runs = app.add_subcommand("runs", "The runs kept in the run store: list, show, export, delete");
    // Exactly one action must follow, so the actions can share runId and runsFormat without one
    // overwriting the other.
    runs->require_subcommand(1);
    CLI::App *list = runs->add_subcommand("list", "The runs, newest first");
    list->add_option("--format", o.runsFormat, "text or jsonl (one object per run)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    CLI::App *show = runs->add_subcommand("show", "One run: how it went and its setup");
    show->add_option("ID", o.runId, "The run's id (see runs list)")->transform(WholeInteger())->required();
    CLI::App *exportRun = runs->add_subcommand("export", "A run's results again, as the logger writes them");
    exportRun->add_option("ID", o.runId, "The run's id (see runs list)")->transform(WholeInteger())->required();
    AddFormatOption(exportRun, o.runsFormat);
    exportRun->add_option("-o,--output", o.runsOutput, "Write to FILE instead of standard output");
    CLI::App *remove = runs->add_subcommand("delete", "Delete a run and its readings");
    remove->add_option("ID", o.runId, "The run's id (see runs list)")->transform(WholeInteger())->required();
    // The callbacks run inside app.parse, so runsAction is set when that returns. `action` is
    // captured by value because the loop variable is gone by then; `o` belongs to the caller and
    // outlives the parsing.
    for (CLI::App *action : {list, show, exportRun, remove})
        action->callback([&o, action] { o.runsAction = action->get_name(); });
    return runs;
}

void AddPublishOptions(CLI::App *command, Options &o)
{
    CLI::Option *publish = command->add_option(
        "--publish", o.publishUrl,
        "Also publish every result to an MQTT broker: mqtt://[USER@]HOST[:PORT]/TOPIC-PREFIX or mqtts://... "
        "(the password from QTX4720_MQTT_PASSWORD or --mqtt-password-file)");
    command->add_option("--mqtt-ca", o.mqttCaFile, "With mqtts://, the CA (PEM) that signed the broker's certificate")
        ->needs(publish);
    command->add_option("--mqtt-password-file", o.mqttPasswordFile, "Read the broker password from this file")
        ->needs(publish);
    // Decimal settles the form of the number and Range its bounds, with 0 and 3600 both accepted.
    command->add_option("--publish-timeout", o.publishTimeoutS,
                        "At the end, wait at most S seconds for the broker to acknowledge what is queued")
        ->check(Decimal())
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str()
        ->needs(publish);
}

// The program's options and its commands, each with the option groups it takes.
std::vector<CLI::App *> AddCommands(CLI::App &app, Options &o)
{
    app.add_option("--library", o.library, "Load this board library instead of libAtUsbHid.so by name");
    app.add_option("--device", o.device, "Use the board at this hidraw node (e.g. /dev/hidraw3)");
    app.add_flag("--version", o.version, "Print the version and exit");
    app.add_option("--store", o.storeFile, "The run store file (default: $XDG_DATA_HOME/qtx4720/runs.sqlite)");
    // No command at all is allowed here so that --version works alone; ParseOptions reports a
    // missing command itself.
    app.require_subcommand(0, 1);

    CLI::App *info = app.add_subcommand("info", "Is the board there; VID, PID and report lengths");
    CLI::App *setup = app.add_subcommand("setup", "Send the setup, as Confirm does");
    AddSetupOptions(setup, o);
    CLI::App *measure = app.add_subcommand("measure", "Send the setup, then run a normal series");
    // The setup options of setup, measure and watch are bound to the same fields. At most one
    // command is accepted per call, so they do not collide.
    AddSetupOptions(measure, o);
    AddMeasureOptions(measure, o);
    AddOutputOptions(measure, o);
    AddLimitOptions(measure, o);
    AddPublishOptions(measure, o);
    AddStoreOptions(measure, o);
    CLI::App *watch = app.add_subcommand("watch", "Send the setup, then watch until a reading leaves its window");
    AddSetupOptions(watch, o);
    // Has to be set before AddWatchOptions, which copies the field's text into the help as the
    // default.
    o.measure.interruptTime = std::to_string(qtx::INTERRUPT_TIME_DEFAULT_MS);
    AddWatchOptions(watch, o);
    AddOutputOptions(watch, o);
    AddLimitOptions(watch, o);
    AddPublishOptions(watch, o);
    AddStoreOptions(watch, o);
    CLI::App *runs = AddRunsCommand(app, o);
    return {info, setup, measure, watch, runs};
}

// The Setup page as the options (over the --setup file) set it; false with `why` for a
// combination the page would not allow.
bool BuildSetupPage(const Options &o, qtx::SetupFileData &page, std::string &why)
{
    // The file comes first and replaces the page as a whole; the options then change single fields
    // over it. Without --setup the page starts from the values the caller passed in.
    if (!o.setupFile.empty()) {
        const qtx::SetupFileResult loaded = qtx::ReadSetupFile(o.setupFile);
        if (!loaded.ok) {
            why = loaded.error;
            return false;
        }
        page = loaded.data;
    }
    // The parser lets through "se" and "diff" alone, so whatever is not "se" is differential.
    auto modeText = [](const std::string &mode) {
        return mode == "se" ? qtx::SINGLE_ENDED_MODE_TEXT : qtx::DIFFERENTIAL_MODE_TEXT;
    };
    if (!o.xMode.empty())
        page.modeTextX = modeText(o.xMode);
    // The options can switch channel Y on but not off: a file that activates it keeps it active
    // without --y-mode.
    if (!o.yMode.empty()) {
        page.channelYActive = true;
        page.modeTextY = modeText(o.yMode);
    }
    if (o.autoCalibration)
        page.autoCalibration = true;
    // One typed constant ends automatic calibration for the whole page, even when the file asked
    // for it. The constant that was not typed keeps the text the page already has.
    if (o.xCalib || o.yCalib)
        page.autoCalibration = false;
    if (o.xCalib)
        page.calibConstXText = *o.xCalib;
    if (o.yCalib)
        page.calibConstYText = *o.yCalib;
    if (o.autoAdjust)
        page.autoDetermination = true;
    // The pairs hold references, so assigning to row.second writes into the page. With --x-pos
    // 0.18, posCapX becomes true and "0.18" and automatic determination goes off, while the three
    // other rows keep what the page had.
    const std::pair<const std::optional<std::string> &, qtx::AdjustRowText &> rows[4] = {
        {o.xPos, page.posCapX}, {o.xNeg, page.negCapX}, {o.yPos, page.posCapY}, {o.yNeg, page.negCapY}};
    for (const auto &row : rows) {
        if (!row.first)
            continue;
        page.autoDetermination = false;
        row.second = qtx::AdjustRowText{true, *row.first};
    }

    // What the page's interlocks keep the user from doing in the window.
    const qtx::SetupFieldsOpen open = qtx::OpenSetupFields(qtx::SwitchesOf(page));
    // Tested before the mode checks, so that --y-neg without channel Y is answered with --y-mode
    // and not with the advice about differential mode.
    if ((o.yCalib && !open.calibY) || ((o.yPos || o.yNeg) && !open.posY)) {
        why = "--y-calib, --y-pos and --y-neg need channel Y: give --y-mode";
        return false;
    }
    if (o.xNeg && !open.negX) {
        why = "--x-neg needs --x-mode diff: a single-ended channel has no negative adjust capacitance";
        return false;
    }
    if (o.yNeg && !open.negY) {
        why = "--y-neg needs --y-mode diff: a single-ended channel has no negative adjust capacitance";
        return false;
    }
    return true;
}

// A watch on two channels needs both limits of both; one channel, no Y limit.
bool CheckWatchLimits(const Options &o, bool channelY, std::string &why)
{
    // The result is why.empty(), so `why` must be empty on entry. CheckPages passes one that
    // BuildSetupPage leaves untouched when it succeeds.
    if (!channelY) {
        if (o.yLow || o.yHigh)
            why = "--y-low and --y-high need channel Y: give --y-mode";
    } else if (!o.yLow && !o.yHigh) {
        why = "channel Y is active: give --y-low and --y-high";
    } else if (!o.yLow) {
        why = "channel Y is active: give --y-low";
    } else if (!o.yHigh) {
        why = "channel Y is active: give --y-high";
    }
    return why.empty();
}

// Both paths lead to one file (or would, once created).
bool SamePath(const std::string &a, const std::string &b)
{
    // weakly_canonical leaves a relative path whose first part does not exist relative.
    std::error_code error;
    // The path is made absolute and the links and dots in its existing part are resolved, so
    // "out.xml" and "./out.xml" are equal even before the file is there.
    const std::filesystem::path canonicalA =
        std::filesystem::weakly_canonical(std::filesystem::absolute(std::filesystem::u8path(a), error), error);
    // Without a resolved path, the texts as typed are all there is to compare.
    if (error)
        return a == b;
    const std::filesystem::path canonicalB =
        std::filesystem::weakly_canonical(std::filesystem::absolute(std::filesystem::u8path(b), error), error);
    return error ? a == b : canonicalA == canonicalB;
}

// The --limit values, on the channels the page measures.
bool CheckLimits(const Options &o, bool channelY, std::vector<Limit> &limits, std::string &why)
{
    // Since --junit needs --limit, refusing limits here also means that a watch has no JUnit file.
    if (o.command == "watch" && !o.limits.empty()) {
        // A watch ends when a reading leaves its window, so its statistics always reach a limit
        // by design: its own limits are the window.
        why = "--limit is for measure: a watch judges its readings by --x-low, --x-high, --y-low and --y-high";
        return false;
    }
    // The JUnit file replaces whatever is at its path when the run ends: never a file the run
    // reads or writes itself, however its path is spelled.
    const std::pair<std::string, const char *> others[] = {
        {o.outputFile, "-o"},
        {o.storeFile.empty() ? qtx::store::DefaultStorePath() : o.storeFile, "the run store"},
        {o.setupFile, "--setup"}};
    // Empty paths are skipped: without -o the results go to standard output, so there is no file
    // to clash with. The store's path is compared even with --no-store.
    for (const auto &[other, what] : others)
        if (!o.junitFile.empty() && !other.empty() && SamePath(o.junitFile, other)) {
            why = "--junit " + o.junitFile + " is the same file as " + what;
            return false;
        }
    for (const std::string &text : o.limits) {
        Limit limit;
        if (!ParseLimit(text, limit, why))
            return false;
        // Refused now because JudgeLimits would find no Y values after the whole run, just a count
        // of 0 and NaN for the rest.
        if (limit.channel == 'y' && !channelY) {
            why = "--limit " + limit.Name() + " needs channel Y: give --y-mode";
            return false;
        }
        limits.push_back(limit);
    }
    return true;
}

} // namespace

// Returns an exit code when the program is done here, after help, the version or an error, and
// nullopt when a command is to run.
std::optional<int> ParseOptions(const std::vector<std::string> &args, Options &o, const CommandContext &ctx)
{
    CLI::App app{"Headless logger for the QTX4720 capacitive sensor board: the window's setup, runs and "
                 "results file without a window.",
                 PROGRAM};
    const std::vector<CLI::App *> commands = AddCommands(app, o);
    // CLI11 takes the arguments from the back.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // CLI11 derives both help exceptions from ParseError, so they have to be caught before the
    // general handler; otherwise asking for help would end as bad arguments.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &e) {
        app.exit(e, ctx.out, ctx.err);
        return EXIT_DONE;
    } catch (const CLI::CallForAllHelp &e) {
        app.exit(e, ctx.out, ctx.err);
        return EXIT_DONE;
    } catch (const CLI::ParseError &e) {
        // Printed here and not through app.exit, so that the line starts with the program's name
        // and the exit code is the logger's own.
        ctx.err << PROGRAM << ": " << e.what() << "\n"
                << "Run with --help for more information.\n";
        return EXIT_BAD_ARGUMENTS;
    }
    // Tested before the command is looked at, so "--version measure" prints the version and runs
    // nothing.
    if (o.version) {
        ctx.out << PROGRAM << ' ' << QTX_VERSION << '\n';
        return EXIT_DONE;
    }
    // The list holds the top-level commands. For runs, the action below it has already been stored
    // in runsAction by its callback.
    for (CLI::App *command : commands)
        if (command->parsed())
            o.command = command->get_name();
    if (o.command.empty()) {
        ctx.err << PROGRAM << ": a command is needed: info, setup, measure, watch or runs\n"
                << "Run with --help for more information.\n";
        return EXIT_BAD_ARGUMENTS;
    }
    if (o.command == "watch") {
        o.measure.interruptMode = true;
        // A Y limit that was not given becomes an empty text on the page; yLow and yHigh still
        // tell CheckWatchLimits that it was missing.
        o.measure.lowerLimitY = o.yLow.value_or("");
        o.measure.upperLimitY = o.yHigh.value_or("");
    }
    return std::nullopt;
}

bool CheckPages(const Options &o, CheckedPages &checked, std::string &message)
{
    qtx::SetupFileData &page = checked.page;
    std::string why;
    if (!BuildSetupPage(o, page, why)) {
        // Messages made from `why` get the program's name in front; those of the setup and measure
        // forms are passed on as they are.
        message = std::string(PROGRAM) + ": " + why;
        return false;
    }
    checked.setupForm = qtx::CheckSetupForm(page);
    if (checked.setupForm.outcome != qtx::SetupFormOutcome::Ready) {
        message = checked.setupForm.failure;
        return false;
    }
    // The window would send the capacitances before it tells; here nothing goes.
    if (!checked.setupForm.request.calibrationViolation.empty()) {
        message = checked.setupForm.request.calibrationViolation;
        return false;
    }
    qtx::ApplyRowTexts(checked.setupForm, page);
    // Comes before CheckMeasureForm, so that a missing Y limit is answered by naming the option to
    // give.
    if (o.command == "watch" && !CheckWatchLimits(o, page.channelYActive, why)) {
        message = std::string(PROGRAM) + ": " + why;
        return false;
    }
    if (!CheckLimits(o, page.channelYActive, checked.limits, why)) {
        message = std::string(PROGRAM) + ": " + why;
        return false;
    }
    checked.measurePage = o.measure;
    // For the setup command measureForm stays empty. RunCommand and RunSeries dereference it
    // without a test, so they depend on this branch having filled it for measure and watch.
    if (o.command == "measure" || o.command == "watch") {
        checked.measureForm = qtx::CheckMeasureForm(checked.measurePage, true, false, page.channelYActive,
                                                    page.modeTextX, page.modeTextY, qtx::MeasureSettings{});
        if (!checked.measureForm->Starts()) {
            message = checked.measureForm->failure;
            return false;
        }
        qtx::ApplyLimitTexts(*checked.measureForm, checked.measurePage);
    }
    return CheckPublishOptions(o, message);
}

} // namespace qtxcli
