// Runs recorded through the engine listener: the row at Start, every reading as it comes, the
// end; the results file rebuilt byte for byte from the store; the tidy formats as the logger
// writes them; listing, deleting, interrupted runs, and two writers at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ReadingBlocks.h"
#include "RunExport.h"
#include "RunQueries.h"
#include "ScratchDir.h"
#include "StoreRig.h"
#include "TidyFormats.h"

using namespace qtx::store;

namespace {

// Each call opens its own connection, so the text comes from the file and not from the writer's
// memory. The checks here are not fatal: after a failed open or export, whatever text was built is
// returned and the caller's comparison fails as well.
std::string ExportText(const std::string &path, int64_t id, qtx::OutputFormat format)
{
    RunQueries queries;
    EXPECT_TRUE(queries.Open(path)) << queries.Error();
    std::string out;
    std::string error;
    EXPECT_TRUE(ExportRun(queries, id, format, out, error)) << error;
    return out;
}

// Runs come newest first. A failure yields a vector that may be empty, so check its size before
// indexing into it.
std::vector<StoredRun> List(const std::string &path)
{
    RunQueries queries;
    EXPECT_TRUE(queries.Open(path)) << queries.Error();
    std::vector<StoredRun> runs;
    EXPECT_TRUE(queries.ListRuns(runs)) << queries.Error();
    return runs;
}

// The results file as Save To File writes it for the engine's collected lines, dated at `startUtcMs`.
std::string SavedFile(const StoreRig &rig, int64_t startUtcMs)
{
    // The fields and lines are read from the rig as it is now, so call this before the rig starts
    // another run or clears its results.
    qtx::ResultsFileData data = PageFields(rig.engine, rig.interrupt);
    // Whole seconds only: a start at 1999 ms is dated at second 1. The date is then broken down in
    // the local time zone, so the export has to use the same zone to match.
    const std::time_t seconds = startUtcMs / 1000;
    localtime_r(&seconds, &data.now);
    return qtx::BuildResultsFileHead(data) + rig.engine.CsvResults() + qtx::RESULTS_FILE_TAIL;
}

} // namespace

TEST(StoreRuns, NormalSeriesIsStoredAndExportsAsSaveToFileWrites)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    StoreRig rig(path);
    // Twelve measures with a second argument of 2 give 12 / 2 = 6 readings.
    rig.RunNormal(12, 2, true);
    ASSERT_EQ(rig.engine.RunReadings().size(), 6u);
    // The checks below read the file through other connections, so what the writer still holds has
    // to be written out first.
    rig.writer->Flush();
    ASSERT_GT(rig.recorder->CurrentRunId(), 0);

    const std::vector<StoredRun> runs = List(path);
    ASSERT_EQ(runs.size(), 1u);
    const StoredRun &run = runs[0];
    EXPECT_EQ(run.uid, rig.recorder->CurrentRunUid());
    EXPECT_EQ(run.endReason, std::optional<std::string>("complete"));
    EXPECT_EQ(run.frontEnd, "cli");
    EXPECT_FALSE(run.interruptMode);
    EXPECT_TRUE(run.channelY);
    EXPECT_EQ(run.readings, 6);
    EXPECT_EQ(run.results, 6);
    // The stored times come from the virtual clock, which makes them exact: the run starts at the
    // clock's zero and ends at the time the clock still shows.
    EXPECT_EQ(run.startedUtcMs, VirtualClock::UTC_AT_ZERO_MS);
    ASSERT_TRUE(run.endedUtcMs);
    EXPECT_EQ(*run.endedUtcMs, rig.clock.UtcMs());

    RunQueries queries;
    ASSERT_TRUE(queries.Open(path));
    size_t index = 0;
    ASSERT_TRUE(queries.ForEachReading(run.id, [&](const StoredReading &stored) {
        // The index moves on as the live reading is fetched, so the first call compares live
        // reading 0 with sequence number 1: stored numbers start at 1 and have no gaps.
        const qtx::Reading &live = rig.engine.RunReadings()[index++];
        EXPECT_EQ(stored.seq, static_cast<int64_t>(index));
        EXPECT_EQ(stored.reading.measure, live.measure);
        EXPECT_EQ(stored.reading.utcMs, live.utcMs);
        EXPECT_EQ(stored.reading.rawX, live.rawX);
        EXPECT_EQ(stored.reading.rawY, live.rawY);
        EXPECT_EQ(stored.reading.pfX, live.pfX);
        EXPECT_EQ(stored.reading.pfY, live.pfY);
        EXPECT_EQ(qtx::TidyCsvRow(stored.reading), qtx::TidyCsvRow(live));
        return true;
    }));
    // Without this count, a loop that visited no readings, or too few of them, would pass.
    EXPECT_EQ(index, 6u);

    EXPECT_EQ(ExportText(path, run.id, qtx::OutputFormat::Qtx), SavedFile(rig, run.startedUtcMs));
    // The two tidy formats are framed differently: CSV has a header and no summary, while JSON
    // lines have no header and end with a summary gathered over all the readings.
    std::string csv = qtx::TidyCsvHeader();
    std::string jsonl;
    qtx::RunSummary summary;
    for (const qtx::Reading &r : rig.engine.RunReadings()) {
        csv += qtx::TidyCsvRow(r);
        jsonl += qtx::TidyJsonLine(r);
        summary.Add(r);
    }
    EXPECT_EQ(ExportText(path, run.id, qtx::OutputFormat::Csv), csv);
    EXPECT_EQ(ExportText(path, run.id, qtx::OutputFormat::Jsonl), jsonl + qtx::TidyJsonSummary(summary));
}

