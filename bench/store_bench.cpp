// The run store's costs, each beside a baseline measured in the same run:
//   commit  the commit of one reading (queue, insert, commit, back), median and p99, with
//           synchronous=FULL (the store's choice) and NORMAL; bytes per reading on disk
//   read    listing 1000 runs and exporting a 4095-reading run, against the sqlite3 shell
//           reading the same rows
//   logger  the logger's series wall time with the store against --no-store (real program,
//           simulated board, interval 0)
//   open    opening a store of about 1 GB for writing (its damage check included) against a
//           store holding one run, and against a whole-file check (quick_check) of the large one
//   pack    not a figure: packs a run's rows into blocks as the writer does at a run's end, for
//           python_bench.py, which writes its long run's rows straight into the table
// Usage: bench_store commit|read|logger [readings] | open [megabytes] | pack store run-id
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>
#include <vector>

#include "ProcessIdentity.h"
#include "ReadingBlocks.h"
#include "RunExport.h"
#include "RunQueries.h"
#include "Sql.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

using namespace qtx::store;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds with a fraction, since a single commit can take well under one. The clock is
// steady, so a change of the system time during a run does not reach the figures.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Takes its own copy of the values to sort, so the caller's order stays as measured. The index is
// p times the size, cut to a whole number: 9 rounds at 0.5 give 4.5, so index 4, the fifth
// smallest and true median. The min keeps p = 1 on the last element. At least one value is needed,
// because size() - 1 wraps around for none.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// mkdtemp replaces the XXXXXX in place with a unique ending and creates the directory, so runs of
// the benchmark side by side do not share stores. The caller removes the directory when done.
std::string TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qtx4720-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::exit(1);
    return pattern;
}

// Made from i alone, so every store in a comparison gets the same rows. Readings are 71 ms apart:
// i = 130 gives 9.23 s elapsed, rawX 2078, rawY 1970, pfX 0.030 and pfY -0.030. The remainders
// keep the raw values within 2048 to 2147 and 1951 to 2000 however long the run is.
qtx::Reading MakeReading(int i)
{
    qtx::Reading r;
    r.measure = i;
    r.elapsedS = i * 0.071;
    r.utcMs = 1765870000000 + i * 71;
    r.hasY = true;
    r.rawX = static_cast<uint16_t>(2048 + i % 100);
    r.rawY = static_cast<uint16_t>(2000 - i % 50);
    r.pfX = 0.001 * (i % 100);
    r.pfY = -0.001 * (i % 50);
    return r;
}

// Each call takes a new uid, so one store can hold many of these runs. Channel Y is on to match
// MakeReading, which fills both channels.
StoredRun MakeRun(int64_t started)
{
    StoredRun run;
    run.uid = NewRunUid();
    run.frontEnd = "cli";
    run.startedUtcMs = started;
    run.channelY = true;
    run.file.modeTextX = "Single-ended";
    run.file.modeTextY = "Single-ended";
    return run;
}

// Per-reading round trips through the writer; returns the times in ms.
// Per-reading round trips through the writer, as the logger waits for them (queue, insert,
// commit, back); the sync that follows a commit is waited for before the next reading, as the
// readings of a run are far apart. Returns the times in ms.
std::vector<double> CommitTimes(const std::string &path, StoreWriter::Durability durability, int readings)
{
    StoreWriter writer(path, durability);
    writer.BeginRun(MakeRun(1));
    // The run's own row is written before timing starts, so its cost does not land in the first
    // reading's time.
    writer.Flush();
    std::vector<double> times;
    for (int i = 1; i <= readings; ++i) {
        const auto start = Clock::now();
        writer.WaitCommitted(writer.AddReading(MakeReading(i)));
        // The time is taken before the Flush below, which leaves the wait for a later sync out of
        // the figure. With SyncInCommit the sync is part of the commit and so is counted.
        times.push_back(Ms(start));
        writer.Flush();
    }
    writer.EndRun(2, qtx::RunEnd::Complete);
    return times;
}

