/*
 * Answers questions about stored runs over one SQLite connection, either its own from Open() or
 * one lent through Use(); Conn() picks between them. Run rows come through ReadRuns, which adds a
 * caller's WHERE or ORDER to the common SELECT, and readings are walked inside a snapshot. A store
 * with nothing in it yet is held as m_empty, and reads then succeed without touching a connection.
 * Changes run in their own write transaction.
 */
#include "RunQueries.h"

#include <sqlite3.h>

#include "ProcessIdentity.h"
#include "ReadingBlocks.h"
#include "RunColumns.h"

namespace qtx::store {

// The result is false in every case, so a caller can end with "return done || Fail(reason)".
bool RunQueries::Fail(const std::string &reason)
{
    m_error = StoreFailureText(m_path, reason);
    return false;
}

bool RunQueries::Open(const std::string &path, Access access)
{
    m_path = path;
    m_error.clear();
    m_borrowed = nullptr;
    const OpenResult opened = OpenStore(m_db, path, access);
    // Two cases count as an empty store: the file does not exist, so no connection is open, or it
    // opened well but has schema version 0 and no tables, such as a file of zero bytes. Querying
    // the second would fail for want of a runs table. The state lasts until the next Open() or
    // Use(), even if a writer creates the store meanwhile.
    if (access == Access::ReadOnly && opened.missing && (opened.ok || !m_db.IsOpen())) {
        m_db.Close();
        m_empty = true;
        return true;
    }
    m_empty = false;
    if (!opened.ok) {
        m_db.Close();
        return Fail(opened.reason);
    }
    return true;
}

bool RunQueries::Use(Db &db, const std::string &path)
{
    m_db.Close();
    m_borrowed = &db;
    m_path = path;
    m_error.clear();
    m_empty = false;
    return true;
}

bool RunQueries::ReadRuns(const char *sql, int64_t parameter, std::vector<StoredRun> &runs)
{
    runs.clear();
    if (m_empty)
        return true;
    Statement s(Conn(), (SelectRunsSql() + sql).c_str());
    if (!s.Ok())
        return Fail(Conn().Error());
    // A parameter of 0 stays unbound, which SQLite treats as NULL; "id = NULL" matches no row, so
    // FindRun(0) finds nothing.
    if (parameter != 0)
        s.Bind(1, parameter);
    while (s.Step())
        runs.push_back(RunFromRow(s));
    // Step() is false both at the end and on an error; only Done() tells them apart. After an
    // error `runs` may hold the rows read before it.
    return s.Done() || Fail(Conn().Error());
}

bool RunQueries::ListRuns(std::vector<StoredRun> &runs, size_t limit)
{
    // SQLite takes a negative LIMIT as no limit, and -1 is also a value that ReadRuns binds,
    // unlike 0.
    const int64_t all = limit == 0 ? -1 : static_cast<int64_t>(limit);
    return ReadRuns("ORDER BY started_utc_ms DESC, id DESC LIMIT ?1", all, runs);
}

std::optional<StoredRun> RunQueries::FindRun(int64_t id)
{
    std::vector<StoredRun> runs;
    if (!ReadRuns("WHERE id = ?1", id, runs) || runs.empty())
        return std::nullopt;
    return runs.front();
}

bool RunQueries::ForEachReading(int64_t runId, const std::function<bool(const StoredReading &)> &each)
{
    if (m_empty)
        return true;
    // The run's blocks and its rows not yet packed from one moment, although its writer goes on.
    const bool ownSnapshot = sqlite3_get_autocommit(Conn().Handle()) != 0;
    // SQLite refuses a BEGIN inside a transaction. When the caller already holds one, as ExportRun
    // does, it is used and left open for the caller to end.
    if (ownSnapshot && !BeginSnapshot())
        return false;
    const bool ok = ReadingsInSnapshot(runId, each);
    if (ownSnapshot)
        EndSnapshot();
    return ok;
}

// The count statement still stands on its row when this returns. Its destructor finalises it
// before the caller commits; an unfinished SELECT would keep the snapshot alive past the COMMIT.
bool RunQueries::ReadingsInSnapshot(int64_t runId, const std::function<bool(const StoredReading &)> &each)
{
    const std::optional<StoredRun> run = FindRun(runId);
    if (!run)
        return false;
    // A store from before blocks, opened read-only, is read as it stands.
    Statement blocks(Conn(), "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'reading_blocks'");
    RunReadings readings(Conn(), runId, blocks.Step() && blocks.Int(0) > 0);
    ReadingRow row;
    StoredReading stored;
    while (readings.Next(row)) {
        stored.seq = row.seq;
        stored.reading = ReadingOf(row, run->interruptMode);
        // Stopping early counts as success, so the caller must remember for itself that it
        // stopped.
        if (!each(stored))
            return true;
    }
    return readings.Error().empty() || Fail(readings.Error());
}

bool RunQueries::InterruptedRuns(std::vector<StoredRun> &runs)
{
    std::vector<StoredRun> open;
    // The query can tell only that a run has no end; whether its writer lives is asked of the
    // system below. With -1 bound, the id test lets through every id from 0 up.
    if (!ReadRuns("WHERE end_reason IS NULL AND interruption_noticed = 0 AND id > ?1 ORDER BY started_utc_ms", -1,
                  open))
        return false;
    runs.clear();
    for (StoredRun &run : open)
        if (!WriterAlive(run))
            runs.push_back(std::move(run));
    return true;
}

bool RunQueries::MarkNoticed(const std::vector<int64_t> &ids)
{
    if (!Conn().Exec("BEGIN IMMEDIATE"))
        return Fail(Conn().Error());
    Statement s(Conn(), "UPDATE runs SET interruption_noticed = 1 WHERE id = ?1");
    for (int64_t id : ids) {
        if (!s.Bind(1, id).Run()) {
            // The reason is copied before the ROLLBACK, since Error() speaks of the latest call on
            // the connection.
            const std::string reason = Conn().Error();
            Conn().Exec("ROLLBACK");
            return Fail(reason);
        }
    }
    return Conn().Exec("COMMIT") || Fail(Conn().Error());
}

RunQueries::DeleteResult RunQueries::DeleteRun(int64_t id)
{
    if (!Conn().Exec("BEGIN IMMEDIATE")) {
        Fail(Conn().Error());
        return DeleteResult::Failed;
    }
    // Checked in the same transaction as the delete: no writer can begin or end in between.
    std::vector<StoredRun> found;
    if (!ReadRuns("WHERE id = ?1", id, found)) {
        Conn().Exec("ROLLBACK");
        return DeleteResult::Failed;
    }
    // Deleted stands here for "no objection"; any other value leads to the ROLLBACK below.
    DeleteResult refused = DeleteResult::Deleted;
    if (found.empty()) {
        Fail("there is no run " + std::to_string(id));
        refused = DeleteResult::NoSuchRun;
    } else if (!found[0].endReason && WriterAlive(found[0])) {
        const StoredRun &run = found[0];
        Fail("run " + std::to_string(id) + " is still being written by " +
             (run.frontEnd == "window" ? "qtx4720" : "qtx4720-cli") + " on " + run.writerHost + " (pid " +
             std::to_string(run.writerPid) + "); it was not deleted");
        refused = DeleteResult::StillRunning;
    }
    if (refused != DeleteResult::Deleted) {
        Conn().Exec("ROLLBACK");
        return refused;
    }
    // SQLite follows ON DELETE CASCADE only on connections where foreign keys are switched on, so
    // both tables of readings are emptied by name.
    Statement readings(Conn(), "DELETE FROM readings WHERE run_id = ?1");
    Statement blocks(Conn(), "DELETE FROM reading_blocks WHERE run_id = ?1");
    Statement run(Conn(), "DELETE FROM runs WHERE id = ?1");
    // The first step to fail skips the rest, COMMIT included, so the run and its readings go
    // together or stay together.
    if (!readings.Bind(1, id).Run() || !blocks.Bind(1, id).Run() || !run.Bind(1, id).Run() || !Conn().Exec("COMMIT")) {
        Fail(Conn().Error());
        Conn().Exec("ROLLBACK");
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

bool RunQueries::BeginSnapshot()
{
    if (m_empty)
        return true;
    // A read transaction's snapshot begins with its first read.
    if (!Conn().Exec("BEGIN") || !Conn().Exec("SELECT count(*) FROM sqlite_master"))
        return Fail(Conn().Error());
    return true;
}

void RunQueries::EndSnapshot()
{
    if (!m_empty)
        Conn().Exec("COMMIT");
}

} // namespace qtx::store