TEST(StoreRuns, InterruptWatchKeepsWindowReadingsAndExportsOnlyTheDetection)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    StoreRig rig(path);
    // Inside the window for a while, then the window moves so the reading is out.
    rig.StartWatch(0, 4095);
    // Still measuring after this drive shows that no reading left the wide window, so the run can
    // end only by the explicit stop.
    rig.Drive(5000);
    ASSERT_TRUE(rig.engine.Measuring());
    rig.engine.Stop();
    EXPECT_FALSE(rig.recorder->Recording()) << "the stop ends the stored run at once";
    const size_t watched = rig.engine.RunReadings().size();
    ASSERT_GT(watched, 3u);

    // SavedFile takes all the lines the engine has collected, so they are cleared to leave only
    // those of the second watch for the comparison.
    rig.engine.ClearResults();
    // The reading lies outside this narrower window, so the watch ends by itself with a detection
    // and needs no stop.
    rig.StartWatch(3000, 4000);
    rig.Drive(5000);
    ASSERT_FALSE(rig.engine.Measuring());
    rig.writer->Flush();

    const std::vector<StoredRun> runs = List(path);
    ASSERT_EQ(runs.size(), 2u);
    const StoredRun &detected = runs[0]; // newest first
    const StoredRun &stopped = runs[1];
    EXPECT_EQ(stopped.endReason, std::optional<std::string>("stopped"));
    // Readings and results are counted apart: a watch stores each reading inside the window, but
    // only a detection counts as a result. The stopped run therefore has more than three readings
    // and no results.
    EXPECT_EQ(stopped.readings, static_cast<int64_t>(watched));
    EXPECT_EQ(stopped.results, 0);
    EXPECT_EQ(detected.endReason, std::optional<std::string>("detection"));
    EXPECT_TRUE(detected.interruptMode);
    EXPECT_EQ(detected.results, 1);
    EXPECT_EQ(ExportText(path, detected.id, qtx::OutputFormat::Qtx), SavedFile(rig, detected.startedUtcMs));

    RunQueries queries;
    ASSERT_TRUE(queries.Open(path));
    std::vector<qtx::Reading> stored;
    queries.ForEachReading(detected.id, [&](const StoredReading &r) {
        stored.push_back(r.reading);
        return true;
    });
    // The first reading is already outside the window, so the detection is the only one this run
    // holds.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].kind, qtx::Reading::Kind::Detection);
    EXPECT_EQ(stored[0].hit, rig.engine.RunReadings().back().hit);
}

