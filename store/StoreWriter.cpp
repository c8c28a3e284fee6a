/*
 * Turns calls from other threads into jobs that one thread takes from m_jobs in order and runs
 * against the SQLite connection. The queue, the reading counters and the failure text are shared
 * and guarded by m_mutex; the connection, its statements and the open run's id belong to the jobs
 * and need no lock. BeginRun's job inserts the run's row and sets m_writeRunId, on which the jobs
 * of AddReading and EndRun depend: while it is 0 they store nothing. A failure in a job drops the
 * connection, and later jobs still run but find nothing to write to.
 */
#include "StoreWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Os.h"
#include <sqlite3.h>

#include "ReadingBlocks.h"
#include "RunColumns.h"
#include "Sql.h"
#include "StoreSchema.h"

namespace qtx::store {

// Prepared once per connection and reused for each run and reading. They belong to the connection,
// so wherever both go, m_statements is reset before m_db.
struct StoreWriter::Statements {
    explicit Statements(Db &db)
        : insertRun(db, InsertRunSql().c_str()), insertReading(db),
          countReading(db, "UPDATE runs SET readings = readings + 1, results = results + ?2 WHERE id = ?1"),
          endRun(db, "UPDATE runs SET ended_utc_ms = ?2, end_reason = ?3 WHERE id = ?1")
    {
    }
    bool Ok() const { return insertRun.Ok() && insertReading.Ok() && countReading.Ok() && endRun.Ok(); }
    Statement insertRun;
    ReadingInsert insertReading;
    Statement countReading;
    Statement endRun;
};

StoreWriter::StoreWriter(std::string path, Durability durability)
    : m_path(std::move(path)), m_durability(durability)
{
    // Started in the body, when all members exist, because Loop uses the mutex and the queue at
    // once.
    m_thread = std::thread([this] { Loop(); });
}

StoreWriter::~StoreWriter()
{
    {
        // Set under the lock, so that Loop cannot miss it between checking its condition and going
        // to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StoreWriter::Enqueue(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void StoreWriter::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            break; // quit, and everything queued is written
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Covers the time when the job has left the queue but is not finished; without it Flush
        // could return during the last write.
        m_busy = true;
        // The job runs unlocked: callers can queue more meanwhile, and a job that locks m_mutex
        // itself (through AddReading's count, SyncWal or Fail) would otherwise deadlock.
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
    m_statements.reset();
    m_db.reset();
    if (m_walFd >= 0)
        close(m_walFd);
}

void StoreWriter::Flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

std::optional<std::string> StoreWriter::TakeFailure()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failure || m_failureTaken)
        return std::nullopt;
    m_failureTaken = true;
    return m_failure;
}

void StoreWriter::Fail(const std::string &reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first reason wins, which InTransaction relies on when it calls RunGone and then Fail
        // again.
        if (!m_failure)
            m_failure = StoreFailureText(m_path, reason);
    }
    m_failed = true;
    m_writeRunId = 0;
    m_runId = 0;
    // Nothing more goes to a store that failed once: no half runs with holes in them.
    m_statements.reset();
    m_db.reset();
}

bool StoreWriter::EnsureOpen()
{
    if (m_failed)
        return false;
    if (m_db)
        return true;
    if (m_openTried)
        return false;
    m_openTried = true;
    auto db = std::make_unique<Db>();
    const OpenResult opened = OpenStore(*db, m_path, Access::Write);
    if (!opened.ok) {
        Fail(opened.reason);
        return false;
    }
    m_db = std::move(db);
    m_walPath = opened.path + "-wal";
    // OpenStore leaves synchronous at FULL, which SyncInCommit keeps; the other two lower it.
    if (m_durability != Durability::SyncInCommit)
        m_db->Exec("PRAGMA synchronous = NORMAL");
    // The writer only appends: a small page cache is enough and keeps a long run's memory flat.
    m_db->Exec("PRAGMA cache_size = -256");
    m_statements = std::make_unique<Statements>(*m_db);
    if (!m_statements->Ok()) {
        Fail(m_db->Error());
        return false;
    }
    return true;
}

void StoreWriter::RunGone()
{
    // The message is built before Fail runs, which sets m_writeRunId to 0.
    Fail("run " + std::to_string(m_writeRunId) +
         " was deleted by another program while it was being written; nothing more of it is stored");
}

// Runs `work` between BEGIN IMMEDIATE and COMMIT and rolls back when it fails or the run has gone.
// IMMEDIATE takes the write lock at the start, so waiting for another writer happens before any
// work is done. After a false return m_db and m_statements are null, and callers must not use
// them.
bool StoreWriter::InTransaction(const std::function<bool()> &work, const std::function<bool()> &runGone)
{
    if (!m_db->Exec("BEGIN IMMEDIATE")) {
        Fail(m_db->Error());
        return false;
    }
    if (!work() || runGone() || !m_db->Exec("COMMIT")) {
        // Read before the ROLLBACK, whose own outcome could replace the error text.
        const std::string reason = m_db->Error();
        m_db->Exec("ROLLBACK");
        if (runGone())
            RunGone();
        Fail(reason);
        return false;
    }
    return true;
}

