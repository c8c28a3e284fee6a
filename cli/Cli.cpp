/*
 * Runs one command line: the options are parsed, then one command gets them with a context of
 * streams and environment. CliEnv::Real supplies the real environment, whose stop flag is the one
 * the signal handler here writes, so a signal shows there only after InstallSignalHandlers.
 */
#include "Cli.h"

#include <cstdlib>

#include "BoardLibrary.h"
#include "CliParts.h"
#include "Commands.h"
#include "Options.h"
#include "Os.h"
#include "RunsCommand.h"

namespace qtxcli {

namespace {

// A volatile sig_atomic_t is what a signal handler may portably write; the handler does nothing
// else.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int signal) { g_stopSignal = signal; }

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    qtx::os::LocalTime(now, local);
    return local;
}

} // namespace

volatile std::sig_atomic_t &StopSignalFlag() { return g_stopSignal; }

void InstallSignalHandlers() { qtx::os::OnStopRequest(OnStopSignal); }

void UsePreciseTimers() { qtx::os::UsePreciseTimers(); }

CliEnv CliEnv::Real()
{
    CliEnv env;
    env.openLibrary = qtx::LoadBoardLibrary;
    env.setVariable = [](const std::string &name, const std::string &value) {
        qtx::os::SetEnvironment(name, value);
    };
    env.clock = &qtx::SystemClock();
    env.sleeper = &hid::RealSleeper();
    env.fileCalls = &qtx::PosixFileCalls();
    env.localNow = LocalNow;
    env.stopSignal = &g_stopSignal;
    env.progressTerminal = qtx::os::StandardErrorIsTerminal();
    return env;
}

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const CliEnv &env)
{
    const CommandContext ctx{out, err, env};
    Options o;
    // A value means parsing has already settled the exit code, so no command runs.
    if (const std::optional<int> ended = ParseOptions(args, o, ctx))
        return *ended;
    if (o.command == "info")
        return InfoCommand(o, ctx);
    if (o.command == "setup")
        return SetupCommand(o, ctx);
    if (o.command == "runs")
        return RunsCommand(o, ctx);
    // Every command not named above ends up here.
    return RunCommand(o, ctx);
}

} // namespace qtxcli