TEST(StoreRuns, StopDuringACycleKeepsItsLastReadingThenEndsAsStopped)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    StoreRig rig(path);
    qtx::NormalRun run;
    // Far more than the four readings expected, so the run cannot complete before the stop takes
    // effect.
    run.number = 50;
    bool asked = false;
    bool openWhileStopping = false;
    // Stop is asked in the middle of the fourth cycle's exchanges.
    rig.sleeper.OnSleep([&](unsigned ms) {
        rig.clock.AdvanceMs(ms);
        // Three readings present and a cycle in progress means the fourth is under way. The flag
        // keeps later sleeps from asking again.
        if (asked || rig.engine.RunReadings().size() != 3 || !rig.engine.CycleInProgress())
            return;
        asked = true;
        // RequestStop only asks: the recorder must still be recording right after it, so that the
        // reading of the current cycle has a run to go to.
        rig.engine.RequestStop();
        openWhileStopping = rig.recorder->Recording();
    });
    rig.engine.StartNormal(run);
    rig.Drive(100000);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(openWhileStopping); // the cycle in progress still counts
    EXPECT_FALSE(rig.recorder->Recording());
    rig.writer->Flush();
    const std::vector<StoredRun> runs = List(path);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endReason, std::optional<std::string>("stopped"));
    EXPECT_EQ(runs[0].readings, static_cast<int64_t>(rig.engine.RunReadings().size()));
    // Three readings before the request plus the one whose cycle was in progress.
    EXPECT_EQ(runs[0].readings, 4);
}

TEST(StoreRuns, ListDeleteAndUnknownRuns)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    {
        // There is no flush here: the rig is destroyed at the end of the block, and the list read
        // afterwards must still hold all three runs.
        StoreRig rig(path);
        for (int i = 0; i < 3; ++i)
            rig.RunNormal(2, 1, false);
    }
    std::vector<StoredRun> runs = List(path);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_GT(runs[0].id, runs[2].id);

    RunQueries writer;
    // Deleting needs write access, which has to be asked for; the other queries in these tests
    // open without it.
    ASSERT_TRUE(writer.Open(path, Access::Write));
    EXPECT_EQ(writer.DeleteRun(runs[1].id), RunQueries::DeleteResult::Deleted);
    // Deleting the same run twice is told apart from success, and the reason is left in Error().
    EXPECT_EQ(writer.DeleteRun(runs[1].id), RunQueries::DeleteResult::NoSuchRun);
    EXPECT_NE(writer.Error().find("there is no run"), std::string::npos) << writer.Error();
    EXPECT_EQ(List(path).size(), 2u);
    std::string out;
    std::string error;
    EXPECT_FALSE(ExportRun(writer, runs[1].id, qtx::OutputFormat::Qtx, out, error));
    EXPECT_NE(error.find("no run " + std::to_string(runs[1].id)), std::string::npos) << error;

    // A missing store lists nothing and is not created by looking.
    RunQueries missing;
    // Open succeeds when the file is not there, whereas OpenStore reports a missing store as not
    // ok.
    ASSERT_TRUE(missing.Open(dir.File("other.sqlite")));
    std::vector<StoredRun> none;
    EXPECT_TRUE(missing.ListRuns(none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.sqlite")));
}

#ifndef _WIN32 // the writer that dies is a forked copy of this process
TEST(StoreRuns, RunOfAProcessThatDiedIsInterruptedOnceNoticed)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    // The fork comes before this process opens the store, since an SQLite connection must not be
    // carried across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StoreRig rig(path);
        rig.StartWatch(0, 4095);
        rig.Drive(3000);
        // _exit runs no destructors, so readings not flushed here would never reach the file.
        rig.writer->Flush();
        _exit(0); // no destructor: as a crash leaves it
    }
    int status = 0;
    // Waiting also reaps the child, so its pid is gone before the store is asked which runs have
    // lost their writer.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    // A run of this process that is still going is not interrupted.
    StoreRig live(path);
    live.StartWatch(0, 4095);
    live.Drive(1000);
    live.writer->Flush();

    RunQueries queries;
    ASSERT_TRUE(queries.Open(path, Access::Write));
    std::vector<StoredRun> interrupted;
    ASSERT_TRUE(queries.InterruptedRuns(interrupted));
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].writerPid, child);
    EXPECT_FALSE(interrupted[0].endReason);
    EXPECT_GT(interrupted[0].readings, 0);
    ASSERT_TRUE(queries.MarkNoticed({interrupted[0].id}));
    // The vector still holds the run from the first call, so finding it empty also shows that the
    // query replaces the old contents.
    ASSERT_TRUE(queries.InterruptedRuns(interrupted));
    EXPECT_TRUE(interrupted.empty());
}
#endif

