// How readings are kept: one row each as they come, packed a block to a row, read back in order
// however they are split; a store from before blocks keeps its runs; a damaged block is an error
// naming the run; the runs table's columns follow their one list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ProcessIdentity.h"
#include "ReadingBlocks.h"
#include "RunColumns.h"
#include "RunExport.h"
#include "RunQueries.h"
#include "ScratchDir.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

using namespace qtx::store;

namespace {

constexpr int SQLITE_READWRITE = 0x2;
constexpr int SQLITE_CREATE = 0x4;

// Every field differs from reading to reading, so a reading out of place or a field lost shows.
qtx::Reading MakeReading(int i, bool interrupt)
{
    qtx::Reading r;
    r.measure = interrupt ? 0 : i;
    r.elapsedS = i * 0.071;
    r.utcMs = 1765870000000 + i * 71;
    r.hasY = i % 7 != 0 || !interrupt;
    r.rawX = static_cast<uint16_t>(2048 + i % 1000);
    r.pfX = 0.001 * i - 1.5;
    if (r.hasY) {
        r.rawY = static_cast<uint16_t>(4000 - i % 900);
        r.pfY = -0.0007 * i;
    }
    if (interrupt) {
        const qtx::InterruptHit hits[] = {qtx::InterruptHit::X, qtx::InterruptHit::Y, qtx::InterruptHit::XY};
        r.kind = i % 5 == 0 ? qtx::Reading::Kind::Detection : qtx::Reading::Kind::Watch;
        r.hit = r.kind == qtx::Reading::Kind::Detection ? hits[i % 3] : qtx::InterruptHit::None;
    }
    return r;
}

StoredRun MakeRun(bool interrupt)
{
    StoredRun run;
    run.uid = NewRunUid();
    run.frontEnd = "cli";
    run.startedUtcMs = 1765870000000;
    run.interruptMode = interrupt;
    run.channelY = true;
    const ProcessIdentity me = ThisProcess();
    run.writerHost = me.host;
    run.writerPid = me.pid;
    run.writerStarted = me.started;
    return run;
}

// Writes a run of `count` readings, ended or cut off before its end as a killed program leaves it.
int64_t WriteRun(const std::string &path, int count, bool interrupt, bool ended)
{
    StoreWriter writer(path, StoreWriter::Durability::NoSync);
    writer.BeginRun(MakeRun(interrupt));
    for (int i = 1; i <= count; ++i)
        writer.AddReading(MakeReading(i, interrupt));
    if (ended)
        writer.EndRun(1765870000000 + 71 * count, qtx::RunEnd::Complete);
    writer.Flush();
    EXPECT_FALSE(writer.TakeFailure());
    return writer.CurrentRunId() ? writer.CurrentRunId() : 1;
}

int64_t Count(const std::string &path, const std::string &sql)
{
    Db db;
    EXPECT_TRUE(db.Open(path, SQLITE_READWRITE));
    Statement s(db, sql.c_str());
    return s.Step() ? s.Int(0) : -1;
}

std::vector<StoredReading> ReadAll(const std::string &path, int64_t id)
{
    RunQueries queries;
    EXPECT_TRUE(queries.Open(path)) << queries.Error();
    std::vector<StoredReading> all;
    EXPECT_TRUE(queries.ForEachReading(id, [&](const StoredReading &r) {
        all.push_back(r);
        return true;
    })) << queries.Error();
    return all;
}

void ExpectReadings(const std::vector<StoredReading> &read, int count, bool interrupt)
{
    ASSERT_EQ(read.size(), static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const StoredReading &got = read[static_cast<size_t>(i - 1)];
        const qtx::Reading want = MakeReading(i, interrupt);
        SCOPED_TRACE("reading " + std::to_string(i));
        EXPECT_EQ(got.seq, i);
        EXPECT_EQ(got.reading.kind, want.kind);
        EXPECT_EQ(got.reading.measure, want.measure);
        EXPECT_DOUBLE_EQ(got.reading.elapsedS, std::round(want.elapsedS * 1000) / 1000);
        EXPECT_EQ(got.reading.utcMs, want.utcMs);
        EXPECT_EQ(got.reading.hasY, want.hasY);
        EXPECT_EQ(got.reading.rawX, want.rawX);
        EXPECT_EQ(got.reading.pfX, want.pfX);
        EXPECT_EQ(got.reading.rawY, want.rawY);
        EXPECT_EQ(got.reading.pfY, want.pfY);
        EXPECT_EQ(got.reading.hit, want.hit);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace

// Around the block's size, in both modes, ended and cut off: every reading comes back in order
// with every field; an ended run keeps no row, a cut-off one its readings since the last block.
TEST(ReadingBlocks, EveryReadingComesBackHoweverTheRunIsSplit)
{
    const int B = static_cast<int>(BLOCK_READINGS);
    const struct {
        int count;
        bool interrupt;
        bool ended;
    } cases[] = {
        {0, false, true},         {1, false, true},      {B - 1, true, true}, {B, false, true},
        {B + 1, true, true},      {2 * B + 300, false, true}, {B, true, false},  {2 * B + 300, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.interrupt ? " interrupt" : " normal") +
                     (c.ended ? " ended" : " cut off"));
        ScratchDir dir;
        const std::string path = dir.File("runs.sqlite");
        const int64_t id = WriteRun(path, c.count, c.interrupt, c.ended);
        ExpectReadings(ReadAll(path, id), c.count, c.interrupt);
        const int64_t rows = c.ended ? 0 : c.count % B;
        EXPECT_EQ(Count(path, "SELECT count(*) FROM readings"), rows);
        EXPECT_EQ(Count(path, "SELECT coalesce(sum(count), 0) FROM reading_blocks"), c.count - rows);
    }
}

// A store of schema 2 (readings a row each, no blocks) is read as it stands, read-only; opened
// for writing it is brought forward, keeps every reading where it was, and new runs get blocks.
TEST(ReadingBlocks, AStoreFromBeforeBlocksKeepsItsRuns)
{
    ScratchDir dir;
    const std::string path = dir.File("old.sqlite");
    {
        Db old;
        ASSERT_TRUE(old.Open(path, SQLITE_READWRITE | SQLITE_CREATE));
        ASSERT_TRUE(old.Exec(MigrationStep(0)));
        ASSERT_TRUE(old.Exec(MigrationStep(1)));
        ASSERT_TRUE(old.Exec("PRAGMA user_version = 2"));
        Statement run(old, (InsertRunSql()).c_str());
        BindRunStart(run, MakeRun(true));
        ASSERT_TRUE(run.Run()) << old.Error();
        ASSERT_TRUE(old.Exec("UPDATE runs SET readings = 1500, end_reason = 'detection', ended_utc_ms = 1"));
        ReadingInsert insert(old);
        ASSERT_TRUE(old.Exec("BEGIN"));
        for (int i = 1; i <= 1500; ++i)
            ASSERT_TRUE(insert.Run(1, RowOf(MakeReading(i, true), i))) << old.Error();
        ASSERT_TRUE(old.Exec("COMMIT"));
    }
    const std::vector<uint8_t> before = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    ExpectReadings(ReadAll(path, 1), 1500, true);
    std::string exported;
    {
        RunQueries queries;
        ASSERT_TRUE(queries.Open(path));
        std::string error;
        ASSERT_TRUE(ExportRun(queries, 1, qtx::OutputFormat::Csv, exported, error)) << error;
    }
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), before)
        << "reading an older store changed it";

