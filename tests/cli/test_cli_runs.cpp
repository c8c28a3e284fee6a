// qtx4720-cli runs list|show|export|delete against a store the logger filled, with their exit
// codes; a run still being written; a locked store under a running logger; and, through the real
// program, a standard output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CliRig.h"
#include "FileText.h"
#include "LoggerProcess.h"
#include "ProcessIdentity.h"
#include "ScratchDir.h"
#include "Sql.h"
#include "StoreWriter.h"

namespace {

size_t Count(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Two runs of three readings in `path`, as the logger records them.
void FillStore(const std::string &path)
{
    CliRig rig;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(rig.Run({"--store", path, "measure", "--count", "3", "--quiet"}), 0) << rig.Err();
}

} // namespace

TEST(RunsCli, CommandsAndTheirExitCodes)
{
    ScratchDir dir;
    const std::string good = dir.File("runs.sqlite");
    FillStore(good);
    const std::string damaged = dir.File("damaged.sqlite");
    std::ofstream(damaged) << std::string(5000, 'Z');
#ifdef _WIN32
    const std::string fifo = "NUL"; // no FIFOs: the null device stands for a file that is not regular
#else
    const std::string fifo = dir.File("fifo.sqlite");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    const std::string missing = dir.File("none.sqlite");

    struct Case {
        std::string store;
        std::vector<std::string> args;
        int exit;
        std::string out; // a part of standard output ("" for none expected)
        std::string err; // a part of standard error ("" for nothing at all)
    };
    // In order: the deletes change what follows.
    const std::vector<Case> cases = {
        {good, {"list"}, 0, "     2  ", ""},
        {good, {"list", "--format", "jsonl"}, 0, "{\"id\":1,", ""},
        {good, {"show", "2"}, 0, "Run 2 (", ""},
        {good, {"show", "3"}, 2, "", "There is no run 3 in " + good},
        {good, {"show", "99999999999999999999"}, 2, "", "ID: \"99999999999999999999\" is out of range"},
        {good, {"show", "12abc"}, 2, "", "ID: \"12abc\" is not a whole number"},
        {good, {"export", "1"}, 0, "Measure 0003:", ""},
        {good, {"export", "1", "--format", "csv"}, 0, "time,elapsed_s,measure", ""},
        {good, {"export", "3"}, 2, "", "There is no run 3"},
        {good, {"export", "1", "-o", dir.File("no/such/dir/run.csv")}, 5, "", dir.File("no/such/dir/run.csv")},
        {good, {"delete", "2"}, 0, "", "Run 2 deleted"},
        {good, {"delete", "2"}, 2, "", "there is no run 2"},
        {good, {"show", "2"}, 2, "", "There is no run 2"},
        {missing, {"list"}, 0, "    ID  STARTED", ""},
        {missing, {"show", "1"}, 2, "", "There is no run 1"},
        {missing, {"delete", "1"}, 2, "", "There is no run 1"},
        {damaged, {"list"}, 5, "", "damaged"},
        {damaged, {"delete", "1"}, 5, "", "damaged"},
        {fifo, {"list"}, 5, "", "not a regular file"},
        {fifo, {"delete", "1"}, 5, "", "not a regular file"},
    };
    CliRig rig;
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--store", c.store, "runs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string name = c.store + " runs " + c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(rig.Run(args), c.exit) << name << "\n" << rig.Err();
        if (c.out.empty())
            EXPECT_EQ(rig.Out(), "") << name;
        else
            EXPECT_NE(rig.Out().find(c.out), std::string::npos) << name << "\n" << rig.Out();
        if (c.err.empty())
            EXPECT_EQ(rig.Err(), "") << name;
        else
            EXPECT_NE(rig.Err().find(c.err), std::string::npos) << name << "\n" << rig.Err();
        // A refused argument gets the parser's hint besides its one line.
        EXPECT_EQ(Count(rig.Err(), "\n") - Count(rig.Err(), "Run with --help"), c.err.empty() ? 0u : 1u)
            << name << ": one line\n"
            << rig.Err();
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(ReadFileText(damaged), std::string(5000, 'Z'));

    // The deleted run's id is not given again.
    ASSERT_EQ(rig.Run({"--store", good, "measure", "--count", "3", "--quiet"}), 0);
    ASSERT_EQ(rig.Run({"--store", good, "runs", "show", "3"}), 0) << rig.Err();
    EXPECT_EQ(rig.Run({"--store", good, "runs", "show", "2"}), 2);
}

// A run of a program that is still going: exported as far as it got, with a note; not deleted.
TEST(RunsCli, ARunStillBeingWrittenIsExportedWithANoteAndNotDeleted)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    qtx::store::StoreWriter writer(path);
    qtx::store::StoredRun run;
    run.uid = qtx::store::NewRunUid();
    run.frontEnd = "window";
    const qtx::store::ProcessIdentity me = qtx::store::ThisProcess();
    run.writerHost = me.host;
    run.writerPid = me.pid;
    run.writerStarted = me.started;
    writer.BeginRun(run);
    for (int i = 1; i <= 2; ++i) {
        qtx::Reading reading;
        reading.measure = i;
        writer.AddReading(reading);
    }
    writer.Flush();
    const std::string id = std::to_string(writer.CurrentRunId());

