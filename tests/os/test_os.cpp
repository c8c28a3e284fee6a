// The operating system layer on the platform the tests are built for (Linux, or Windows under
// Wine): file names beyond ASCII through the whole save path, replacing a file that is there,
// bytes written as given (no line-end translation), the part file's in-use test, the board
// library loaded by path and never from the current directory, and where the run store lives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "AtomicFile.h"
#include "Os.h"
#include "ScratchDir.h"
#include "SmallFile.h"
#include "StoreSchema.h"
#include "TextFormat.h"

namespace {

namespace fs = std::filesystem;

// "Messung µ Ω 日本.qtx" in UTF-8, which the ANSI code page of a Western Windows cannot hold.
const std::string UNICODE_NAME = "Messung \xC2\xB5 \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC.qtx";
// The results file's own line ends, which a text-mode write would turn into "\r\r\n".
const std::string RESULTS = "Date:;16.12.2026\r\nTime:;19:49\r\n\r\nno newline at the end";

std::string Read(const std::string &path)
{
    const qtx::SmallFileResult result = qtx::ReadSmallFile(path);
    EXPECT_TRUE(result.ok) << path << ": " << result.reason;
    return result.text;
}

TEST(OsFiles, AtomicSaveUnderAUnicodeNameReplacesWhatIsThereByteForByte)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string folder = dir.File("Ordner \xC3\xA4\xC3\xB6\xC3\xBC");
    ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
    const std::string path = folder + qtx::os::PATH_SEPARATOR + UNICODE_NAME;

    for (const std::string &content : {std::string("an older file, longer than the new one\n"), RESULTS}) {
        const qtx::FileResult saved = qtx::WriteFileAtomically(path, {content});
        ASSERT_TRUE(saved.ok) << saved.Message();
        EXPECT_EQ(Read(path), content);
    }
    // Only the target is left: no temporary file beside it.
    size_t entries = 0;
    for (const auto &entry : fs::directory_iterator(fs::u8path(folder))) {
        EXPECT_EQ(entry.path().filename().u8string(), UNICODE_NAME);
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(OsFiles, PartFileIsInUseWhileWrittenAndReplacesTheTargetAtCommit)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File(UNICODE_NAME);
    ASSERT_TRUE(qtx::WriteFileAtomically(path, {"the results of an earlier run"}).ok);

    {
        qtx::PartFileWriter writer;
        const qtx::FileResult opened = writer.Open(path);
        ASSERT_TRUE(opened.ok) << opened.Message();
        EXPECT_TRUE(qtx::PartFileInUse(writer.PartPath()));
        ASSERT_TRUE(writer.Append(RESULTS.substr(0, 20), true).ok);
        ASSERT_TRUE(writer.Append(RESULTS.substr(20)).ok);
        // A second writer is refused and leaves the first one's file alone.
        qtx::PartFileWriter second;
        const qtx::FileResult refused = second.Open(path);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, EEXIST);
        const qtx::FileResult committed = writer.Commit();
        ASSERT_TRUE(committed.ok) << committed.Message();
    }
    EXPECT_EQ(Read(path), RESULTS);
    EXPECT_FALSE(fs::exists(fs::u8path(path + ".part")));

    // Left behind by a writer that is gone: not in use.
    {
        qtx::PartFileWriter crashed;
        ASSERT_TRUE(crashed.Open(path).ok);
    }
    EXPECT_TRUE(fs::exists(fs::u8path(path + ".part")));
    EXPECT_FALSE(qtx::PartFileInUse(path + ".part"));
}

TEST(OsFiles, ReadingRefusesADirectoryAndAMissingFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    EXPECT_FALSE(qtx::ReadSmallFile(dir.File("")).ok);
    const qtx::SmallFileResult missing = qtx::ReadSmallFile(dir.File(UNICODE_NAME));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason, std::strerror(ENOENT));
    // A save into a folder that is not there fails and creates nothing.
    const qtx::FileResult failed = qtx::WriteFileAtomically(dir.File("no such folder") + qtx::os::PATH_SEPARATOR + "x", {"x"});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(dir.Empty());
}

