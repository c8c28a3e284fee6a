#include "Cli.h"

#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

#include "BoardLibrary.h"
#include "CliParts.h"
#include "Commands.h"
#include "Options.h"
#include "RunsCommand.h"

namespace qtxcli {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int signal) { g_stopSignal = signal; }

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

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
    env.openLibrary = qtx::LoadBoardLibrary;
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
    const CommandContext ctx{out, err, env};
    Options o;
    if (const std::optional<int> ended = ParseOptions(args, o, ctx))
        return *ended;
    if (o.command == "info")
        return InfoCommand(o, ctx);
    if (o.command == "setup")
        return SetupCommand(o, ctx);
    if (o.command == "runs")
        return RunsCommand(o, ctx);
    return RunCommand(o, ctx);
}

} // namespace qtxcli