TEST(StoreRuns, TwoWritersAtOnceEachKeepTheirRun)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    constexpr int READINGS = 300;
    auto write = [&](int channel) {
        // Each thread has its own writer on the same file, so the two compete for the store as
        // separate programs would.
        StoreWriter writer(path);
        StoredRun run;
        run.uid = NewRunUid();
        run.frontEnd = channel == 0 ? "window" : "cli";
        run.startedUtcMs = 1000 + channel;
        writer.BeginRun(run);
        for (int i = 1; i <= READINGS; ++i) {
            qtx::Reading r;
            r.measure = i;
            // The values show which thread wrote a reading: channel 0 writes 1 to 300 and channel
            // 1 writes 1001 to 1300, so one stored under the wrong run is noticed.
            r.rawX = static_cast<uint16_t>(channel * 1000 + i);
            writer.AddReading(r);
        }
        writer.EndRun(5000, qtx::RunEnd::Complete);
        writer.Flush();
        const std::optional<std::string> failure = writer.TakeFailure();
        // gtest evaluates the streamed message only when the check fails, so the optional is
        // dereferenced only when it holds a failure.
        EXPECT_FALSE(failure) << *failure;
    };
    std::thread a(write, 0);
    std::thread b(write, 1);
    a.join();
    b.join();
    const std::vector<StoredRun> runs = List(path);
    ASSERT_EQ(runs.size(), 2u);
    RunQueries queries;
    ASSERT_TRUE(queries.Open(path));
    for (const StoredRun &run : runs) {
        EXPECT_EQ(run.readings, READINGS);
        // Which run comes first in the list depends on how the threads were scheduled, so the
        // front end tells them apart.
        const int channel = run.frontEnd == "window" ? 0 : 1;
        int expected = 1;
        queries.ForEachReading(run.id, [&](const StoredReading &r) {
            EXPECT_EQ(r.reading.rawX, channel * 1000 + expected++);
            return true;
        });
        // The counter starts at 1 and moves once per reading, so 301 means all 300 were seen in
        // order.
        EXPECT_EQ(expected, READINGS + 1);
    }
}

namespace {

int64_t Count(const std::string &path, const std::string &sql)
{
    qtx::store::Db db;
    EXPECT_TRUE(db.Open(path, 0x1));
    Statement s(db, sql.c_str());
    return s.Step() ? s.Int(0) : -1;
}

} // namespace

TEST(StoreRuns, ARunBeingWrittenIsKeptAndItsIdIsNeverGivenAgain)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    StoreRig rig(path);
    rig.StartWatch(0, 4095);
    rig.Drive(1000);
    rig.writer->Flush();
    const int64_t id = rig.recorder->CurrentRunId();
    ASSERT_GT(id, 0);

    RunQueries store;
    ASSERT_TRUE(store.Open(path, Access::Write));
    // The run's row names this process as its writer, and this process is alive, so the delete is
    // refused.
    EXPECT_EQ(store.DeleteRun(id), RunQueries::DeleteResult::StillRunning);
    const ProcessIdentity me = ThisProcess();
    EXPECT_NE(store.Error().find("run " + std::to_string(id) + " is still being written by qtx4720-cli on " + me.host +
                                 " (pid " + std::to_string(me.pid) + ")"),
              std::string::npos)
        << store.Error();
    EXPECT_EQ(List(path).size(), 1u);

    // Deleted all the same behind its back (its host could not tell it was running): the writer
    // stops, says so once, and adds no reading without a run.
    {
        qtx::store::Db raw;
        // Opened for reading and writing without the create flag, and past DeleteRun, whose check
        // would refuse.
        ASSERT_TRUE(raw.Open(path, 0x2));
        ASSERT_TRUE(raw.Exec("DELETE FROM readings; DELETE FROM runs"));
    }
    rig.Drive(1000);
    rig.engine.Stop();
    rig.writer->Flush();
    const std::optional<std::string> failure = rig.writer->TakeFailure();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("run " + std::to_string(id) + " was deleted"), std::string::npos) << *failure;
    EXPECT_FALSE(rig.writer->TakeFailure());
    EXPECT_EQ(Count(path, "SELECT count(*) FROM readings"), 0);

    StoreRig next(path);
    next.RunNormal(2, 1, false);
    next.writer->Flush();
    // The runs table is empty by now, and a plain SQLite rowid would start at 1 again; the new id
    // must still follow the deleted one.
    EXPECT_EQ(next.recorder->CurrentRunId(), id + 1);
}

