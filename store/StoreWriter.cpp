#include "StoreWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "Os.h"
#include <sqlite3.h>

#include "Sql.h"
#include "StoreSchema.h"

namespace qtx::store {

struct StoreWriter::Statements {
    explicit Statements(Db &db)
        : insertRun(db, R"(INSERT INTO runs (uid, started_utc_ms, front_end, program_version, mode, channel_y,
            setup_channel_y_active, setup_auto_calibration, setup_auto_capacitance, calib_const_x, calib_const_y,
            mode_text_x, mode_text_y, pos_cap_x_active, pos_cap_x_text, neg_cap_x_active, neg_cap_x_text,
            pos_cap_y_active, pos_cap_y_text, neg_cap_y_active, neg_cap_y_text, interrupt_mode_checked,
            lower_limit_x_text, upper_limit_x_text, lower_limit_y_text, upper_limit_y_text,
            measure_config, measure_timing, interrupt_time, writer_host, writer_pid, writer_started)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20,
                    ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32))"),
          insertReading(db, R"(INSERT INTO readings (run_id, seq, measure, elapsed_ms, utc_ms, x_raw, x_pf,
            y_raw, y_pf, is_result, hit) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11))"),
          countReading(db, "UPDATE runs SET readings = readings + 1, results = results + ?2 WHERE id = ?1"),
          endRun(db, "UPDATE runs SET ended_utc_ms = ?2, end_reason = ?3 WHERE id = ?1")
    {
    }
    bool Ok() const { return insertRun.Ok() && insertReading.Ok() && countReading.Ok() && endRun.Ok(); }
    Statement insertRun;
    Statement insertReading;
    Statement countReading;
    Statement endRun;
};

namespace {

std::optional<std::string> HitText(const Reading &reading)
{
    if (reading.kind != Reading::Kind::Detection)
        return std::nullopt;
    switch (reading.hit) {
    case InterruptHit::X:
        return std::string("x");
    case InterruptHit::Y:
        return std::string("y");
    case InterruptHit::XY:
        return std::string("xy");
    case InterruptHit::None:
        break;
    }
    return std::nullopt;
}

void BindRun(Statement &s, const StoredRun &run)
{
    const ResultsFileData &f = run.file;
    const auto flag = [](bool b) { return static_cast<int64_t>(b ? 1 : 0); };
    s.Bind(1, run.uid).Bind(2, run.startedUtcMs).Bind(3, run.frontEnd).Bind(4, run.programVersion);
    s.Bind(5, std::string(run.interruptMode ? "interrupt" : "normal")).Bind(6, flag(run.channelY));
    s.Bind(7, flag(f.channelYActive)).Bind(8, flag(f.autoCalibration)).Bind(9, flag(f.autoCapacitance));
    s.Bind(10, static_cast<int64_t>(f.calibConstX)).Bind(11, static_cast<int64_t>(f.calibConstY));
    s.Bind(12, f.modeTextX).Bind(13, f.modeTextY);
    s.Bind(14, flag(f.posCapXActive)).Bind(15, f.posCapXText).Bind(16, flag(f.negCapXActive)).Bind(17, f.negCapXText);
    s.Bind(18, flag(f.posCapYActive)).Bind(19, f.posCapYText).Bind(20, flag(f.negCapYActive)).Bind(21, f.negCapYText);
    s.Bind(22, flag(f.interruptModeChecked)).Bind(23, f.lowerLimitXText).Bind(24, f.upperLimitXText);
    s.Bind(25, f.lowerLimitYText).Bind(26, f.upperLimitYText);
    s.Bind(27, static_cast<int64_t>(f.measureConfig)).Bind(28, static_cast<int64_t>(f.measureTiming));
    s.Bind(29, static_cast<int64_t>(f.interruptTime));
    s.Bind(30, run.writerHost).Bind(31, run.writerPid).Bind(32, run.writerStarted);
}

} // namespace

StoreWriter::StoreWriter(std::string path, Durability durability)
    : m_path(std::move(path)), m_durability(durability)
{
    m_thread = std::thread([this] { Loop(); });
}

StoreWriter::~StoreWriter()
{
    {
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
        m_busy = true;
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
    Fail("run " + std::to_string(m_writeRunId) +
         " was deleted by another program while it was being written; nothing more of it is stored");
}

bool StoreWriter::InTransaction(const std::function<bool()> &work, const std::function<bool()> &runGone)
{
    if (!m_db->Exec("BEGIN IMMEDIATE")) {
        Fail(m_db->Error());
        return false;
    }
    if (!work() || runGone() || !m_db->Exec("COMMIT")) {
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
    m_runId = 0;
    Enqueue([this, run] {
        m_writeRunId = 0;
        if (!EnsureOpen())
            return;
        BindRun(m_statements->insertRun, run);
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
        if (ticket > MAX_BACKLOG)
            m_idle.wait(lock, [this, ticket] { return m_readingsDone >= ticket - MAX_BACKLOG; });
    }
    Enqueue([this, reading] {
        if (m_writeRunId != 0 && m_db) {
            bool runGone = false;
            const int64_t isResult = reading.kind == Reading::Kind::Watch ? 0 : 1;
            InTransaction([&] {
                Statement &s = m_statements->insertReading;
                s.Bind(1, m_writeRunId).Bind(2, m_nextSeq).Bind(3, static_cast<int64_t>(reading.measure));
                s.Bind(4, static_cast<int64_t>(std::llround(reading.elapsedS * 1000.0))).Bind(5, reading.utcMs);
                s.Bind(6, static_cast<int64_t>(reading.rawX)).Bind(7, reading.pfX);
                if (reading.hasY)
                    s.Bind(8, static_cast<int64_t>(reading.rawY)).Bind(9, reading.pfY);
                s.Bind(10, isResult).Bind(11, HitText(reading));
                if (!s.Run())
                    return false;
                if (!m_statements->countReading.Bind(1, m_writeRunId).Bind(2, isResult).Run())
                    return false;
                // No row counted it: the run was deleted, and the reading would be an orphan.
                runGone = m_db->Changes() == 0;
                return true;
            }, [&runGone] { return runGone; });
            ++m_nextSeq;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_readingsDone;
        }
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
        Statement &s = m_statements->endRun;
        if (!s.Bind(1, m_writeRunId).Bind(2, endedUtcMs).Bind(3, std::string(RunEndText(end))).Run())
            Fail(m_db->Error());
        else if (m_db->Changes() == 0)
            RunGone();
        m_writeRunId = 0;
        SyncWal();
    });
}

void StoreWriter::Post(std::function<void(Db *)> job)
{
    Enqueue([this, job = std::move(job)] { job(EnsureOpen() ? m_db.get() : nullptr); });
}

} // namespace qtx::store