    CliRig rig;
    ASSERT_EQ(rig.Run({"--store", path, "runs", "export", id, "--format", "csv"}), 0) << rig.Err();
    EXPECT_EQ(rig.Err(), "Run " + id + " is still running: the export holds the 2 readings so far.\n");
    EXPECT_EQ(Count(rig.Out(), "\n"), 3u) << rig.Out();

    EXPECT_EQ(rig.Run({"--store", path, "runs", "delete", id}), 2);
    EXPECT_NE(rig.Err().find("run " + id + " is still being written by qtx4720 on " + me.host + " (pid " +
                             std::to_string(me.pid) + ")"),
              std::string::npos)
        << rig.Err();
    writer.EndRun(1, qtx::RunEnd::Complete);
    writer.Flush();
    ASSERT_EQ(rig.Run({"--store", path, "runs", "export", id}), 0);
    EXPECT_EQ(rig.Err(), "");
    EXPECT_EQ(rig.Run({"--store", path, "runs", "delete", id}), 0) << rig.Err();
}

// The store is a file anyone may have written: every text of a run is quoted as JSON, so each
// line of `runs list --format jsonl` stays one valid object whatever the texts hold.
TEST(RunsCli, ListedRunsAreValidJsonWhateverTheirTexts)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    const std::string hostile = "a\"b\\c\n\r\t\x01\x1f M\xc3\xa4\xc3\x9f \xe2\x82\xac \xff";
    const std::string quoted = "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f M\xc3\xa4\xc3\x9f \xe2\x82\xac \xef\xbf\xbd\"";
    {
        qtx::store::StoreWriter writer(path);
        qtx::store::StoredRun run;
        run.uid = hostile;
        run.frontEnd = "cli"; // the schema takes no other word than "window" or "cli" here
        run.programVersion = hostile;
        run.writerHost = hostile;
        writer.BeginRun(run);
        writer.EndRun(0, qtx::RunEnd::Complete);
        writer.Flush();
    }
    CliRig rig;
    ASSERT_EQ(rig.Run({"--store", path, "runs", "list", "--format", "jsonl"}), 0) << rig.Err();
    const std::string line = rig.Out();
    for (const char *field : {"uid", "program_version"})
        EXPECT_NE(line.find(std::string("\"") + field + "\":" + quoted), std::string::npos) << field << "\n" << line;
    // One line, and an object a JSON parser takes whole, with the texts as they were (the byte
    // that is no UTF-8 shown as U+FFFD).
    EXPECT_EQ(Count(line, "\n"), 1u);
#ifndef _WIN32 // python3 is a program of the Linux host, which a Windows test cannot start
    const std::string json = dir.File("list.jsonl");
    std::ofstream(json, std::ios::binary) << line;
    const std::string check =
        "python3 -c 'import json,sys; o=json.loads(open(sys.argv[1],encoding=\"utf-8\").read()); "
        "sys.exit(0 if o[\"program_version\"]==\"a\\\"b\\\\c\\n\\r\\t\\x01\\x1f M\\xe4\\xdf \\u20ac \\ufffd\" "
        "else 1)' " +
        json;
    EXPECT_EQ(std::system(check.c_str()), 0) << line;
#endif
}

// Another program holds the store's write lock: the board's exchanges go on at their pace
// meanwhile, and the readings reach the store and the output once the lock is gone.
TEST(RunsCli, ALockedStoreNeverHoldsUpTheBoard)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    CliRig rig;
    ASSERT_EQ(rig.Run({"--store", path, "measure", "--count", "20", "--quiet"}), 0) << rig.Err();
    const size_t reportsPerRun = rig.MeasureReports();

    qtx::store::Db other;
    ASSERT_TRUE(other.Open(path, 0x2));
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    bool locked = true;
    // Released once half the run has been exchanged with the lock held: a logger waiting for
    // its first commit gets there only after the store has given up.
    rig.m_onSleep = [&] {
        if (locked && rig.MeasureReports() >= reportsPerRun + reportsPerRun / 2) {
            other.Exec("COMMIT");
            locked = false;
        }
    };
    ASSERT_EQ(rig.Run({"--store", path, "measure", "--count", "20", "--quiet", "--format", "csv"}), 0) << rig.Err();
    EXPECT_FALSE(locked);
    EXPECT_EQ(rig.Err().find("Run store"), std::string::npos) << rig.Err();
    EXPECT_EQ(Count(rig.Out(), "\n"), 21u);
    rig.m_onSleep = nullptr;
    ASSERT_EQ(rig.Run({"--store", path, "runs", "show", "2"}), 0);
    EXPECT_NE(rig.Out().find("Readings:  20 (20 results)"), std::string::npos) << rig.Out();
}

