// Where the store lives and how it is opened: a new store gets the schema and WAL; a file this
// program must not write (damaged, foreign, newer) is refused with a reason and left byte for
// byte as it was; an older store is brought forward.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <fstream>
#include <sstream>

#include "FileText.h"
#include "ScratchDir.h"
#include "Sql.h"
#include "StoreSchema.h"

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
