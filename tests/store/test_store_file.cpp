// Where the store lives and how it is opened: a new store gets the schema and WAL; a file this
// program must not write (damaged, foreign, newer) is refused with a reason and left byte for
// byte as it was; an older store is brought forward.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <functional>
#include <vector>
#include <fstream>
#include <sstream>

#include "FileText.h"
#include "ScratchDir.h"
#include "Sql.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

using namespace qtx::store;

namespace {

std::string ReadAll(const std::string &path) { return ReadFileText(path); }

int64_t Pragma(Db &db, const char *sql)
{
    Statement s(db, sql);
    return s.Step() ? s.Int(0) : -1;
}

void WriteWithSqlite(const std::string &path, const std::string &sql)
{
    Db db;
    ASSERT_TRUE(db.Open(path, 0x2 | 0x4)); // READWRITE | CREATE
    ASSERT_TRUE(db.Exec(sql)) << db.Error();
}

} // namespace

#ifndef _WIN32 // Windows takes %LOCALAPPDATA% instead of HOME: tests/os checks that
TEST(StorePath, FollowsXdgDataHomeElseHome)
{
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(DefaultStorePath(), "/data/here/qtx4720/runs.sqlite");
    for (const char *unusable : {"", "relative/dir"}) {
        setenv("XDG_DATA_HOME", unusable, 1);
        EXPECT_EQ(DefaultStorePath(), home + "/.local/share/qtx4720/runs.sqlite") << unusable;
    }
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}
#endif

