// Reading a run store from any thread: the list of runs, one run, its readings in order, and the
// few changes a user makes to old runs (delete, "told about this interrupted run"). Each RunQueries
// has its own connection; a read-only one never creates or changes the file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sql.h"
#include "StoreSchema.h"
#include "StoredRun.h"

namespace qtx::store {

class RunQueries {
public:
    // False with Error() set when the store cannot be used; a missing file opened read-only is
    // fine and holds no runs.
    bool Open(const std::string &path, Access access = Access::ReadOnly);
    // Works through a connection already open on `path` (the store writer's, on its thread), which
    // must outlive the reader's use of it.
    bool Use(Db &db, const std::string &path);
    const std::string &Error() const { return m_error; }
    const std::string &Path() const { return m_path; }

    // Newest first; `limit` 0 for all.
    bool ListRuns(std::vector<StoredRun> &runs, size_t limit = 0);
    // nullopt when there is no such run (or on failure, then Error() is set).
    std::optional<StoredRun> FindRun(int64_t id);
    // In arrival order; `each` returns false to stop early.
    bool ForEachReading(int64_t runId, const std::function<bool(const StoredReading &)> &each);

    // Runs without an end whose writer is gone, not yet told about (oldest first).
    bool InterruptedRuns(std::vector<StoredRun> &runs);
    // Needs Access::Write.
    bool MarkNoticed(const std::vector<int64_t> &ids);

    enum class DeleteResult { Deleted, NoSuchRun, StillRunning, Failed };
    // Needs Access::Write. The run and its readings in one transaction. A run that its program is
    // still writing is refused (the message names the program, its host and pid); Error() tells
    // why it was not deleted.
    DeleteResult DeleteRun(int64_t id);
    // Reads in one snapshot until EndSnapshot(): a run's row and its readings agree although a writer
    // goes on. False with Error() on failure.
    bool BeginSnapshot();
    void EndSnapshot();

private:
    bool Fail(const std::string &reason);
    bool ReadRuns(const char *sql, int64_t parameter, std::vector<StoredRun> &runs);
    bool ReadingsInSnapshot(int64_t runId, const std::function<bool(const StoredReading &)> &each);

    Db &Conn() { return m_borrowed ? *m_borrowed : m_db; }

    Db m_db;
    Db *m_borrowed = nullptr; // Use()
    bool m_empty = false; // read-only and the file does not exist (yet)
    std::string m_path;
    std::string m_error;
};

} // namespace qtx::store