void StoreWriter::OpenEarly()
{
    Enqueue([this] { EnsureOpen(); });
}

void StoreWriter::BeginRun(const StoredRun &run)
{
    // Cleared on the caller's thread, so that CurrentRunId does not give the previous run's id
    // while the job is still queued.
    m_runId = 0;
    Enqueue([this, run] {
        m_writeRunId = 0;
        if (!EnsureOpen())
            return;
        BindRunStart(m_statements->insertRun, run);
        if (!m_statements->insertRun.Run()) {
            Fail(m_db->Error());
            return;
        }
        m_writeRunId = sqlite3_last_insert_rowid(m_db->Handle());
        m_nextSeq = 1;
        m_runId = m_writeRunId;
        SyncWal();
    });
}

uint64_t StoreWriter::AddReading(const Reading &reading)
{
    uint64_t ticket = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ticket = ++m_readingsQueued;
        // With MAX_BACKLOG at 1024, ticket 1025 waits until one reading is done and ticket 1030
        // until six are.
        if (ticket > MAX_BACKLOG)
            m_idle.wait(lock, [this, ticket] { return m_readingsDone >= ticket - MAX_BACKLOG; });
    }
    Enqueue([this, reading] {
        if (m_writeRunId != 0 && m_db) {
            bool runGone = false;
            const ReadingRow row = RowOf(reading, m_nextSeq);
            InTransaction([&] {
                if (!m_statements->insertReading.Run(m_writeRunId, row))
                    return false;
                const int64_t isResult = row.isResult ? 1 : 0;
                if (!m_statements->countReading.Bind(1, m_writeRunId).Bind(2, isResult).Run())
                    return false;
                // No row counted it: the run was deleted, and the reading would be an orphan.
                runGone = m_db->Changes() == 0;
                // A block's worth of readings goes into one row, in the same commit.
                return runGone || row.seq % BLOCK_READINGS != 0 || PackReadings(*m_db, m_writeRunId, false);
            }, [&runGone] { return runGone; });
            ++m_nextSeq;
        }
        {
            // Counted also when nothing was stored, or waiters would hang after a failure, and
            // before SyncWal, so that they do not wait for the sync.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_readingsDone;
        }
        // Flush, WaitCommitted and the backlog limit all sleep on m_idle, so all are woken and
        // each checks its own condition.
        m_idle.notify_all();
        SyncWal();
    });
    return ticket;
}

void StoreWriter::WaitCommitted(uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this, ticket] { return m_readingsDone >= ticket; });
}

uint64_t StoreWriter::ReadingsPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readingsQueued - m_readingsDone;
}

void StoreWriter::SyncWal()
{
    if (m_durability != Durability::SyncAfterCommit || !m_db)
        return;
    // A burst of queued work (a backlog after a slow disk, a test's virtual clock) is synced once,
    // after its last commit: nothing waits on the sync, and it still comes before the writer idles.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_jobs.empty())
            return;
    }
    // The WAL stays while this connection is open; a file that was removed is opened again.
    struct stat info {};
    // A link count of 0 means the file was deleted while open; syncing it would not reach the file
    // now at that path.
    if (m_walFd >= 0 && (fstat(m_walFd, &info) != 0 || info.st_nlink == 0)) {
        close(m_walFd);
        m_walFd = -1;
    }
    if (m_walFd < 0)
        m_walFd = os::Open(m_walPath.c_str(), O_RDONLY | O_NONBLOCK, 0); // never blocks on a planted FIFO
    if (m_walFd >= 0 && os::Fsync(m_walFd) != 0)
        Fail(std::string("cannot sync the write-ahead log: ") + std::strerror(errno));
}

void StoreWriter::EndRun(int64_t endedUtcMs, RunEnd end)
{
    Enqueue([this, endedUtcMs, end] {
        if (m_writeRunId == 0 || !m_db)
            return;
        bool runGone = false;
        InTransaction([&] {
            Statement &s = m_statements->endRun;
            if (!s.Bind(1, m_writeRunId).Bind(2, endedUtcMs).Bind(3, std::string(RunEndText(end))).Run())
                return false;
            runGone = m_db->Changes() == 0;
            // The readings left over from the last block go into one of their own.
            return runGone || PackReadings(*m_db, m_writeRunId, true);
        }, [&runGone] { return runGone; });
        // Readings that come after the end are dropped. m_runId stays, so after a stored end
        // CurrentRunId still names that run.
        m_writeRunId = 0;
        SyncWal();
    });
}

void StoreWriter::Post(std::function<void(Db *)> job)
{
    // EnsureOpen opens the store if no job has done so yet, so a Post may come before the first
    // run.
    Enqueue([this, job = std::move(job)] { job(EnsureOpen() ? m_db.get() : nullptr); });
}

} // namespace qtx::store