    const int64_t next = WriteRun(path, static_cast<int>(BLOCK_READINGS) + 5, false, true);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(Count(path, "PRAGMA user_version"), SCHEMA_VERSION);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM readings WHERE run_id = 1"), 1500);
    ExpectReadings(ReadAll(path, 1), 1500, true);
    ExpectReadings(ReadAll(path, 2), static_cast<int>(BLOCK_READINGS) + 5, false);
    RunQueries queries;
    ASSERT_TRUE(queries.Open(path));
    std::string now;
    std::string error;
    ASSERT_TRUE(ExportRun(queries, 1, qtx::OutputFormat::Csv, now, error)) << error;
    EXPECT_EQ(now, exported);
}

// A block cut short or grown (a damaged file, a hand edit) is refused with the run named, and
// nothing of it is taken for readings; a deleted run takes its blocks with it.
TEST(ReadingBlocks, ADamagedBlockIsAnErrorAndADeletedRunLeavesNone)
{
    for (const char *damage : {"data = substr(data, 1, 40)", "data = data || x'00'", "data = x''", "count = count + 1",
                               "count = 9223372036854775807",
                               "first_seq = 9223372036854775800"}) {
        SCOPED_TRACE(damage);
        ScratchDir dir;
        const std::string path = dir.File("runs.sqlite");
        const int64_t id = WriteRun(path, 10, false, true);
        {
            Db db;
            ASSERT_TRUE(db.Open(path, SQLITE_READWRITE));
            ASSERT_TRUE(db.Exec(std::string("UPDATE reading_blocks SET ") + damage));
        }
        RunQueries queries;
        ASSERT_TRUE(queries.Open(path));
        size_t seen = 0;
        EXPECT_FALSE(queries.ForEachReading(id, [&](const StoredReading &) { return ++seen > 0; }));
        EXPECT_EQ(seen, 0u);
        EXPECT_NE(queries.Error().find("run 1: a block of its readings starting at reading "), std::string::npos)
            << queries.Error();
        EXPECT_NE(queries.Error().find(" is damaged"), std::string::npos)
            << queries.Error();
    }
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    const int64_t id = WriteRun(path, 2000, false, true);
    RunQueries queries;
    ASSERT_TRUE(queries.Open(path, Access::Write));
    EXPECT_EQ(queries.DeleteRun(id), RunQueries::DeleteResult::Deleted) << queries.Error();
    EXPECT_EQ(Count(path, "SELECT count(*) FROM reading_blocks"), 0);
}

// The list of columns names every column of the runs table, in the table's order.
TEST(RunColumnsTest, ListNamesTheTablesColumns)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    Db db;
    ASSERT_TRUE(OpenStore(db, path, Access::Write).ok);
    Statement info(db, "SELECT name FROM pragma_table_info('runs')");
    std::vector<std::string> table;
    while (info.Step())
        table.push_back(info.Text(0));
    std::vector<std::string> listed;
    for (const RunColumn &column : RunColumns())
        listed.push_back(column.name);
    EXPECT_EQ(listed, table);
}

// A job posted to the writer works on the writer's own connection: it reaches the store the
// writer has open even once the path names another file.
#ifndef _WIN32 // Windows moves no file that SQLite holds open
TEST(StoreWriterPost, AJobUsesTheWritersConnection)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    const std::string moved = dir.File("moved.sqlite");
    bool marked = false;
    {
        StoreWriter writer(path, StoreWriter::Durability::NoSync);
        writer.BeginRun(MakeRun(false));
        writer.Flush();
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::rename(path + suffix, moved + suffix);
        writer.Post([&](Db *db) {
            RunQueries queries;
            marked = db && queries.Use(*db, path) && queries.MarkNoticed({writer.CurrentRunId()});
        });
    }
    EXPECT_TRUE(marked);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Count(moved, "SELECT interruption_noticed FROM runs"), 1);
}
#endif
