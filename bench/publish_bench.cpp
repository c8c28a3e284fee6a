// Publishing to an MQTT broker (a mosquitto started here on 127.0.0.1):
//   rate    how many readings a second the publisher gets acknowledged by a local broker, and
//           what one reading costs the run (the append to the queue), beside the board's
//           fastest pace;
//   series  the real qtx4720-cli, N readings at interval 0 against the simulated board's
//           library, with --publish against without, alternating, in one run.
//
// Usage: bench_publish rate [messages] | series [readings] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchTiming.h"
#include "MqttRig.h"
#include "Publisher.h"
#include "ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A series at interval 0: three exchanges of 20 ms and the 10 ms pause per reading.
constexpr double BOARD_MS_PER_READING = 3 * 20 + 10;

// One fixed JSON line, ending in a newline, is sent for each message, so no time goes into
// formatting readings and the payload size stays constant.
const char *const READING = "{\"time\":\"2026-12-16T10:00:00.000Z\",\"elapsed_s\":12.345,\"measure\":17,"
                            "\"x_raw\":2048,\"x_pf\":1.000,\"y_raw\":1024,\"y_pf\":-0.500}\n";

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Appends all messages in a tight loop, then lets Finish drain what is left. The two clock
// readings separate the cost to the caller from the full time to delivery.
int Rate(int messages)
{
    // Declared before the broker that is built on it: locals are destroyed in reverse order, so
    // the folder outlives the broker.
    ScratchDir dir;
    mqtttest::Broker broker(dir);
    if (!dir.Ok() || !broker.Start()) {
        std::fprintf(stderr, "bench_publish: cannot start mosquitto\n");
        return 1;
    }
    const qtxpublish::PublishSettingsResult settings =
        qtxpublish::BuildPublishSettings(broker.Url("bench"), "", "", nullptr);
    qtxpublish::Publisher publisher(settings.settings, qtxpublish::Identity{"bench", "sim", "1.0", "host"},
                                    static_cast<size_t>(messages) + 1);
    std::string why;
    if (!publisher.Start(why)) {
        std::fprintf(stderr, "bench_publish: %s\n", why.c_str());
        return 1;
    }
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i)
        publisher.PublishReading(READING);
    // Must be read before Finish, or the waiting would count as append cost.
    const double enqueueS = Seconds(start);
    // The clock still runs from the first append, so totalS covers the loop and the drain
    // together.
    const size_t unsent = publisher.Finish(120000);
    const double totalS = Seconds(start);
    // 1000 / 70 gives about 14.3 readings a second; 14,300 messages a second would then print as
    // roughly 1000 x.
    const double boardPerS = 1000.0 / BOARD_MS_PER_READING;
    std::printf("publishing %d readings at QoS 1 to mosquitto on 127.0.0.1, every one acknowledged\n", messages);
    std::printf("  %10.0f messages/s acknowledged (%zu unsent)\n", messages / totalS, unsent);
    std::printf("  %10.0f x the board's fastest pace of %.1f readings/s   (must be far above 1)\n",
                messages / totalS / boardPerS, boardPerS);
    std::printf("  %10.2f us per reading for the run (the append to the queue)\n", enqueueS * 1e6 / messages);
    return unsent == 0 ? 0 : 1;
}

// The program's wall time for one series; negative when it failed.
double ProgramSeconds(const ScratchDir &dir, int readings, const std::string &publishUrl)
{
    // Started before the fork, so the figure includes process creation, program start-up and exit,
    // not only the readings.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Set after the fork, so only the child's environment changes.
        setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
        std::vector<std::string> args = {QTX_CLI_PROGRAM, "--library", QTX_SIM_LIBRARY, "measure",
                                         "--y-mode", "se", "--count", std::to_string(readings),
                                         "--format", "jsonl", "-o", dir.File("series.jsonl")};
        // These two arguments are the only difference between the compared command lines.
        if (!publishUrl.empty())
            args.insert(args.end(), {"--publish", publishUrl});
        // The pointers refer to the strings inside args, so args must be complete by now and stay
        // unchanged until execv.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit keeps the child from flushing stdio buffers copied
        // from the parent; the parent sees 127 and returns -1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Seconds(start) : -1;
}

// Takes a copy, so sorting leaves the caller's vector in run order.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Three runs give index 1, the middle one; four give index 2, the upper of the two middle
    // values, with no averaging.
    return values[values.size() / 2];
}

int Series(int readings, int rounds)
{
    ScratchDir dir;
    mqtttest::Broker broker(dir);
    if (!dir.Ok() || !broker.Start()) {
        std::fprintf(stderr, "bench_publish: cannot start mosquitto\n");
        return 1;
    }
    mqtttest::Subscriber watcher(broker.Port(), "bench");
    std::vector<double> without;
    std::vector<double> with;
    // Taking turns spreads a slow drift in machine load over both sides instead of charging it to
    // one.
    for (int round = 0; round < rounds; ++round) {
        without.push_back(ProgramSeconds(dir, readings, ""));
        with.push_back(ProgramSeconds(dir, readings, broker.Url("bench")));
        // One failed run ends the benchmark, since a negative time would distort the median.
        if (without.back() < 0 || with.back() < 0) {
            std::fprintf(stderr, "bench_publish: a run of qtx4720-cli failed\n");
            return 1;
        }
    }
    const double a = Median(without);
    const double b = Median(with);
    std::printf("qtx4720-cli: %d readings at interval 0 against the simulated library, median of %d runs each\n",
                readings, rounds);
    std::printf("  without publishing %8.3f s\n  with --publish     %8.3f s\n", a, b);
    std::printf("  with / without   %.4f   (target <= 1.01)\n", b / a);
    return 0;
}

} // namespace

// Without arguments the rate mode runs; an unknown mode prints the usage and returns 2, apart from
// the 1 of a failed benchmark.
int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "rate";
    if (mode == "rate")
        return Rate(argc > 2 ? std::atoi(argv[2]) : 50000);
    if (mode == "series")
        return Series(argc > 2 ? std::atoi(argv[2]) : 200, argc > 3 ? std::atoi(argv[3]) : 3);
    std::fprintf(stderr, "usage: bench_publish rate [messages] | series [readings] [rounds]\n");
    return 2;
}
