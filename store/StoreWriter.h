// The one writer of a run store in a process: every call returns at once and the work is done in
// order on the writer's own thread, so the caller (the window's GUI thread, the logger's loop)
// never waits on the disk. Each reading is its own transaction. The first failure (the file
// cannot be opened or written, or the run's row was deleted under it) is kept with the file and the
// reason for the front end to report once; after it the writer writes nothing more, and the run
// goes on without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StoredRun.h"

namespace qtx::store {

class Db;

class StoreWriter {
public:
    // How a committed reading reaches the disk. SyncAfterCommit (the store's choice): the commit
    // (synchronous=NORMAL) survives a kill at once, and the writer's thread then syncs the WAL
    // file before its next job (once per burst when work is queued behind it), so a power cut
    // loses at most the readings in flight while no waiter pays for the sync. SyncInCommit is synchronous=FULL, NoSync plain NORMAL; the
    // benchmark compares the three.
    enum class Durability { SyncAfterCommit, SyncInCommit, NoSync };
    explicit StoreWriter(std::string path, Durability durability = Durability::SyncAfterCommit);
    // Writes what is queued, then ends the thread.
    ~StoreWriter();
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    const std::string &Path() const { return m_path; }

    // Opens the store now rather than at the first run, so that a store that cannot be used is
    // reported before anything is measured.
    void OpenEarly();
    // The run row (run.id is ignored); readings and the end that follow belong to it.
    void BeginRun(const StoredRun &run);
    // Readings queued and not yet written at most; a caller that would queue more waits for the
    // disk. At any real pace (a reading every 70 ms or slower) that is a disk hours behind; it
    // keeps memory bounded when a test's virtual clock makes readings faster than any disk.
    static constexpr uint64_t MAX_BACKLOG = 1024;

    // Returns the reading's ticket for WaitCommitted.
    uint64_t AddReading(const Reading &reading);
    // Waits until the reading with this ticket is committed (or given up after a failure); the
    // logger shows no reading before the store has it.
    void WaitCommitted(uint64_t ticket);
    // Readings added and not yet committed or given up; never waits for the disk.
    uint64_t ReadingsPending();
    void EndRun(int64_t endedUtcMs, RunEnd end);

    // The id the store gave the run begun last; 0 until its row is written (or when it failed).
    int64_t CurrentRunId() const { return m_runId.load(); }

    // The failure, once: the first call after it happened returns its text, later calls none.
    std::optional<std::string> TakeFailure();
    bool Failed() const { return m_failed.load(); }

    // Waits until everything queued so far is written (the logger's end, tests, benchmarks).
    void Flush();
    // Runs `job` on the writer's thread with the open store (null when it cannot be used), after
    // what is queued; for queries that must not hold up the caller.
    void Post(std::function<void(Db *)> job);

private:
    void Enqueue(std::function<void()> job);
    void Loop();
    bool EnsureOpen();
    void Fail(const std::string &reason);
    // `runGone` after `work`: the run's row has gone, so nothing of `work` is kept.
    bool InTransaction(const std::function<bool()> &work, const std::function<bool()> &runGone);
    void RunGone();

    std::string m_path;
    std::unique_ptr<Db> m_db;
    bool m_openTried = false;
    Durability m_durability = Durability::SyncAfterCommit;
    std::string m_walPath; // beside the file opened, links resolved; writer thread only
    int m_walFd = -1;      // writer thread only
    void SyncWal();
    struct Statements;
    std::unique_ptr<Statements> m_statements;
    int64_t m_writeRunId = 0; // writer thread only
    int64_t m_nextSeq = 1;    // writer thread only

    std::atomic<int64_t> m_runId{0};
    std::atomic<bool> m_failed{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    uint64_t m_readingsQueued = 0;
    uint64_t m_readingsDone = 0;
    bool m_quit = false;
    std::optional<std::string> m_failure;
    bool m_failureTaken = false;
    std::thread m_thread;
};

} // namespace qtx::store
