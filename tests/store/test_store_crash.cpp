// The real logger killed with SIGKILL at random moments of many short runs against the
// simulated board: the store stays whole (PRAGMA integrity_check) and every reading the logger
// had printed is in it, with the values it printed.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "RunQueries.h"
#include "ScratchDir.h"
#include "StoreRig.h"
#include "Sql.h"
#include "StoreSchema.h"

using namespace qtx::store;

namespace {

// The readings of the runs the process `pid` wrote, in order, wherever the store keeps them.
std::vector<qtx::Reading> ReadingsOf(const std::string &path, pid_t pid)
{
    RunQueries queries;
    EXPECT_TRUE(queries.Open(path)) << queries.Error();
    std::vector<StoredRun> runs;
    EXPECT_TRUE(queries.ListRuns(runs)) << queries.Error();
    std::vector<qtx::Reading> readings;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->writerPid == pid) {
            EXPECT_TRUE(queries.ForEachReading(run->id, [&](const StoredReading &r) {
                readings.push_back(r.reading);
                return true;
            })) << queries.Error();
        }
    }
    return readings;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Killed {
    pid_t pid = 0;
    std::string printed;
};

// Starts the logger, reads its standard output for `killAfterMs`, kills it, then reads what it
// had written before it died.
Killed RunAndKill(const std::vector<std::string> &args, int64_t killAfterMs)
{
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    Killed result;
    result.pid = fork();
    if (result.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(QTX_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    close(out[1]);
    const int64_t deadline = NowMs() + killAfterMs;
    char buffer[4096];
    for (int64_t left = killAfterMs; left > 0; left = deadline - NowMs()) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.printed.append(buffer, static_cast<size_t>(n));
    }
    kill(result.pid, SIGKILL);
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        result.printed.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(result.pid, &status, 0);
    return result;
}

// Writes each reading's measure number to a pipe: what the window would have shown.
struct ShownListener : qtx::EngineListener {
    explicit ShownListener(int fd) : m_fd(fd) {}
    void OnReading(const qtx::Reading &reading, const std::string &) override
    {
        const int32_t measure = reading.measure;
        if (write(m_fd, &measure, sizeof measure) != sizeof measure)
            _exit(3);
    }
    int m_fd;
};

} // namespace

TEST(StoreCrash, KilledLoggerLosesNoPrintedReadingAndLeavesTheStoreWhole)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    std::mt19937 random(4720);
    const std::regex line(R"(\{"time":"[^"]*","elapsed_s":[0-9.]+,"measure":([0-9]+),"x_raw":([0-9]+),)");
    int withReadings = 0;
    for (int i = 0; i < 16; ++i) {
        std::vector<std::string> args = {"qtx4720-cli", "--library", QTX_SIM_LIBRARY, "--store", path};
        if (i % 4 == 3)
            args.insert(args.end(), {"watch", "--x-low", "-50", "--x-high", "50", "--format", "jsonl", "--quiet"});
        else
            args.insert(args.end(), {"measure", "--count", "200", "--y-mode", "se", "--format", "jsonl", "--quiet"});
        const Killed killed = RunAndKill(args, std::uniform_int_distribution<int64_t>(0, 1500)(random));
        SCOPED_TRACE("run " + std::to_string(i) + ", printed:\n" + killed.printed);

        Db db;
        ASSERT_TRUE(db.Open(path, 0x1)); // read-only
        Statement check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");

        std::set<std::pair<int64_t, int64_t>> stored;
        for (const qtx::Reading &r : ReadingsOf(path, killed.pid))
            if (r.kind != qtx::Reading::Kind::Watch)
                stored.insert({r.measure, r.rawX});
        size_t printed = 0;
        for (auto it = std::sregex_iterator(killed.printed.begin(), killed.printed.end(), line);
             it != std::sregex_iterator(); ++it, ++printed)
            EXPECT_TRUE(stored.count({std::stoll((*it)[1]), std::stoll((*it)[2])}))
                << "printed but not stored: " << it->str();
        withReadings += printed > 0;
    }
    // The kills came in the middle of runs, not only before or after them.
    EXPECT_GE(withReadings, 4);
}

// The window's way: readings queued to the writer's thread without waiting. A kill at any moment
// leaves the store whole, and what it holds of the run is what was shown, less at most the
// readings still in the queue at the kill.
TEST(StoreCrash, KilledWindowWriterKeepsWhatWasShownExceptTheReadingInFlight)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    std::mt19937 random(18);
    int withShown = 0;
    for (int i = 0; i < 8; ++i) {
        int shown[2];
        ASSERT_EQ(pipe(shown), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(shown[0]);
            StoreRig rig(path);
            // Paced like a fast series: a reading every few tens of ms.
            rig.sleeper.OnSleep([&rig](unsigned ms) {
                rig.clock.AdvanceMs(ms);
                usleep(8000);
            });
            ShownListener listener(shown[1]);
            rig.engine.AddListener(&listener);
            rig.RunNormal(4000, 1, true);
            _exit(0);
        }
        close(shown[1]);
        usleep(std::uniform_int_distribution<int>(20000, 600000)(random));
        kill(child, SIGKILL);
        std::vector<int32_t> measures;
        int32_t measure = 0;
        while (read(shown[0], &measure, sizeof measure) == sizeof measure)
            measures.push_back(measure);
        close(shown[0]);
        waitpid(child, nullptr, 0);

        Db db;
        ASSERT_TRUE(db.Open(path, 0x1));
        Statement check(db, "PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");
        std::vector<int32_t> kept;
        for (const qtx::Reading &r : ReadingsOf(path, child))
            kept.push_back(r.measure);
        ASSERT_LE(kept.size(), measures.size() + 1); // a reading may be committed before it is shown
        for (size_t k = 0; k < std::min(kept.size(), measures.size()); ++k)
            EXPECT_EQ(kept[k], measures[k]);
        EXPECT_LE(measures.size() - std::min(measures.size(), kept.size()), 3u)
            << measures.size() << " shown, " << kept.size() << " kept";
        withShown += measures.size() > 2;
    }
    EXPECT_GE(withShown, 4);
}