TEST(StoreOpen, NewStoreGetsSchemaWalAndDirectory)
{
    ScratchDir dir;
    const std::string path = dir.File("deep/er/runs.sqlite");
    Db db;
    const OpenResult opened = OpenStore(db, path, Access::Write);
    ASSERT_TRUE(opened.ok) << opened.reason;
    EXPECT_EQ(Pragma(db, "PRAGMA user_version"), SCHEMA_VERSION);
    EXPECT_EQ(Pragma(db, "PRAGMA synchronous"), 2); // FULL
    Statement mode(db, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.Text(0), "wal");
    EXPECT_EQ(Pragma(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('runs', 'readings')"), 2);

    // Opened again, nothing is migrated twice.
    Db again;
    ASSERT_TRUE(OpenStore(again, path, Access::Write).ok);
    EXPECT_EQ(Pragma(again, "PRAGMA user_version"), SCHEMA_VERSION);
}

TEST(StoreOpen, ReadOnlyNeverCreates)
{
    ScratchDir dir;
    Db db;
    const OpenResult opened = OpenStore(db, dir.File("none.sqlite"), Access::ReadOnly);
    EXPECT_FALSE(opened.ok);
    EXPECT_TRUE(opened.missing);
    EXPECT_TRUE(dir.Empty());
}

TEST(StoreOpen, EmptyVersionZeroFileIsMigrated)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    std::ofstream(path).close(); // an empty file is an empty SQLite database at version 0
    Db db;
    ASSERT_TRUE(OpenStore(db, path, Access::Write).ok);
    EXPECT_EQ(Pragma(db, "PRAGMA user_version"), SCHEMA_VERSION);
}

struct Refusal {
    const char *name;
    std::function<void(const std::string &)> make;
    const char *reasonPart;
};

TEST(StoreOpen, RefusesFilesItMustNotWriteAndLeavesThemAsTheyWere)
{
    const std::vector<Refusal> cases = {
        {"newer schema",
         [](const std::string &p) {
             WriteWithSqlite(p, "CREATE TABLE runs (id INTEGER); PRAGMA user_version = " +
                                    std::to_string(SCHEMA_VERSION + 1));
         },
         "newer version"},
        {"not a database",
         [](const std::string &p) { std::ofstream(p) << std::string(3000, 'x'); },
         "damaged or is not a run store"},
        {"damaged header",
         [](const std::string &p) {
             WriteWithSqlite(p, "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             f << "garbage garbage!"; // the 16-byte magic string
         },
         "damaged or is not a run store"},
        {"another program's database",
         [](const std::string &p) { WriteWithSqlite(p, "CREATE TABLE notes (text TEXT);"); },
         "not a run store"},
    };
    for (const Refusal &c : cases) {
        ScratchDir dir;
        const std::string path = dir.File("runs.sqlite");
        c.make(path);
        const std::string before = ReadAll(path);
        for (Access access : {Access::Write, Access::ReadOnly}) {
            Db db;
            const OpenResult opened = OpenStore(db, path, access);
            EXPECT_FALSE(opened.ok) << c.name;
            EXPECT_NE(opened.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << opened.reason;
        }
        EXPECT_EQ(ReadAll(path), before) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << c.name;
    }
}

namespace {

StoredRun NewRun(char uid)
{
    StoredRun run;
    run.uid = std::string(32, uid);
    run.frontEnd = "cli";
    return run;
}

// A store with one run in it, closed: no write-ahead log is left.
void MakeStore(const std::string &path, int readings)
{
    StoreWriter writer(path);
    writer.BeginRun(NewRun('a'));
    for (int i = 0; i < readings; ++i)
        writer.AddReading(qtx::Reading{});
    writer.EndRun(1, qtx::RunEnd::Complete);
    writer.Flush();
}

#ifndef _WIN32 // reads /proc
// Descriptors of this process open on `path`.
int OpenCount(const std::string &path)
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (dirent *entry = fds ? readdir(fds) : nullptr) {
        std::error_code error;
        count += std::filesystem::read_symlink(std::string("/proc/self/fd/") + entry->d_name, error) == path;
    }
    if (fds)
        closedir(fds);
    return count;
}
#endif

// Whether the store at `path` is refused at once as not a regular file, for writing and for
// reading; what it was told instead goes to standard error.
bool RefusedAsNotRegular(const std::string &path)
{
    bool all = true;
    for (Access access : {Access::Write, Access::ReadOnly}) {
        Db db;
        const OpenResult opened = OpenStore(db, path, access);
        const bool refused =
            !opened.ok && !opened.missing && opened.reason.find("not a regular file") != std::string::npos;
        if (!refused)
            fprintf(stderr, "%s: %s\n", path.c_str(), opened.reason.c_str());
        all = all && refused;
    }
    return all;
}

} // namespace

#ifdef _WIN32
// No FIFOs or sockets here: the null device and a directory.
TEST(StoreOpen, RefusesWhatIsNotARegularFile)
{
    ScratchDir dir;
    for (const std::string &path : {std::string("NUL"), dir.File("")})
        EXPECT_TRUE(RefusedAsNotRegular(path)) << path;
}
#else
// A FIFO would block the open for ever (and signals with it): every kind is refused at once, in
// a child that an alarm ends should it block.
TEST(StoreOpen, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    ScratchDir dir;
    const std::string fifo = dir.File("fifo.sqlite");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.File("socket.sqlite");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::string linkToFifo = dir.File("link.sqlite");
    std::filesystem::create_symlink(fifo, linkToFifo);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        bool all = true;
        for (const std::string &path : {fifo, socketPath, linkToFifo, std::string("/dev/null"), dir.File("")})
            all = RefusedAsNotRegular(path) && all;
        _exit(all ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(listener);
    ASSERT_TRUE(WIFEXITED(status)) << "blocked, ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// SQLite does not notice a file cut short by less than a page; the next write would build on it.
TEST(StoreOpen, StoreCutShortIsNeverWritten)
{
    struct Cut {
        const char *name;
        std::function<uintmax_t(uintmax_t)> size;
    };
    const std::vector<Cut> cuts = {
        {"100 bytes", [](uintmax_t size) { return size - 100; }},
        {"a whole page", [](uintmax_t size) { return size - 4096; }},
        {"inside the header", [](uintmax_t) { return 60; }},
    };
    for (const Cut &cut : cuts) {
        ScratchDir dir;
        const std::string path = dir.File("runs.sqlite");
        MakeStore(path, 300);
        ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
        std::filesystem::resize_file(path, cut.size(std::filesystem::file_size(path)));
        const std::string before = ReadAll(path);
        Db db;
        const OpenResult opened = OpenStore(db, path, Access::Write);
        EXPECT_FALSE(opened.ok) << cut.name;
        EXPECT_NE(opened.reason.find("damaged"), std::string::npos) << cut.name << ": " << opened.reason;
        db.Close();
        EXPECT_EQ(ReadAll(path), before) << cut.name;
    }
    // A whole store, and one whose log holds pages its file does not have yet, open as ever.
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    MakeStore(path, 300);
    StoreWriter writing(path);
    writing.BeginRun(NewRun('b'));
    writing.Flush();
    ASSERT_FALSE(writing.TakeFailure());
    Db db;
    const OpenResult opened = OpenStore(db, path, Access::Write);
    EXPECT_TRUE(opened.ok) << opened.reason;
}

#ifndef _WIN32 // Windows makes links only for administrators
// The store named by a link: the store, its log and the log's sync all use the real file.
TEST(StoreOpen, LinkIsResolvedOnceSoTheLogIsSyncedBesideTheRealFile)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.File("real"));
    const std::string real = dir.File("real/runs.sqlite");
    const std::string link = dir.File("runs.sqlite");
    std::filesystem::create_symlink(real, link);
    StoreWriter writer(link);
    writer.BeginRun(NewRun('a'));
    writer.AddReading(qtx::Reading{});
    writer.Flush();
    EXPECT_FALSE(writer.TakeFailure());
    ASSERT_TRUE(std::filesystem::exists(real + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(link + "-wal"));
    // SQLite's own descriptor and the one the writer syncs.
    EXPECT_EQ(OpenCount(real + "-wal"), 2);

    Db db;
    EXPECT_EQ(OpenStore(db, link, Access::ReadOnly).path, real);
}
#endif

// Reading leaves the directory as it found it, also beside a writer that goes on.
TEST(StoreOpen, ReadersLeaveNoLogBehind)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    MakeStore(path, 3);
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    for (int i = 0; i < 2; ++i) {
        Db db;
        ASSERT_TRUE(OpenStore(db, path, Access::ReadOnly).ok);
        EXPECT_EQ(Pragma(db, "SELECT readings FROM runs"), 3);
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));

    StoreWriter writer(path);
    writer.BeginRun(NewRun('b'));
    writer.Flush();
    {
        Db db;
        ASSERT_TRUE(OpenStore(db, path, Access::ReadOnly).ok);
        EXPECT_EQ(Pragma(db, "SELECT count(*) FROM runs"), 2);
        EXPECT_FALSE(db.Exec("DELETE FROM runs")); // a reader changes nothing
    }
    writer.AddReading(qtx::Reading{});
    writer.Flush();
    EXPECT_FALSE(writer.TakeFailure());
}
