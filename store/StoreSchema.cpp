#include "StoreSchema.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <sqlite3.h>
#include <vector>

namespace qtx::store {

namespace {

// Step n brings a store from user_version n to n + 1. Never change a step once released: add one.
const std::vector<const char *> MIGRATIONS = {
    R"(CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    uid TEXT NOT NULL UNIQUE,
    started_utc_ms INTEGER NOT NULL,
    ended_utc_ms INTEGER,
    end_reason TEXT CHECK (end_reason IN ('complete', 'stopped', 'detection', 'board-lost', 'no-agreement')),
    front_end TEXT NOT NULL CHECK (front_end IN ('window', 'cli')),
    program_version TEXT NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('normal', 'interrupt')),
    channel_y INTEGER NOT NULL,
    readings INTEGER NOT NULL DEFAULT 0,
    results INTEGER NOT NULL DEFAULT 0,
    setup_channel_y_active INTEGER NOT NULL,
    setup_auto_calibration INTEGER NOT NULL,
    setup_auto_capacitance INTEGER NOT NULL,
    calib_const_x INTEGER NOT NULL,
    calib_const_y INTEGER NOT NULL,
    mode_text_x TEXT NOT NULL,
    mode_text_y TEXT NOT NULL,
    pos_cap_x_active INTEGER NOT NULL,
    pos_cap_x_text TEXT NOT NULL,
    neg_cap_x_active INTEGER NOT NULL,
    neg_cap_x_text TEXT NOT NULL,
    pos_cap_y_active INTEGER NOT NULL,
    pos_cap_y_text TEXT NOT NULL,
    neg_cap_y_active INTEGER NOT NULL,
    neg_cap_y_text TEXT NOT NULL,
    interrupt_mode_checked INTEGER NOT NULL,
    lower_limit_x_text TEXT NOT NULL,
    upper_limit_x_text TEXT NOT NULL,
    lower_limit_y_text TEXT NOT NULL,
    upper_limit_y_text TEXT NOT NULL,
    measure_config INTEGER NOT NULL,
    measure_timing INTEGER NOT NULL,
    interrupt_time INTEGER NOT NULL,
    writer_host TEXT NOT NULL,
    writer_pid INTEGER NOT NULL,
    writer_started INTEGER NOT NULL,
    interruption_noticed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX runs_by_start ON runs (started_utc_ms);
CREATE TABLE readings (
    run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    measure INTEGER NOT NULL,
    elapsed_ms INTEGER NOT NULL,
    utc_ms INTEGER NOT NULL,
    x_raw INTEGER NOT NULL,
    x_pf REAL NOT NULL,
    y_raw INTEGER,
    y_pf REAL,
    is_result INTEGER NOT NULL,
    hit TEXT CHECK (hit IN ('x', 'y', 'xy')),
    PRIMARY KEY (run_id, seq)
) WITHOUT ROWID;)",
};

bool ReadUserVersion(Db &db, int &version)
{
    Statement query(db, "PRAGMA user_version");
    if (!query.Step())
        return false;
    version = static_cast<int>(query.Int(0));
    return true;
}

bool HasForeignTables(Db &db)
{
    Statement query(db, "SELECT count(*) FROM sqlite_master");
    return query.Step() && query.Int(0) > 0;
}

// The reason of the failure on `db`; a file that is not SQLite reads better said plainly.
std::string Reason(Db &db)
{
    const int code = db.ErrorCode() & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
        return "the file is damaged or is not a run store (" + db.Error() + "); it was left as it is";
    return db.Error();
}