int Commit(int readings)
{
    const std::string dir = TempDir();
    std::printf("Run store: the commit of one reading, %d readings each (queue, insert, commit, back)\n", readings);
    const struct {
        StoreWriter::Durability durability;
        const char *name;
    } modes[] = {{StoreWriter::Durability::SyncAfterCommit, "NORMAL, then the WAL synced (the store's choice)"},
                 {StoreWriter::Durability::SyncInCommit, "FULL (synced inside the commit)"},
                 {StoreWriter::Durability::NoSync, "NORMAL without a sync (a power cut may lose commits)"}};
    for (const auto &mode : modes) {
        // The loop variable is a reference into modes, so the pointer difference is the index: the
        // files are 0.sqlite, 1.sqlite and 2.sqlite, a fresh store for each durability.
        const std::vector<double> times = CommitTimes(dir + "/" + std::to_string(&mode - modes) + ".sqlite",
                                                      mode.durability, readings);
        std::printf("  %-52s median %8.3f ms   p99 %8.3f ms\n", mode.name, Percentile(times, 0.5),
                    Percentile(times, 0.99));
    }
    // Bytes on disk per reading: a 4095-reading run against an empty store, after a checkpoint.
    const std::string empty = dir + "/empty.sqlite";
    const std::string big = dir + "/big.sqlite";
    // Both stores get the same run and differ only in its readings, so subtracting the file sizes
    // cancels what the schema and the run's row take up.
    for (const std::string &path : {empty, big}) {
        StoreWriter writer(path, StoreWriter::Durability::NoSync);
        writer.BeginRun(MakeRun(1));
        // The test on the path sits in the loop condition, so the empty store gets no readings at
        // all.
        for (int i = 1; path == big && i <= 4095; ++i)
            writer.AddReading(MakeReading(i));
        writer.EndRun(2, qtx::RunEnd::Complete); // its readings packed, as a run leaves them
        // Moves the content of the WAL into the main file, as file_size looks at that file alone.
        // It is posted after EndRun so that the packed blocks are included.
        writer.Post([](Db *db) {
            if (db)
                db->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        });
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(big) - std::filesystem::file_size(empty));
    std::printf("  bytes per reading on disk (two channels): %.1f (a results-file line: about 40)\n", bytes / 4095);
    std::filesystem::remove_all(dir);
    return 0;
}

// Times a whole process: the system shell, the start of sqlite3, the query and the printing of its
// rows to /dev/null. Both texts are put between single quotes, so the SQL passed in has to do
// without them. Returns -1 when the command fails.
double ShellMs(const std::string &path, const std::string &sql)
{
    const std::string command = "sqlite3 -readonly '" + path + "' '" + sql + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return Ms(start);
}

int Read()
{
    const std::string dir = TempDir();
    const std::string path = dir + "/runs.sqlite";
    {
        // The block ends the writer's life before the first round, so the rounds read a store that
        // nobody is writing to.
        StoreWriter writer(path, StoreWriter::Durability::NoSync);
        for (int r = 0; r < 1000; ++r) {
            writer.BeginRun(MakeRun(1765870000000 + r * 1000));
            for (int i = 1; i <= 3; ++i)
                writer.AddReading(MakeReading(i));
            writer.EndRun(1765870000500 + r * 1000, qtx::RunEnd::Complete);
        }
        // The long run starts at 1765880000000, later than the last short one at 1765870999000. In
        // a list with the newest first it is therefore at the front, where the export below picks
        // it up.
        writer.BeginRun(MakeRun(1765880000000));
        for (int i = 1; i <= 4095; ++i)
            writer.AddReading(MakeReading(i));
        writer.EndRun(1765880300000, qtx::RunEnd::Complete);
    }
    constexpr int ROUNDS = 9;
    std::vector<double> list, listShell, exported, exportShell;
    for (int round = 0; round < ROUNDS; ++round) {
        auto start = Clock::now();
        // A new RunQueries in each round puts the opening of the store into the time, as the shell
        // also opens it each time.
        RunQueries queries;
        std::vector<StoredRun> runs;
        // 1001 is the 1000 short runs and the long one; another count means the store was not
        // built or read as planned, and no figures are printed.
        if (!queries.Open(path) || !queries.ListRuns(runs) || runs.size() != 1001)
            return 1;
        list.push_back(Ms(start));
        listShell.push_back(ShellMs(path, "SELECT * FROM runs ORDER BY started_utc_ms DESC, id DESC"));
        start = Clock::now();
        RunQueries exporter;
        std::string text;
        std::string error;
        if (!exporter.Open(path) || !ExportRun(exporter, runs.front().id, qtx::OutputFormat::Qtx, text, error))
            return 1;
        exported.push_back(Ms(start));
        // The shell reads what the store holds of the run: its blocks and any rows not packed.
        const std::string id = std::to_string(runs.front().id);
        exportShell.push_back(ShellMs(path, "SELECT * FROM reading_blocks WHERE run_id = " + id +
                                                " ORDER BY first_seq; SELECT * FROM readings WHERE run_id = " + id +
                                                " ORDER BY seq"));
    }
    std::printf("Run store: reading it back, median of %d rounds (the shell's time includes its start)\n", ROUNDS);
    const double l = Percentile(list, 0.5), ls = Percentile(listShell, 0.5);
    const double e = Percentile(exported, 0.5), es = Percentile(exportShell, 0.5);
    // A ratio below 1 means that the store's own code was faster than the shell, whose time
    // includes starting a process.
    std::printf("  list 1000 runs:              %8.2f ms   sqlite3 shell %8.2f ms   ratio %.2f\n", l, ls, l / ls);
    std::printf("  export a 4095-reading run:   %8.2f ms   sqlite3 shell %8.2f ms   ratio %.2f\n", e, es, e / es);
    std::filesystem::remove_all(dir);
    return 0;
}

