/*
 * Exercises whole-file replacement through WriteFileAtomically and row-by-row writing through
 * PartFileWriter on real files in scratch directories. A FaultyCalls object handed to either one
 * forwards to the real system calls but lets one chosen call fail, so the tests can check what is
 * on disk after a failure at that step. Small helpers write the starting files and read names,
 * contents and modes back without using the code under test. The PartFileWriter tests follow the
 * order Open, Append, Commit, with the rows visible under PATH.part until Commit renames it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AtomicFile.h"
#include "ScratchDir.h"

namespace {

using namespace qtx;
namespace fs = std::filesystem;

// Binary mode and the raw buffer copy keep every byte, line ends included. A file that cannot be
// opened gives an empty string, so comparing with empty text would not prove that the file exists.
std::string ReadAll(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates or truncates the file with a plain stream. The temporary stream is destroyed at the end
// of the statement, which flushes and closes it, so the next line of a test can read the text
// back.
void WriteDirectly(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The names are sorted because directory iteration has no fixed order, which lets a test compare
// with a literal list. Names starting with a dot are listed too, so a forgotten temporary file
// makes the comparison fail.
std::vector<std::string> Names(const ScratchDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(dir.File("")).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask 07777 keeps the permission, set-id and sticky bits and drops the file type. If stat
// fails, the zeroed struct makes the result 0.
mode_t ModeOf(const std::string &path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

enum class Call { MakeTemp, Open, Fchmod, Write, Fsync, Close, Rename };

// The POSIX calls, except that the n-th call of one kind fails with a chosen errno. Writes take
// at most a few bytes at a time and every other one is interrupted first, so the retry loop runs.
class FaultyCalls : public FileCalls {
public:
    // failAt counts from 1 among the calls of the chosen kind. With 0 nothing fails, because
    // m_seen is already 1 at the first comparison, and the object then only counts writes.
    FaultyCalls(Call call, int failAt, int error) : m_call(call), m_failAt(failAt), m_error(error) {}

    int MakeTemp(char *pattern) override { return Fails(Call::MakeTemp) ? -1 : FileCalls::MakeTemp(pattern); }
    int Open(const char *path, int flags, mode_t mode) override
    {
        return Fails(Call::Open) ? -1 : FileCalls::Open(path, flags, mode);
    }
    int Fchmod(int fd, mode_t mode) override { return Fails(Call::Fchmod) ? -1 : FileCalls::Fchmod(fd, mode); }
    // Calls alternate between an EINTR refusal and a real attempt, beginning with a refusal. The
    // refusals return before Fails is asked, so failAt counts real attempts only. The cap of 5
    // bytes forces short writes: an 18-byte piece handed over whole takes four of them (5 + 5 + 5
    // + 3), and the caller must go on from the returned count each time.
    ssize_t Write(int fd, const void *data, size_t size) override
    {
        if (m_interruptNext) {
            m_interruptNext = false;
            errno = EINTR;
            return -1;
        }
        m_interruptNext = true;
        if (Fails(Call::Write))
            return -1;
        ++m_writes;
        return FileCalls::Write(fd, data, std::min<size_t>(size, 5));
    }
    int Fsync(int fd) override { return Fails(Call::Fsync) ? -1 : FileCalls::Fsync(fd); }
    int Close(int fd) override
    {
        // A failing close still releases the descriptor, as on Linux.
        const bool fails = Fails(Call::Close);
        const int result = FileCalls::Close(fd);
        return fails ? -1 : result;
    }
    int Rename(const char *from, const char *to) override
    {
        return Fails(Call::Rename) ? -1 : FileCalls::Rename(from, to);
    }

    int m_writes = 0; // writes that went through

private:
    // The || stops at a call of another kind, so m_seen rises only for the chosen one. The failure
    // happens once: with failAt 3 two calls pass, the third sets errno and fails, and later ones
    // pass again, which leaves the clean-up after a failure working normally.
    bool Fails(Call call)
    {
        if (call != m_call || ++m_seen != m_failAt)
            return false;
        errno = m_error;
        return true;
    }

    Call m_call;
    int m_failAt;
    int m_error;
    int m_seen = 0;
    bool m_interruptNext = true;
};

const std::string OLD_TEXT = "old results\r\n";
// The empty piece checks that a part of length zero neither ends the save early nor adds anything
// to the file.
const std::vector<std::string> NEW_PIECES = {"head;of;the;file\r\n", "", "0001;0x0801;0.002\r\n", "\r\n"};

// The views point into the given strings, so those must outlive the result. The callers pass
// NEW_PIECES, which lives as long as the program.
std::vector<std::string_view> Views(const std::vector<std::string> &pieces)
{
    return std::vector<std::string_view>(pieces.begin(), pieces.end());
}

TEST(AtomicFile, WritesThePiecesInOrder)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("results.csv");
    const FileResult result = WriteFileAtomically(path, Views(NEW_PIECES));
    ASSERT_TRUE(result.ok) << result.Message();
    EXPECT_EQ(ReadAll(path), "head;of;the;file\r\n0001;0x0801;0.002\r\n\r\n");
    // The mask can be read only by setting another one, so it is set to 0 and put back at once.
    // With a mask of 022 the mode expected below is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(path), 0666 & ~mask); // as a plain create, not mkstemp's 0600
    EXPECT_EQ(Names(dir), std::vector<std::string>{"results.csv"});
}

// With the common umask of 022 a new file would get 0644, so finding 0640 shows that the mode came
// from the file that was replaced.
TEST(AtomicFile, ReplacingKeepsTheTargetsPermissions)
{
    ScratchDir dir;
    const std::string path = dir.File("results.csv");
    WriteDirectly(path, OLD_TEXT);
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(path, {"new"}).ok);
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ModeOf(path), 0640u);
}

// A save through a symbolic link goes to the file the link ends at: the link stays a link, the
// target gets the new text and keeps its permission bits, and the temporary file lives (and is
// gone) beside the target, not beside the link.
TEST(AtomicFile, SavingThroughLinks)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to ("@" = the scratch dir)
        const char *save;   // the name saved to
        const char *target; // where the text must land, "" for a refusal
        const char *reason; // the refusal's reason
    };
    const std::vector<Case> cases = {
        {"absolute link", {{"link.csv", "@/victim.txt"}}, "link.csv", "victim.txt", ""},
        {"relative link into a directory", {{"link.csv", "sub/victim.txt"}}, "link.csv", "sub/victim.txt", ""},
        {"relative link from a directory", {{"sub/link.csv", "../victim.txt"}}, "sub/link.csv", "victim.txt", ""},
        {"chain of links", {{"a.csv", "b.csv"}, {"b.csv", "sub/victim.txt"}}, "a.csv", "sub/victim.txt", ""},
        {"dangling link", {{"link.csv", "new.csv"}}, "link.csv", "new.csv", ""},
        {"loop", {{"a.csv", "b.csv"}, {"b.csv", "a.csv"}}, "a.csv", "", "Too many levels of symbolic links"},
        {"link to a directory", {{"link.csv", "sub"}}, "link.csv", "", "Is a directory"},
    };
    for (const Case &c : cases) {
        // A fresh directory for each case keeps its links and files from reaching the next one.
        ScratchDir dir;
        fs::create_directory(dir.File("sub"));
        // Both possible victims start with the same old text and mode, so a save that lands in the
        // wrong one shows up in the checks below.
        WriteDirectly(dir.File("victim.txt"), OLD_TEXT);
        WriteDirectly(dir.File("sub/victim.txt"), OLD_TEXT);
        ::chmod(dir.File("victim.txt").c_str(), 0600);
        ::chmod(dir.File("sub/victim.txt").c_str(), 0600);
        const std::string root = fs::path(dir.File("x")).parent_path().string();
        // symlink stores its text unchecked, so a.csv can point to b.csv before b.csv exists. A
        // leading "@" is replaced by the absolute scratch path; other texts are resolved from the
        // link's own directory, which is why sub/link.csv needs "../victim.txt" to reach the file
        // above it.
        for (const auto &[name, to] : c.links)
            ASSERT_EQ(::symlink(to.front() == '@' ? (root + to.substr(1)).c_str() : to.c_str(), dir.File(name).c_str()), 0);

        const FileResult result = WriteFileAtomically(dir.File(c.save), {"new"});
        if (*c.target) {
            ASSERT_TRUE(result.ok) << c.what << ": " << result.Message();
            EXPECT_EQ(ReadAll(dir.File(c.target)), "new") << c.what;
            // new.csv did not exist before the save, so there is no earlier mode for it to keep.
            if (std::string(c.target) != "new.csv") {
                EXPECT_EQ(ModeOf(dir.File(c.target)), 0600u) << c.what;
            }
        } else {
            EXPECT_FALSE(result.ok) << c.what;
            EXPECT_EQ(result.reason, c.reason) << c.what;
            // The message names the path the caller gave, not the place where following the links
            // ended.
            EXPECT_EQ(result.Message(), "Cannot write " + dir.File(c.save) + ": " + c.reason) << c.what;
        }
        // Renaming a temporary file onto the link's own name would turn the link into a regular
        // file, so being a link still is what proves that the target was replaced instead. The
        // check runs for refused saves as well.
        for (const auto &[name, to] : c.links)
            EXPECT_TRUE(fs::is_symlink(dir.File(name))) << c.what << ": " << name;
        // For a refusal or for new.csv both victims are compared; otherwise only the one that was
        // not the target.
        for (const char *untouched : {"victim.txt", "sub/victim.txt"})
            if (std::string(c.target) != untouched) {
                EXPECT_EQ(ReadAll(dir.File(untouched)), OLD_TEXT) << c.what << ": " << untouched;
            }
        // A leading dot is how this check recognises a leftover temporary file. Both directories
        // are searched because a link and its target can be in different ones.
        for (const char *folder : {"", "sub"})
            for (const auto &entry : fs::directory_iterator(dir.File(folder)))
                EXPECT_NE(entry.path().filename().string().front(), '.') << c.what << ": " << entry.path();
    }
}

// Whatever call fails, at whatever point: the old file is byte-identical and nothing is left
// behind; the reason is the system's and the message names the file.
TEST(AtomicFile, AnyFailingCallLeavesTheOldFileAndNoTemporaryFile)
{
    // How many writes a full save takes through FaultyCalls.
    int writesNeeded = 0;
    {
        ScratchDir dir;
        // With failAt 0 nothing fails, so this run measures how many writes one save takes. The
        // loop below then fails each of them in turn without a hard-coded number.
        FaultyCalls counting(Call::Write, 0, 0);
        ASSERT_TRUE(WriteFileAtomically(dir.File("count.csv"), Views(NEW_PIECES), counting).ok);
        writesNeeded = counting.m_writes;
    }
    // NEW_PIECES holds 39 bytes, which at 5 bytes a call needs at least 8 writes. A count of 5 or
    // less would mean that the data went past the counted calls, and the loop over the writes
    // would then prove little.
    ASSERT_GT(writesNeeded, 5);

    struct Failure {
        Call call;
        int count; // fail the 1st .. count-th call of this kind, one run each
        int error;
    };
    // Each kind has an errno of its own, so a result that reports the error of a different step is
    // noticed. Call::Open has its case in the PartFileWriter tests.
    const std::vector<Failure> failures = {
        {Call::Write, writesNeeded, ENOSPC}, {Call::MakeTemp, 1, EACCES}, {Call::Fchmod, 1, EPERM},
        {Call::Fsync, 1, EIO},               {Call::Close, 1, EDQUOT},    {Call::Rename, 1, EXDEV},
    };
    for (const Failure &failure : failures) {
        for (int n = 1; n <= failure.count; ++n) {
            ScratchDir dir;
            const std::string path = dir.File("results.csv");
            WriteDirectly(path, OLD_TEXT);
            FaultyCalls calls(failure.call, n, failure.error);
            const FileResult result = WriteFileAtomically(path, Views(NEW_PIECES), calls);
            // The call is shown by its position in the enum, so "call 3 #2" is the second write.
            const std::string where = "call " + std::to_string(static_cast<int>(failure.call)) + " #" + std::to_string(n);
            EXPECT_FALSE(result.ok) << where;
            // The errno of the failed call must be kept before any clean-up starts, because the
            // calls made there can overwrite it.
            EXPECT_EQ(result.error, failure.error) << where;
            EXPECT_EQ(result.reason, std::strerror(failure.error)) << where;
            EXPECT_EQ(result.Message(), "Cannot write " + path + ": " + std::strerror(failure.error)) << where;
            EXPECT_EQ(ReadAll(path), OLD_TEXT) << where;
            EXPECT_EQ(Names(dir), std::vector<std::string>{"results.csv"}) << where;
        }
    }
}

// The literal text pins down the wording a user sees, where the test above only compares with
// strerror. As there was no earlier file, the directory must be empty again afterwards.
TEST(AtomicFile, FullDiskMessage)
{
    ScratchDir dir;
    FaultyCalls calls(Call::Write, 1, ENOSPC);
    const FileResult result = WriteFileAtomically(dir.File("a.csv"), {"x"}, calls);
    EXPECT_EQ(result.Message(), "Cannot write " + dir.File("a.csv") + ": No space left on device");
    EXPECT_TRUE(dir.Empty());
}

TEST(AtomicFile, TargetThatIsADirectory)
{
    ScratchDir dir;
    const std::string path = dir.File("results.csv");
    fs::create_directory(path);
    // The file inside shows afterwards that the directory was neither emptied nor replaced by the
    // save.
    WriteDirectly(path + "/inside", OLD_TEXT);
    const FileResult result = WriteFileAtomically(path, {"new"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "Is a directory");
    EXPECT_EQ(ReadAll(path + "/inside"), OLD_TEXT);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"results.csv"});
}

// A missing parent directory is reported, not created: Empty would notice "gone" if the save had
// made it.
TEST(AtomicFile, MissingDirectory)
{
    ScratchDir dir;
    const FileResult result = WriteFileAtomically(dir.File("gone/results.csv"), {"new"});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "No such file or directory");
    EXPECT_TRUE(dir.Empty());
}

// Root writes into a read-only directory anyway, so CI (root) covers it through the seam above
// (MakeTemp failing with EACCES); this runs the real thing for everyone else.
TEST(AtomicFile, ReadOnlyDirectory)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions; covered by the MakeTemp failure";
    ScratchDir dir;
    const std::string path = dir.File("results.csv");
    WriteDirectly(path, OLD_TEXT);
    const std::string directory = fs::path(path).parent_path().string();
    ::chmod(directory.c_str(), 0555);
    // Write permission is given back right after the save and before the checks, since deleting
    // anything in this directory needs it.
    const FileResult result = WriteFileAtomically(path, {"new"});
    ::chmod(directory.c_str(), 0755);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "Permission denied");
    EXPECT_EQ(ReadAll(path), OLD_TEXT);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"results.csv"});
}

// The old file stays complete while rows gather in log.csv.part. Commit puts the new text in its
// place, and because it renames, the part name disappears with the same step.
TEST(PartFileWriter, AppendsIntoPartAndCommitsByRename)
{
    ScratchDir dir;
    const std::string path = dir.File("log.csv");
    WriteDirectly(path, OLD_TEXT);
    PartFileWriter writer;
    ASSERT_TRUE(writer.Open(path).ok);
    EXPECT_EQ(writer.PartPath(), path + ".part");
    ASSERT_TRUE(writer.Append("time,elapsed_s\n").ok);
    ASSERT_TRUE(writer.Append("a,1\n", true).ok);
    // Everything appended is in the file already, before any commit.
    EXPECT_EQ(ReadAll(path + ".part"), "time,elapsed_s\na,1\n");
    EXPECT_EQ(ReadAll(path), OLD_TEXT);
    ASSERT_TRUE(writer.Commit().ok);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(ReadAll(path), "time,elapsed_s\na,1\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"log.csv"});
}

TEST(PartFileWriter, WithoutCommitThePartFileStays)
{
    ScratchDir dir;
    const std::string path = dir.File("log.csv");
    {
        // The scope ends the writer without a Commit. The row must stay readable under the part
        // name, and log.csv must not appear, so an unfinished log cannot be mistaken for a
        // finished one.
        PartFileWriter writer;
        ASSERT_TRUE(writer.Open(path).ok);
        ASSERT_TRUE(writer.Append("row 1\n").ok);
    }
    EXPECT_EQ(ReadAll(path + ".part"), "row 1\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"log.csv.part"});
}

TEST(PartFileWriter, FailuresNameTheFileAndKeepThePartFile)
{
    struct Case {
        Call call;
        int error;
        const char *failingStep; // "open", "append" or "commit"
        const char *namedFile;   // suffix of the file the result names
    };
    // Up to the commit's rename the failures concern the part file and name it; a failed rename
    // names log.csv, the file that was to be replaced.
    const std::vector<Case> cases = {
        {Call::Open, EACCES, "open", ".part"},    {Call::Write, ENOSPC, "append", ".part"},
        {Call::Fsync, EIO, "commit", ".part"},    {Call::Close, EDQUOT, "commit", ".part"},
        {Call::Rename, EACCES, "commit", "log.csv"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        const std::string path = dir.File("log.csv");
        WriteDirectly(path, OLD_TEXT);
        FaultyCalls calls(c.call, 1, c.error);
        PartFileWriter writer(calls);
        // Each step runs only if the one before it succeeded, so result ends up as that of the
        // first step that failed.
        FileResult result = writer.Open(path);
        if (result.ok)
            result = writer.Append("row 1\n");
        if (result.ok)
            result = writer.Commit();
        const std::string step = c.failingStep;
        EXPECT_FALSE(result.ok) << step;
        EXPECT_EQ(result.reason, std::strerror(c.error)) << step;
        // Compares only the end of the path, as many characters as the expected suffix has: the
        // last five for ".part". An empty path would wrap the offset round and make substr throw.
        EXPECT_EQ(result.path.substr(result.path.size() - std::string(c.namedFile).size()), c.namedFile) << step;
        EXPECT_EQ(ReadAll(path), OLD_TEXT) << step;
        if (step == "commit") {
            EXPECT_EQ(ReadAll(path + ".part"), "row 1\n") << step; // what was appended is kept
        }
    }
}

// Open refuses already, so a long run does not learn only at its final rename that the target
// cannot be replaced.
TEST(PartFileWriter, TargetThatIsADirectory)
{
    ScratchDir dir;
    const std::string path = dir.File("log.csv");
    fs::create_directory(path);
    PartFileWriter writer;
    const FileResult result = writer.Open(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "Is a directory");
    EXPECT_FALSE(writer.IsOpen());
}

// Whatever is at PATH.part already stays as it is and is never written through: a killed run's
// results, a link put there, a FIFO. The refusal names PATH.part with EEXIST.
TEST(PartFileWriter, APartFileAlreadyThereIsNeverWrittenOrFollowed)
{
    struct Case {
        const char *name;
        // The lambdas capture nothing and so convert to this plain function pointer. An ASSERT
        // inside one returns from the lambda only; the test body goes on after it, with the
        // failure recorded.
        void (*place)(const std::string &part, const std::string &elsewhere);
    };
    const std::vector<Case> cases = {
        {"a file", [](const std::string &part, const std::string &) { WriteDirectly(part, OLD_TEXT); }},
        {"a link", [](const std::string &part, const std::string &elsewhere) {
             WriteDirectly(elsewhere, OLD_TEXT);
             ASSERT_EQ(::symlink(elsewhere.c_str(), part.c_str()), 0);
         }},
        {"a dangling link", [](const std::string &part, const std::string &elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), part.c_str()), 0);
         }},
        {"a FIFO", [](const std::string &part, const std::string &) { ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.File("log.csv");
        const std::string elsewhere = dir.File("elsewhere");
        c.place(path + ".part", elsewhere);
        PartFileWriter writer;
        // That Open returns at all matters for the FIFO: a blocking open for writing would wait
        // here for a reader that never comes.
        const FileResult result = writer.Open(path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, EEXIST);
        EXPECT_EQ(result.path, path + ".part");
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_FALSE(PartFileInUse(path + ".part")) << "left behind, not being written";
        const std::string name = c.name;
        if (name == "a file") {
            EXPECT_EQ(ReadAll(path + ".part"), OLD_TEXT);
        } else if (name == "a link") {
            EXPECT_EQ(ReadAll(elsewhere), OLD_TEXT);
        } else if (name == "a dangling link") {
            EXPECT_FALSE(fs::exists(elsewhere)) << "nothing created through the link";
        }
        EXPECT_FALSE(fs::exists(path));
    }
}

// The part file is held while it is written, and has the permission bits of the file it will
// replace from its creation (a new file's otherwise).
TEST(PartFileWriter, HeldWhileWrittenWithTheModeOfTheFileItReplaces)
{
    ScratchDir dir;
    const std::string path = dir.File("log.csv");
    WriteDirectly(path, OLD_TEXT);
    // A new file under the common umask of 022 would be 0644, so 0604 can be traced back to the
    // file being replaced.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    {
        PartFileWriter writer;
        ASSERT_TRUE(writer.Open(path).ok);
        struct stat info {};
        // The mode is read before the first Append, because it has to be right while rows are
        // being written and not only after Commit.
        ASSERT_EQ(::stat((path + ".part").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0604u);
        EXPECT_TRUE(PartFileInUse(path + ".part"));
        ASSERT_TRUE(writer.Append("row 1\n").ok);
        ASSERT_TRUE(writer.Commit().ok);
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0604u);
    }
    {
        // Open succeeds here because the Commit above renamed the earlier part file away. This
        // writer ends without a Commit: its part file stays, but the hold on it ends with the
        // writer.
        PartFileWriter writer;
        ASSERT_TRUE(writer.Open(path).ok);
    }
    EXPECT_FALSE(PartFileInUse(path + ".part")) << "a writer gone (a killed run) holds nothing";
}

} // namespace