bool IsBusy(const Db &db)
{
    const int code = db.ErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

OpenResult Failed(std::string reason)
{
    OpenResult result;
    result.reason = std::move(reason);
    return result;
}

// Every step in one transaction taken for writing, so two programs starting at once migrate once.
OpenResult Migrate(Db &db)
{
    if (!db.Exec("BEGIN IMMEDIATE"))
        return Failed(Reason(db));
    int version = 0;
    if (!ReadUserVersion(db, version)) {
        const std::string reason = Reason(db);
        db.Exec("ROLLBACK");
        return Failed(reason);
    }
    for (int step = version; step < SCHEMA_VERSION; ++step) {
        if (!db.Exec(MIGRATIONS[static_cast<size_t>(step)])) {
            const std::string reason = Reason(db);
            db.Exec("ROLLBACK");
            return Failed(reason);
        }
    }
    if (version < SCHEMA_VERSION && !db.Exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION))) {
        const std::string reason = Reason(db);
        db.Exec("ROLLBACK");
        return Failed(reason);
    }
    if (!db.Exec("COMMIT")) {
        const std::string reason = Reason(db);
        db.Exec("ROLLBACK");
        return Failed(reason);
    }
    OpenResult ok;
    ok.ok = true;
    return ok;
}

std::string NewerText(int version)
{
    return "it was written by a newer version of the program (schema " + std::to_string(version) +
           ", this one knows up to " + std::to_string(SCHEMA_VERSION) + "); it was left as it is";
}

} // namespace

std::string DefaultStorePath()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char *home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "") / ".local" / "share";
    }
    return (base / "qtx4720" / "runs.sqlite").string();
}

namespace {

OpenResult OpenOnce(Db &db, const std::string &path, Access access, bool &busy)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (access == Access::ReadOnly && !exists) {
        OpenResult result = Failed("the file does not exist");
        result.missing = true;
        return result;
    }
    if (access == Access::Write && !exists) {
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        if (!dir.empty() && !std::filesystem::create_directories(dir, error) && error)
            return Failed("cannot create the directory " + dir.string() + ": " + error.message());
    }
    const int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (!db.Open(path, flags | SQLITE_OPEN_NOMUTEX))
        return Failed(db.Error());
    sqlite3_busy_timeout(db.Handle(), BUSY_TIMEOUT_MS);

    // Read before anything writes: a damaged, foreign or newer file stays byte for byte as it was.
    // Version and tables are read in one snapshot: another program may be creating the schema
    // right now, and tables seen without the version it sets in the same transaction would look
    // like a foreign file.
    int version = 0;
    bool foreign = false;
    if (!db.Exec("BEGIN") || !ReadUserVersion(db, version)) {
        busy = IsBusy(db);
        const std::string reason = Reason(db);
        db.Exec("ROLLBACK");
        return Failed(reason);
    }
    foreign = version == 0 && HasForeignTables(db);
    db.Exec("COMMIT");
    if (version > SCHEMA_VERSION)
        return Failed(NewerText(version));
    if (foreign)
        return Failed("the file is not a run store; it was left as it is");
    if (access == Access::ReadOnly) {
        OpenResult ok;
        ok.ok = true;
        ok.missing = version == 0;
        return ok;
    }
    {
        Statement wal(db, "PRAGMA journal_mode = WAL");
        if (!wal.Step() || wal.Text(0) != "wal") {
            busy = IsBusy(db);
            return Failed(wal.Done() ? "the store cannot use a write-ahead log" : Reason(db));
        }
    }
    if (!db.Exec("PRAGMA synchronous = FULL"))
        return Failed(Reason(db));
    const OpenResult migrated = Migrate(db);
    busy = !migrated.ok && IsBusy(db);
    return migrated;
}

} // namespace

OpenResult OpenStore(Db &db, const std::string &path, Access access)
{
    // Two programs opening one new store at once: the one switching to WAL while the other
    // migrates is told "busy" at once (SQLite's way out of a deadlock), without the busy timeout.
    // Such an open is tried again until the timeout.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    for (;;) {
        bool busy = false;
        OpenResult result = OpenOnce(db, path, access, busy);
        if (result.ok || !busy || std::chrono::steady_clock::now() >= until)
            return result;
        db.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string StoreFailureText(const std::string &path, const std::string &reason)
{
    return "Run store " + path + ": " + reason;
}

} // namespace qtx::store
