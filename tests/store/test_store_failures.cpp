// A store that cannot be used is reported once, naming the file and the reason, and the run goes
// on exactly as without a store; a damaged or newer file is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "RunExport.h"
#include "RunQueries.h"
#include "FileText.h"
#include "ScratchDir.h"
#include "Sql.h"
#include "StoreRig.h"

using namespace qtx::store;

namespace {

std::string ReadAll(const std::string &path) { return ReadFileText(path); }

// A run of `number` readings against the store at `path`; returns the failure reported, if any,
// after checking the run itself went as without a store and the failure is told only once.
std::optional<std::string> RunAgainst(const std::string &path, int number)
{
    StoreRig rig(path);
    rig.RunNormal(number, 1, true);
    rig.writer->Flush();
    EXPECT_EQ(rig.engine.RunReadings().size(), static_cast<size_t>(number));
    EXPECT_EQ(rig.engine.MeasureCount(), number);
    std::optional<std::string> failure = rig.writer->TakeFailure();
    EXPECT_FALSE(rig.writer->TakeFailure());
    return failure;
}

#ifndef _WIN32
// In a forked child: a private mount namespace with a tmpfs at `dir`; false where the kernel
// does not allow an unprivileged one.
bool MountPrivateTmpfs(const std::string &dir, unsigned long flags, const char *options)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    return mount("tmpfs", dir.c_str(), "tmpfs", flags, options) == 0;
}

bool WritableAnyway(const std::string &dir)
{
    // root ignores the mode bits; the read-only case then proves nothing.
    const std::string probe = dir + "/probe";
    std::ofstream out(probe);
    const bool ok = out.good();
    out.close();
    unlink(probe.c_str());
    return ok;
}
#endif

} // namespace

TEST(StoreFailures, UnusableFilesAreReportedOnceAndTheRunGoesOn)
{
    ScratchDir dir;
    const std::string damaged = dir.File("damaged.sqlite");
    std::ofstream(damaged) << std::string(5000, '\x5a');
    const std::string newer = dir.File("newer.sqlite");
    {
        Db db;
        ASSERT_TRUE(db.Open(newer, 0x2 | 0x4));
        ASSERT_TRUE(db.Exec("PRAGMA user_version = 99"));
    }
    struct Case {
        std::string path;
        const char *reasonPart;
    };
    std::vector<Case> cases = {{damaged, "damaged"}, {newer, "newer version"}};
#ifndef _WIN32 // a read-only Windows folder still takes new files
    const std::string readOnlyDir = dir.File("locked");
    mkdir(readOnlyDir.c_str(), 0500);
    if (!WritableAnyway(readOnlyDir))
        cases.push_back({readOnlyDir + "/runs.sqlite", "unable to open"});
#endif
    for (const Case &c : cases) {
        const std::string before = ReadAll(c.path);
        const std::optional<std::string> failure = RunAgainst(c.path, 5);
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(failure->rfind("Run store " + c.path + ": ", 0), 0u) << *failure;
        EXPECT_NE(failure->find(c.reasonPart), std::string::npos) << *failure;
        EXPECT_EQ(ReadAll(c.path), before) << c.path;
    }
#ifndef _WIN32
    chmod(readOnlyDir.c_str(), 0700);
#endif
}

#ifndef _WIN32 // these mount a small or read-only file system in a forked child's namespace

// The disk fills during a run: a small tmpfs in a private mount namespace when the kernel allows
// one, else a file size limit on the process, which fails the same writes.
TEST(StoreFailures, FullDiskKeepsTheReadingsBeforeAndTheRunGoesOn)
{
    ScratchDir dir;
    const std::string mountPoint = dir.File("small");
    mkdir(mountPoint.c_str(), 0700);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool mounted = MountPrivateTmpfs(mountPoint, 0, "size=200k");
        if (!mounted) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{200 * 1024, 200 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const std::string path = mountPoint + "/runs.sqlite";
        const std::optional<std::string> failure = RunAgainst(path, 3000);
        const bool reported = failure && failure->find(path) != std::string::npos;
        RunQueries queries;
        std::vector<StoredRun> runs;
        const bool readable = queries.Open(path) && queries.ListRuns(runs) && runs.size() == 1 && runs[0].readings > 10;
        Db check;
        bool intact = check.Open(path, 0x1);
        if (intact) {
            Statement s(check, "PRAGMA integrity_check");
            intact = s.Step() && s.Text(0) == "ok";
        }
        _exit(reported && readable && intact && !::testing::Test::HasFailure() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// As root the mode bits of a directory do not stop a write; a read-only file system does.
TEST(StoreFailures, ReadOnlyFileSystemIsReportedOnceAndTheRunGoesOn)
{
    ScratchDir dir;
    const std::string mountPoint = dir.File("readonly");
    mkdir(mountPoint.c_str(), 0700);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!MountPrivateTmpfs(mountPoint, MS_RDONLY, "size=64k"))
            _exit(77);
        const std::string path = mountPoint + "/qtx4720/runs.sqlite";
        const std::optional<std::string> failure = RunAgainst(path, 5);
        const bool told = failure && failure->find(path) != std::string::npos &&
                          failure->find("Read-only file system") != std::string::npos;
        _exit(told && !::testing::Test::HasFailure() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here; the mode-bit case covers it without root";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A store on a read-only mount is listed and exported like any other, and nothing is left there.
TEST(StoreFailures, StoreOnAReadOnlyFileSystemIsRead)
{
    ScratchDir dir;
    const std::string mountPoint = dir.File("readonly");
    mkdir(mountPoint.c_str(), 0700);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!MountPrivateTmpfs(mountPoint, 0, "size=1m"))
            _exit(77);
        // A name with the characters a file: URI gives a meaning to.
        const std::string path = mountPoint + "/runs ?#%&.sqlite";
        if (RunAgainst(path, 6) || mount("none", mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(2);
        RunQueries queries;
        std::vector<StoredRun> runs;
        std::string text;
        std::string error;
        const bool listed = queries.Open(path) && queries.ListRuns(runs) && runs.size() == 1;
        const bool exported = listed && ExportRun(queries, runs[0].id, qtx::OutputFormat::Csv, text, error) &&
                              std::count(text.begin(), text.end(), '\n') == 7;
        if (!listed || !exported)
            fprintf(stderr, "%s%s\n", queries.Error().c_str(), error.c_str());
        const bool clean = access((path + "-wal").c_str(), F_OK) != 0 && access((path + "-shm").c_str(), F_OK) != 0;
        _exit(listed && exported && clean && !::testing::Test::HasFailure() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
