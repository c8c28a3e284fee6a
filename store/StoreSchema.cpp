#include "StoreSchema.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

#include "Os.h"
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
    // Ids are never given twice: a deleted run's id (and its readings, should a writer have
    // added some after the delete) never reaches a new run.
    R"(CREATE TABLE runs_v2 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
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
INSERT INTO runs_v2 SELECT * FROM runs;
DROP TABLE runs;
ALTER TABLE runs_v2 RENAME TO runs;
CREATE INDEX runs_by_start ON runs (started_utc_ms);
DELETE FROM sqlite_sequence WHERE name = 'runs';
INSERT INTO sqlite_sequence (name, seq)
    SELECT 'runs', max(coalesce((SELECT max(id) FROM runs), 0), coalesce((SELECT max(run_id) FROM readings), 0));)",
    // Readings packed a block to a row (ReadingBlocks.h); the rows already there stay as they are.
    R"(CREATE TABLE reading_blocks (
    run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
    first_seq INTEGER NOT NULL,
    count INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (run_id, first_seq)
);)",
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
    return (std::filesystem::u8path(os::DataHome()) / "qtx4720" / "runs.sqlite").u8string();
}

namespace {

std::string SystemError(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

uint32_t BigEndian32(const unsigned char *bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

bool NonEmptyFile(const std::string &path)
{
    struct stat info {};
    return os::Stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// A damage that SQLite's own open lets through and that the next write would build on: a file cut
// short. It reads the header only, so its cost does not grow with the store. Empty when the
// file looks whole, or when SQLite should judge it (not an SQLite file at all).
std::string DamageSeen(const std::string &path)
{
    const int fd = os::Open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return std::string();
    struct stat info {};
    unsigned char header[100] = {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? os::ReadAt(fd, header, sizeof header, 0) : -1;
    close(fd);
    if (!regular || info.st_size == 0 || got < 16 || std::memcmp(header, "SQLite format 3", 16) != 0)
        return std::string();
    const auto size = static_cast<uint64_t>(info.st_size);
    const std::string left = "; it was left as it is";
    if (got < static_cast<ssize_t>(sizeof header))
        return "the file is damaged (cut short inside its header)" + left;
    uint64_t pageSize = (uint64_t(header[16]) << 8) | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return "the file is damaged (its header names no valid page size)" + left;
    if (size % pageSize != 0)
        return "the file is damaged (cut short: " + std::to_string(size) + " bytes are not a whole number of its " +
               std::to_string(pageSize) + "-byte pages)" + left;
    // The page count in the header is valid when its change counter matches (bytes 92 and 24).
    // While a write-ahead log holds pages, the file may lag behind its header (a checkpoint cut
    // off halfway), so the count is held against the file only when there is no log.
    const uint64_t pages = BigEndian32(header + 28);
    const bool countValid = BigEndian32(header + 92) == BigEndian32(header + 24) && pages > 0;
    if (countValid && pages * pageSize > size && !NonEmptyFile(path + "-wal"))
        return "the file is damaged (cut short: its header counts " + std::to_string(pages) + " pages, the file holds " +
               std::to_string(size / pageSize) + ")" + left;
    return std::string();
}

// "file:" URI of a path, for the options SQLite takes only that way.
std::string FileUri(const std::string &path, const char *query)
{
    static const char *const HEX = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0xf];
        }
    }
    return uri + "?" + query;
}

bool CanWrite(const std::string &path)
{
    return os::Writable(path);
}

// How a reader opens the store so that it leaves nothing behind and works where it cannot write.
// Where it may write, it opens for writing (and changes nothing, query_only): the last connection
// to close then removes the write-ahead log and its index as SQLite does after every writer, and
// files a writer still uses stay. Where it may not (a read-only mount or directory), no log can
// exist without a writer; SQLite cannot make its index there, and with no log there is nothing
// to coordinate with, so the file is read as it stands (immutable). A log left there is read
// through the index already beside it.
bool OpenForReading(Db &db, const std::string &path)
{
    const std::string dir = std::filesystem::u8path(path).parent_path().u8string();
    const bool writable = CanWrite(path) && CanWrite(dir.empty() ? "." : dir) &&
                          !std::filesystem::exists(std::filesystem::u8path(path + "-journal"));
    if (writable)
        return db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX) && db.Exec("PRAGMA query_only = 1");
    if (!std::filesystem::exists(std::filesystem::u8path(path + "-wal")))
        return db.Open(FileUri(path, "mode=ro&immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    return db.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

OpenResult OpenOnce(Db &db, const std::string &givenPath, Access access, bool &busy)
{
    // One name for the whole life of the connection: a link is followed here, once, so that the
    // store, its write-ahead log and its sync all name the real file.
    std::string path = givenPath;
    struct stat info {};
    const bool exists = os::Stat(givenPath.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        return Failed(SystemError("cannot look at the file", errno));
    if (exists) {
        // A FIFO would block the open, a device or socket is no store: refused before any open.
        if (!S_ISREG(info.st_mode))
            return Failed("it is not a regular file; it was left as it is");
        const std::string real = os::RealPath(givenPath);
        if (!real.empty())
            path = real;
    }
    if (access == Access::ReadOnly && !exists) {
        OpenResult result = Failed("the file does not exist");
        result.missing = true;
        return result;
    }
    if (access == Access::Write && !exists) {
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::u8path(path).parent_path();
        if (!dir.empty() && !std::filesystem::create_directories(dir, error) && error)
            return Failed("cannot create the directory " + dir.u8string() + ": " + error.message());
    }
    if (access == Access::Write && exists) {
        const std::string damage = DamageSeen(path);
        if (!damage.empty())
            return Failed(damage);
    }
    const bool opened = access == Access::Write
                            ? db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)
                            : OpenForReading(db, path);
    if (!opened)
        return Failed(db.Error());
    sqlite3_busy_timeout(db.Handle(), BUSY_TIMEOUT_MS);
    if (const char *real = sqlite3_db_filename(db.Handle(), "main"); real && *real)
        path = real;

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
        ok.path = path;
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
    OpenResult migrated = Migrate(db);
    busy = !migrated.ok && IsBusy(db);
    migrated.path = path;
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

const char *MigrationStep(int from)
{
    return from >= 0 && from < static_cast<int>(MIGRATIONS.size()) ? MIGRATIONS[static_cast<size_t>(from)] : "";
}

std::string StoreFailureText(const std::string &path, const std::string &reason)
{
    return "Run store " + path + ": " + reason;
}

} // namespace qtx::store