// XDG_DATA_HOME points into the temporary directory to keep the logger's data away from the user's
// own. The option --no-store comes after the first redirection, which the shell allows: it still
// reaches the program as an argument. The two QTX_ macros must be string literals, as they are
// joined to their neighbours at compile time.
double LoggerMs(const std::string &dataHome, int readings, bool store)
{
    const std::string command = "XDG_DATA_HOME='" + dataHome + "' '" QTX_CLI_PROGRAM "' --library '" QTX_SIM_LIBRARY
                                "' measure --count " + std::to_string(readings) + " --y-mode se --quiet > /dev/null" +
                                (store ? "" : " --no-store") + " 2>/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return Ms(start);
}

int Logger(int readings)
{
    const std::string dir = TempDir();
    constexpr int ROUNDS = 5;
    std::vector<double> with, without;
    // The two kinds take turns, so a slow drift of the machine's speed falls on both rather than
    // on one.
    for (int round = 0; round < ROUNDS; ++round) {
        without.push_back(LoggerMs(dir, readings, false));
        with.push_back(LoggerMs(dir, readings, true));
    }
    const double w = Percentile(with, 0.5), wo = Percentile(without, 0.5);
    std::printf("Logger series of %d readings at interval 0, median of %d runs each\n", readings, ROUNDS);
    std::printf("  --no-store %9.1f ms   with the store %9.1f ms   with / without %.3f   (target <= 1.01)\n", wo, w,
                w / wo);
    std::filesystem::remove_all(dir);
    return 0;
}