// A store of the first schema keeps its runs and readings; readings a deleted run left behind
// never join a new run.
TEST(StoreRuns, OlderStoreIsBroughtForwardWithItsRuns)
{
    ScratchDir dir;
    const std::string current = dir.File("current.sqlite");
    {
        StoreRig rig(current);
        for (int i = 0; i < 3; ++i)
            rig.RunNormal(3, 1, true);
    }
    const std::string path = dir.File("old.sqlite");
    {
        qtx::store::Db old;
        ASSERT_TRUE(old.Open(path, 0x2 | 0x4));
        // The old store is built by hand: the first migration step makes the tables, and
        // user_version 1 below marks the file so that opening it applies the later steps.
        ASSERT_TRUE(old.Exec(MigrationStep(0)));
        // SELECT * copies by position, so this holds only while the runs table has the same
        // columns in the same order in both schemas.
        ASSERT_TRUE(old.Exec("ATTACH '" + current + "' AS now; INSERT INTO runs SELECT * FROM now.runs; DETACH now;"
                             "PRAGMA user_version = 1"));
        // Readings a row each, as the first schema kept them.
        RunQueries queries;
        ASSERT_TRUE(queries.Open(current));
        ReadingInsert insert(old);
        for (int64_t id = 1; id <= 3; ++id)
            ASSERT_TRUE(queries.ForEachReading(id, [&](const StoredReading &r) {
                return insert.Run(id, RowOf(r.reading, r.seq));
            }));
        // Only the row in runs goes; the three readings of run 3 stay behind. A new run given id
        // 3, the highest id left plus one, would take them over, so the next run must get 4.
        ASSERT_TRUE(old.Exec("DELETE FROM runs WHERE id = 3"));
    }
    const std::string exported = ExportText(current, 2, qtx::OutputFormat::Csv);
    // Newest first puts run 3 at index 0, so index 1 is run 2, the one exported above.
    const int64_t readings = List(current)[1].readings;
    {
        // Opening the old file through the rig's writer is what migrates it.
        StoreRig rig(path);
        rig.RunNormal(2, 1, false);
        rig.writer->Flush();
        EXPECT_FALSE(rig.writer->TakeFailure());
        EXPECT_EQ(rig.recorder->CurrentRunId(), 4);
    }
    EXPECT_EQ(Count(path, "PRAGMA user_version"), SCHEMA_VERSION);
    std::vector<int64_t> ids;
    for (const StoredRun &run : List(path))
        ids.push_back(run.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 4}));
    RunQueries queries;
    ASSERT_TRUE(queries.Open(path));
    ASSERT_TRUE(queries.FindRun(2));
    EXPECT_EQ(queries.FindRun(2)->readings, readings);
    EXPECT_EQ(ExportText(path, 2, qtx::OutputFormat::Csv), exported);
    size_t fourth = 0;
    // The callback counts and always returns true, so the walk goes on to the end. Two readings
    // means that run 4 has its own and none of those left behind.
    EXPECT_TRUE(queries.ForEachReading(4, [&](const StoredReading &) { return ++fourth > 0; }));
    EXPECT_EQ(fourth, 2u);
}
