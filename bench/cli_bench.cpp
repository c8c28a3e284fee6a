// The headless logger's pacing and memory: N readings (4095 by default) at interval 0 through
// RunCli against the in-process simulated board with the real clock and real sleeps. Every
// reading must wait three exchanges of 20 ms and the 10 ms pause between cycles; the figure is
// the wall time over those waits. Then the real program's peak resident memory for a short run
// against the simulated board's library: with the run store, without it, and publishing (to a
// port of this machine where no broker listens), so that what the store and the publisher each
// cost a run that does not use them shows.
//
// Usage: bench_cli [readings]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AtUsbHid.h"
#include "Cli.h"
#include "SimBoard.h"
#include "SimLink.h"

namespace {

constexpr double MANDATED_MS_PER_READING = 3 * 20 + 10;

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The real program's peak RSS over a short run against the simulated board's library; -1 when
// it did not end with `expectedExit`.
long ProgramPeakRssKiB(int readings, const std::vector<std::string> &extra, int expectedExit = 0)
{
    std::vector<std::string> args = {QTX_CLI_PROGRAM, "--library", QTX_SIM_LIBRARY, "measure", "--count",
                                     std::to_string(readings), "--y-mode", "se"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn shares this process's memory until the exec, where a fork would copy it and
    // the child's peak would count this process's pages.
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, QTX_CLI_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expectedExit)
        return -1;
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const int readings = argc > 1 ? std::atoi(argv[1]) : 4095;
    qtxcli::UsePreciseTimers(); // as the program's main does
    // The run store of a scratch directory, never the user's own; the series below runs without
    // it (its cost is the store benchmark's figure), the program's memory is measured with it.
    char dataHome[] = "/tmp/qtx4720-cli-bench-data-XXXXXX";
    if (!mkdtemp(dataHome))
        return 1;
    setenv("XDG_DATA_HOME", dataHome, 1);
    char outputPath[] = "/tmp/qtx4720-cli-bench-XXXXXX";
    const int fd = mkstemp(outputPath);
    if (fd < 0)
        return 1;
    close(fd);

    // A quiet board on the real clock: every reading agrees at the first attempt.
    qtxsim::Scenario scenario;
    scenario.noise = qtxsim::Noise{};
    scenario.x.base = 1.0;
    scenario.y.base = -0.5;
    qtxsim::SimBoard board(scenario);
    qtxsim::SetActiveBoard(&board);

    qtxcli::CliEnv env = qtxcli::CliEnv::Real();
    env.openLibrary = [](const std::string &) { return std::make_unique<LinkedBoardModule>(); };
    env.progressTerminal = false;
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args = {"measure", "--y-mode", "se", "--count", std::to_string(readings),
                                           "--format", "csv", "-o", outputPath, "--no-store"};

    const auto start = std::chrono::steady_clock::now();
    const int code = qtxcli::RunCli(args, out, err, env);
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    qtxsim::SetActiveBoard(nullptr);
    std::remove(outputPath);
    if (code != 0) {
        std::fprintf(stderr, "bench_cli: the run ended with %d: %s\n", code, err.str().c_str());
        return 1;
    }
    // The setup (two written commands, no waits) is part of the wall time; it costs well under 1 ms.
    const double mandatedMs = readings * MANDATED_MS_PER_READING;
    std::printf("qtx4720-cli: %d readings at interval 0, real sleeps, in-process simulated board, --no-store\n", readings);
    std::printf("  wall time %10.1f ms, mandated waits %10.1f ms (3 x 20 ms + 10 ms per reading)\n", wallMs,
                mandatedMs);
    std::printf("  %.3f ms per reading beyond its waits\n", (wallMs - mandatedMs) / readings);
    std::printf("  wall / mandated   %.4f   (target <= 1.01)\n", wallMs / mandatedMs);
    std::printf("  peak RSS of this benchmark process: %ld KiB\n", PeakRssKiB());
    const long withStore = ProgramPeakRssKiB(20, {});
    const long withoutStore = ProgramPeakRssKiB(20, {"--no-store"});
    // Nothing listens on port 1: the run goes on without the broker and ends with exit 6.
    const long publishing = ProgramPeakRssKiB(20, {"--publish", "mqtt://127.0.0.1:1/bench", "--publish-timeout", "0"},
                                              6);
    std::printf("  peak RSS of qtx4720-cli, 20 readings against the simulated library (KiB):\n");
    std::printf("    with the run store %ld, --no-store %ld, with the store and --publish %ld\n", withStore,
                withoutStore, publishing);
    if (withStore > 0 && withoutStore > 0 && publishing > 0)
        std::printf("  with the store / --no-store   %.3f;   publishing / not publishing   %.3f\n",
                    static_cast<double>(withStore) / withoutStore, static_cast<double>(publishing) / withStore);
    std::filesystem::remove_all(dataHome);
    return 0;
}