// A store of about `megabytes`: runs of 4095 readings, written in large transactions.
bool BuildLargeStore(const std::string &path, int megabytes)
{
    {
        StoreWriter writer(path, StoreWriter::Durability::NoSync);
        // This run, made by the real writer, is the template: the INSERT below copies the row with
        // id 1 and replaces only the id, the uid, the two counts and the last column. The path
        // must therefore name a new store.
        writer.BeginRun(MakeRun(1765870000000));
        writer.EndRun(1765870000500, qtx::RunEnd::Complete);
    }
    Db db;
    // The store is thrown away after the benchmark, so durability is given up for a quicker build.
    if (!OpenStore(db, path, Access::Write).ok || !db.Exec("PRAGMA synchronous = OFF"))
        return false;
    Statement run(db, "INSERT INTO runs SELECT NULL, ?1, started_utc_ms, ended_utc_ms, end_reason, front_end, "
                      "program_version, mode, channel_y, 4095, 4095, setup_channel_y_active, setup_auto_calibration, "
                      "setup_auto_capacitance, calib_const_x, calib_const_y, mode_text_x, mode_text_y, "
                      "pos_cap_x_active, pos_cap_x_text, neg_cap_x_active, neg_cap_x_text, pos_cap_y_active, "
                      "pos_cap_y_text, neg_cap_y_active, neg_cap_y_text, interrupt_mode_checked, lower_limit_x_text, "
                      "upper_limit_x_text, lower_limit_y_text, upper_limit_y_text, measure_config, measure_timing, "
                      "interrupt_time, writer_host, writer_pid, writer_started, 0 FROM runs WHERE id = 1");
    Statement reading(db, "INSERT INTO readings VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, NULL)");
    // A shift by 20 turns megabytes into bytes: 1024 becomes 1073741824.
    const uint64_t target = static_cast<uint64_t>(megabytes) << 20;
    // The size test sees the main file only, and pages still in the WAL count once a checkpoint
    // has moved them. The finished store can thus end somewhat above the target.
    for (int64_t r = 2; std::filesystem::file_size(path) < target; ++r) {
        if (!db.Exec("BEGIN"))
            return false;
        run.Bind(1, NewRunUid()).Run();
        // Read straight after the run's insert, since inserts that follow on this connection can
        // change the value.
        const int64_t id = sqlite3_last_insert_rowid(db.Handle());
        for (int i = 1; i <= 4095; ++i) {
            const qtx::Reading x = MakeReading(i);
            reading.Bind(1, id).Bind(2, static_cast<int64_t>(i)).Bind(3, static_cast<int64_t>(i * 71));
            reading.Bind(4, x.utcMs).Bind(5, static_cast<int64_t>(x.rawX)).Bind(6, x.pfX);
            reading.Bind(7, static_cast<int64_t>(x.rawY)).Bind(8, x.pfY);
            if (!reading.Run())
                return false;
        }
        // One transaction per run, and a checkpoint after every sixteenth to keep the WAL short
        // and let the file size catch up.
        if (!db.Exec("COMMIT") || (r % 16 == 0 && !db.Exec("PRAGMA wal_checkpoint(TRUNCATE)")))
            return false;
    }
    return db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The time is computed before db is destroyed, so closing the store is not part of it. Returns -1
// when the store does not open.
double OpenForWritingMs(const std::string &path)
{
    const auto start = Clock::now();
    Db db;
    if (!OpenStore(db, path, Access::Write).ok)
        return -1;
    return Ms(start);
}

int Open(int megabytes)
{
    const std::string dir = TempDir();
    const std::string small = dir + "/small.sqlite";
    const std::string large = dir + "/large.sqlite";
    {
        StoreWriter writer(small, StoreWriter::Durability::NoSync);
        writer.BeginRun(MakeRun(1765870000000));
        writer.EndRun(1765870000500, qtx::RunEnd::Complete);
    }
    const auto built = Clock::now();
    if (!BuildLargeStore(large, megabytes)) {
        std::fprintf(stderr, "could not build the large store\n");
        return 1;
    }
    std::printf("Run store: opening for writing, the damage check included (a %.0f MB store built in %.0f s)\n",
                static_cast<double>(std::filesystem::file_size(large)) / (1 << 20), Ms(built) / 1000);
    constexpr int ROUNDS = 15;
    std::vector<double> smallMs, largeMs;
    for (int round = 0; round < ROUNDS; ++round) {
        smallMs.push_back(OpenForWritingMs(small));
        largeMs.push_back(OpenForWritingMs(large));
    }
    const double s = Percentile(smallMs, 0.5), l = Percentile(largeMs, 0.5);
    std::printf("  open, one run:        %8.2f ms (median of %d)\n", s, ROUNDS);
    std::printf("  open, %5d MB:        %8.2f ms   ratio %.2f\n", megabytes, l, l / s);
    Db db;
    if (OpenStore(db, large, Access::Write).ok) {
        const auto start = Clock::now();
        Statement check(db, "PRAGMA quick_check");
        const bool ok = check.Step() && check.Text(0) == "ok";
        const double q = Ms(start);
        std::printf("  a whole-file quick_check of it, for comparison: %.0f ms (%s), %.0f times the open\n", q,
                    ok ? "ok" : "failed", q / l);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// The chain stops at the first step that fails, and db.Error() then tells of that step. BEGIN
// IMMEDIATE takes the write lock up front rather than at the first write. The checkpoint has to
// follow COMMIT, as it cannot run inside the write transaction.
int Pack(const std::string &path, int64_t runId)
{
    Db db;
    if (!OpenStore(db, path, Access::Write).ok || !db.Exec("BEGIN IMMEDIATE") || !PackReadings(db, runId, true) ||
        !db.Exec("COMMIT") || !db.Exec("PRAGMA wal_checkpoint(TRUNCATE)")) {
        std::fprintf(stderr, "bench_store pack: %s\n", db.Error().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "commit";
    // One number serves as readings or megabytes, depending on the mode. If it is absent, not a
    // number or not positive, the mode's own default applies: 500, 300 or 1024. For pack this
    // argument is the store's path, and the number goes unused.
    const int readings = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "commit")
        return Commit(readings > 0 ? readings : 500);
    if (mode == "read")
        return Read();
    if (mode == "logger")
        return Logger(readings > 0 ? readings : 300);
    if (mode == "open")
        return Open(readings > 0 ? readings : 1024);
    // Needs exactly a path and a run id; any other count of arguments falls through to the usage
    // text and exit code 2.
    if (mode == "pack" && argc == 4)
        return Pack(argv[2], std::atoll(argv[3]));
    std::fprintf(stderr, "usage: bench_store commit|read|logger [readings] | open [megabytes] | pack store run-id\n");
    return 2;
}