// Held for the whole run: the store is given up once, with its message, and every reading is
// still shown. This one waits for the store's busy timeout.
TEST(RunsCli, AStoreLockedForTheWholeRunIsGivenUpOnceAndTheOutputIsWhole)
{
    ScratchDir dir;
    const std::string path = dir.File("runs.sqlite");
    CliRig rig;
    ASSERT_EQ(rig.Run({"--store", path, "measure", "--count", "2", "--quiet"}), 0) << rig.Err();
    qtx::store::Db other;
    ASSERT_TRUE(other.Open(path, 0x2));
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(rig.Run({"--store", path, "measure", "--count", "10", "--quiet", "--format", "csv"}), 5);
    EXPECT_EQ(Count(rig.Err(), "Run store " + path), 1u) << rig.Err();
    EXPECT_EQ(Count(rig.Out(), "\n"), 11u);
    other.Exec("COMMIT");
}

// Each result reaches the output file only once the store has committed it, so that a killed
// logger never printed a reading the store lacks: at every pause of the run, the part file holds
// no more results than the store.
TEST(RunsCli, EveryResultIsInTheStoreBeforeTheOutputShowsIt)
{
    ScratchDir dir;
    const std::string store = dir.File("runs.sqlite");
    const std::string output = dir.File("night.csv");
    CliRig rig;
    size_t checks = 0;
    size_t shownAtMost = 0;
    const auto storedReadings = [&store]() -> size_t {
        qtx::store::Db db;
        if (!db.Open(store, 0x1))
            return 0;
        qtx::store::Statement stored(
            db, "SELECT (SELECT count(*) FROM readings) + (SELECT coalesce(sum(count), 0) FROM reading_blocks)");
        return stored.Step() ? static_cast<size_t>(stored.Int(0)) : 0;
    };
    rig.m_onSleep = [&] {
        // Real time, so that the writer's thread commits while the run goes on: until the first
        // commit, as long as it takes (on a loaded machine the writer's thread may not get to run
        // within a few exchanges' sleeps), then a little at each pause.
        for (int wait = 0; wait < 1000; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (checks > 0 || storedReadings() > 0)
                break;
        }
        const size_t shown = Count(ReadFileText(output + ".part"), "Measure 0");
        if (shown == 0)
            return;
        EXPECT_LE(shown, storedReadings());
        shownAtMost = std::max(shownAtMost, shown);
        ++checks;
    };
    ASSERT_EQ(rig.Run({"--store", store, "measure", "--count", "12", "-o", output, "--quiet"}), 0) << rig.Err();
    EXPECT_GT(checks, 0u);
    EXPECT_LT(shownAtMost, 12u) << "checked while the run went on";
}

TEST(RunsCli, AStandardOutputThatCannotBeWrittenIsExit5WithOneLine)
{
    ScratchDir dir;
    const std::string store = dir.File("runs.sqlite");
    FillStore(store);
    const std::vector<std::vector<std::string>> commands = {
        {"--store", store, "runs", "list"},
        {"--store", store, "runs", "list", "--format", "jsonl"},
        {"--store", store, "runs", "show", "1"},
        {"--store", store, "runs", "export", "1"},
        {"info"},
    };
#ifdef _WIN32
    const std::vector<std::string> outputs = {""}; // no /dev/full on Windows
#else
    const std::vector<std::string> outputs = {"/dev/full", ""};
#endif
    for (const std::string &output : outputs) {
        for (const std::vector<std::string> &args : commands) {
            const std::string name = args.back() + (output.empty() ? " to a closed standard output" : " to " + output);
            LoggerProcess logger;
            logger.stdoutTo = output;
            EXPECT_EQ(logger.Run(dir, args), 5) << name << "\n" << ReadFileText(logger.err);
            const std::string told = ReadFileText(logger.err);
            EXPECT_EQ(Count(told, "\n"), 1u) << name << "\n" << told;
            EXPECT_NE(told.find("Cannot write standard output: "), std::string::npos) << name << "\n" << told;
        }
    }
}