// The same text on every system: C99 conversions, "." as decimal point, two-digit exponents.
TEST(OsText, FormatsAsTheCLibraryOfLinuxDoes)
{
    EXPECT_EQ(qtx::FormatText("%zu;%.3f;%#.4x;%#.4x;%lld;%.3e;%04d", size_t{7}, 2.5, 0u, 2048u, 1LL << 40, 12345.678, -7),
              "7;2.500;0000;0x0800;1099511627776;1.235e+04;-007");
}

class OsLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Ok());
        m_folder = m_dir.File("Bibliothek \xC3\xA4");
        fs::create_directory(fs::u8path(m_folder));
        m_copy = m_folder + qtx::os::PATH_SEPARATOR + fs::path(QTX_SIM_LIBRARY).filename().u8string();
        fs::copy_file(QTX_SIM_LIBRARY, fs::u8path(m_copy));
    }
    ScratchDir m_dir;
    std::string m_folder;
    std::string m_copy;
};

// A board library planted in the current directory (a downloads folder, a network share) is never
// the one the program loads by name. First in the suite: once a library of that name is loaded,
// both Linux (by its soname) and Windows (by its file name) hand it out again for the name.
TEST_F(OsLibrary, ByNameNeverFromTheCurrentDirectory)
{
    const fs::path before = fs::current_path();
    fs::current_path(fs::u8path(m_folder));
    void *library = qtx::os::LoadNamedLibrary("AtUsbHid");
    fs::current_path(before);
    EXPECT_EQ(library, nullptr);
}

TEST_F(OsLibrary, LoadsByAPathBeyondAsciiAndBindsItsEntryPoints)
{
    const std::string renamed = m_folder + qtx::os::PATH_SEPARATOR + "Platine \xC3\xA4" +
                                fs::path(QTX_SIM_LIBRARY).extension().u8string();
    fs::copy_file(fs::u8path(m_copy), fs::u8path(renamed));
    void *library = qtx::os::LoadLibraryFile(renamed);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(qtx::os::LibrarySymbol(library, "findHidDevice"), nullptr);
    EXPECT_EQ(qtx::os::LibrarySymbol(library, "noSuchFunction"), nullptr);
    EXPECT_EQ(qtx::os::LoadLibraryFile(m_folder + qtx::os::PATH_SEPARATOR + "missing.library"), nullptr);
}

TEST(OsPlaces, RunStoreUnderTheDataDirectory)
{
    const std::string separator(1, qtx::os::PATH_SEPARATOR);
    const std::string home = qtx::os::DataHome();
    // Every test process gets its own absolute XDG_DATA_HOME (support/TempDataHome.cpp).
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(fs::u8path(home).is_absolute()) << home;
    EXPECT_EQ(qtx::store::DefaultStorePath(), home + separator + "qtx4720" + separator + "runs.sqlite");
#ifdef _WIN32
    // Without it, the program's data go to %LOCALAPPDATA%.
    qtx::os::UnsetEnvironment("XDG_DATA_HOME");
    qtx::os::SetEnvironment("LOCALAPPDATA", "C:\\Users\\J\xC3\xBCrgen\\AppData\\Local");
    EXPECT_EQ(qtx::store::DefaultStorePath(), "C:\\Users\\J\xC3\xBCrgen\\AppData\\Local\\qtx4720\\runs.sqlite");
    qtx::os::SetEnvironment("XDG_DATA_HOME", home);
#else
    // A trailing slash gives no doubled one.
    qtx::os::SetEnvironment("XDG_DATA_HOME", "/data/here/");
    EXPECT_EQ(qtx::store::DefaultStorePath(), "/data/here/qtx4720/runs.sqlite");
    qtx::os::SetEnvironment("XDG_DATA_HOME", home);
#endif
}

TEST(OsProcesses, ThisProcessIsRunningAndNamedTheSameEachTime)
{
    const int64_t me = qtx::os::ThisProcessId();
    const int64_t started = qtx::os::ProcessStartTime(me);
    EXPECT_GE(started, 0);
    EXPECT_EQ(qtx::os::ProcessStartTime(me), started);
    EXPECT_EQ(qtx::os::ProcessStartTime(-1), -1);
    EXPECT_FALSE(qtx::os::HostName().empty());
}

} // namespace
