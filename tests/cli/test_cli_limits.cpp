// Pass/fail limits on the logger's summary: the --limit values taken and refused before anything
// is loaded, runs against the simulated board that pass and fail them, how their exit code ranks
// against a lost board, a signal and an output that cannot be written, and the JUnit file as a
// real XML parser reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "CliRig.h"
#include "Limits.h"
#include "ScratchDir.h"

namespace {

using Args = std::vector<std::string>;

#ifndef _WIN32 // python3 is a program of the Linux host, which a Windows test cannot start
// The JUnit file as python3's xml.etree reads it: "tests failures" of the suite, then one line
// per test case, "name measured low high F|P"; the parser's error when it is not valid XML.
std::string ParsedJUnit(const std::string &path)
{
    const std::string script = "import sys, xml.etree.ElementTree as E\n"
                               "r = E.parse(sys.argv[1]).getroot()\n"
                               "s = r.find('testsuite')\n"
                               "print(s.get('tests'), s.get('failures'))\n"
                               "for c in s.findall('testcase'):\n"
                               "    p = {q.get('name'): q.get('value') for q in c.iter('property')}\n"
                               "    print(c.get('name'), p.get('measured'), p.get('low', '-'), p.get('high', '-'),\n"
                               "          'F' if c.find('failure') is not None else 'P')\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    FILE *pipe = popen(("PYTHONIOENCODING=utf-8 python3 '" + scriptPath + "' '" + path + "' 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "(python3 did not start)";
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    pclose(pipe);
    std::remove(scriptPath.c_str());
    return text;
}
#endif

// The default run store, spelled the long way round.
std::string StoreInDataHome()
{
    const char *home = std::getenv("XDG_DATA_HOME");
    return std::string(home == nullptr ? "" : home) + "/qtx4720/../qtx4720/runs.sqlite";
}

size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(CliLimits, SpecsTakenAndRefusedBeforeTheLibraryIsLoaded)
{
    const struct {
        const char *text;
        char channel;
        qtxcli::LimitStat stat;
        bool low, high;
        const char *range;
    } good[] = {
        {"x-mean=2.2:2.4", 'x', qtxcli::LimitStat::Mean, true, true, "2.2 to 2.4 pF"},
        {"x-std=:0.005", 'x', qtxcli::LimitStat::Std, false, true, "at most 0.005 pF"},
        {"y-p2p=:0.02", 'y', qtxcli::LimitStat::P2p, false, true, "at most 0.02 pF"},
        {"x-count=10:", 'x', qtxcli::LimitStat::Count, true, false, "at least 10"},
        {"y-min=-1e-3:0", 'y', qtxcli::LimitStat::Min, true, true, "-1e-3 to 0 pF"},
        {"x-max=1.5:1.5", 'x', qtxcli::LimitStat::Max, true, true, "1.5 to 1.5 pF"},
    };
    for (const auto &g : good) {
        SCOPED_TRACE(g.text);
        qtxcli::Limit limit;
        std::string why;
        ASSERT_TRUE(qtxcli::ParseLimit(g.text, limit, why)) << why;
        EXPECT_EQ(limit.channel, g.channel);
        EXPECT_EQ(limit.stat, g.stat);
        EXPECT_EQ(limit.low.has_value(), g.low);
        EXPECT_EQ(limit.high.has_value(), g.high);
        EXPECT_EQ(limit.RangeText(), g.range);
    }

    // Relative paths of a refused run lead into a scratch directory, so that a run that goes ahead
    // all the same writes nowhere else.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.File(""));
    const struct {
        Args args;
        const char *expected; // in standard error
    } refused[] = {
        {{"measure", "--limit", "x-mean"}, "give CHANNEL-STAT=LOW:HIGH"},
        {{"measure", "--limit", "x-mean=2.2"}, "give CHANNEL-STAT=LOW:HIGH"},
        {{"measure", "--limit", "x-mean=1:2:3"}, "give CHANNEL-STAT=LOW:HIGH"},
        {{"measure", "--limit", "x-mean=:"}, "give a low end, a high end or both"},
        {{"measure", "--limit", "z-mean=1:2"}, "the channel is x or y"},
        {{"measure", "--limit", "mean=1:2"}, "the channel is x or y"},
        {{"measure", "--limit", "x-median=1:2"}, "the statistic is count, mean, std, min, max or p2p"},
        {{"measure", "--limit", "X-mean=1:2"}, "the channel is x or y"},
        {{"measure", "--limit", "x-mean=a:2"}, "\"a\" is not a number"},
        {{"measure", "--limit", "x-mean=nan:2"}, "\"nan\" is not a number"},
        {{"measure", "--limit", "x-mean=1: 2"}, "\" 2\" is not a number"},
        {{"measure", "--limit", "x-mean=1e999:"}, "is not a number"},
        {{"measure", "--limit", "x-mean=2.4:2.2"}, "the low end is above the high end"},
        {{"measure", "--limit", "y-mean=1:2"}, "--limit y-mean needs channel Y: give --y-mode"},
        {{"measure", "--limit", "x-mean=1:2", "--limit", "x-p2p=1:0"}, "--limit x-p2p=1:0: the low end"},
        {{"watch", "--x-low", "0", "--x-high", "1", "--limit", "x-mean=1:2"}, "--limit is for measure"},
        {{"measure", "--junit", "j.xml"}, "--junit"},
        {{"measure", "--limit", "x-mean=1:2", "--junit", "same", "-o", "./same"}, "is the same file as -o"},
        {{"--store", "s.sqlite", "measure", "--limit", "x-mean=1:2", "--junit", dir.File("s.sqlite")},
         "is the same file as the run store"},
        {{"measure", "--limit", "x-mean=1:2", "--junit", StoreInDataHome()}, "is the same file as the run store"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.args.back());
        CliRig rig;
        EXPECT_EQ(rig.Run(r.args), qtxcli::EXIT_BAD_ARGUMENTS);
        EXPECT_NE(rig.Err().find(r.expected), std::string::npos) << rig.Err();
        EXPECT_EQ(rig.m_openedLibrary, "(not opened)");
    }
    std::filesystem::current_path(before);
}

// The still board: X at 1.0 pF and Y at -0.5 pF, no noise.
TEST(CliLimits, APassingAndAFailingRunWithTheirJUnitFiles)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string passing = dir.File("pass.xml");
    CliRig rig;
    EXPECT_EQ(rig.Run({"measure", "--count", "10", "--y-mode", "se", "--no-store", "--limit", "x-mean=0.9:1.1",
                       "--limit", "x-std=:0.005", "--limit", "y-p2p=:0.02", "--limit", "x-count=10:10", "--junit",
                       passing}),
              qtxcli::EXIT_DONE)
        << rig.Err();
    EXPECT_EQ(rig.Err().find("limit failed"), std::string::npos) << rig.Err();
#ifndef _WIN32 // read by python3 (see ParsedJUnit)
    const std::string parsed = ParsedJUnit(passing);
    EXPECT_EQ(parsed.substr(0, parsed.find('\n')), "4 0") << parsed;
    EXPECT_NE(parsed.find("x-mean 1.0"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find(" 0.9 1.1 P\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("x-std 0.000000 - 0.005 P\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("y-p2p 0.000000 - 0.02 P\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("x-count 10 10 10 P\n"), std::string::npos) << parsed;
#endif

    const std::string failing = dir.File("fail.xml");
    EXPECT_EQ(rig.Run({"measure", "--count", "10", "--y-mode", "se", "--no-store", "--limit", "x-mean=1.5:2",
                       "--limit", "x-std=:0.005", "--limit", "y-max=:-1", "--limit", "x-count=11:", "--junit",
                       failing}),
              qtxcli::EXIT_LIMITS_FAILED)
        << rig.Err();
    const std::string err = rig.Err();
    EXPECT_EQ(Count(err, "limit failed"), 3u) << err;
    EXPECT_NE(err.find("qtx4720-cli: limit failed: x-mean 1.0"), std::string::npos) << err;
    EXPECT_NE(err.find(" pF, limits 1.5 to 2 pF\n"), std::string::npos) << err;
    EXPECT_NE(err.find("qtx4720-cli: limit failed: y-max -0."), std::string::npos) << err;
    EXPECT_NE(err.find(" pF, limit at most -1 pF\n"), std::string::npos) << err;
    EXPECT_NE(err.find("qtx4720-cli: limit failed: x-count 10, limit at least 11\n"), std::string::npos) << err;
    EXPECT_LT(err.find("Channel Y: count 10"), err.find("limit failed")) << "after the summary";
#ifndef _WIN32 // read by python3 (see ParsedJUnit)
    const std::string failed = ParsedJUnit(failing);
    EXPECT_EQ(failed.substr(0, failed.find('\n')), "4 3") << failed;
    EXPECT_NE(failed.find(" 1.5 2 F\n"), std::string::npos) << failed;
    EXPECT_NE(failed.find("x-std 0.000000 - 0.005 P\n"), std::string::npos) << failed;
    EXPECT_NE(failed.find(" - -1 F\n"), std::string::npos) << failed;
    EXPECT_NE(failed.find("x-count 10 11 - F\n"), std::string::npos) << failed;
#endif
    struct stat info {};
    EXPECT_NE(stat((failing + ".part").c_str(), &info), 0) << "written whole, nothing left beside it";

    // One reading has no standard deviation: nothing to pass.
    EXPECT_EQ(rig.Run({"measure", "--count", "1", "--no-store", "--limit", "x-std=:0.005"}),
              qtxcli::EXIT_LIMITS_FAILED);
    EXPECT_NE(rig.Err().find("limit failed: x-std n/a, limit at most 0.005 pF: the run has no such value\n"),
              std::string::npos)
        << rig.Err();
}

// A run that did not complete passes no limit, and the code that says why it ended stands.
TEST(CliLimits, AnIncompleteRunFailsEveryLimitAndKeepsItsExitCode)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const struct {
        const char *name;
        int exitCode;
        std::function<void(CliRig &)> interrupt; // after the fourth reading
        const char *reason;
    } cases[] = {
        {"board pulled", qtxcli::EXIT_BOARD_LOST, [](CliRig &rig) { rig.m_board.SetPlugged(false); },
         "the board was lost"},
        {"SIGINT", qtxcli::EXIT_SIGINT, [](CliRig &rig) { rig.m_stop = SIGINT; }, "stopped by SIGINT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CliRig rig;
        bool done = false;
        rig.m_onSleep = [&] {
            if (!done && rig.MeasureReports() == 13) {
                done = true;
                c.interrupt(rig);
            }
        };
        const std::string junit = dir.File(std::string(c.name) + ".xml");
        EXPECT_EQ(rig.Run({"measure", "--count", "100", "--no-store", "-o", dir.File("out.txt"), "--limit",
                           "x-mean=0:2", "--junit", junit}),
                  c.exitCode)
            << rig.Err();
        EXPECT_NE(rig.Err().find(std::string("limits 0 to 2 pF: the run did not complete (") + c.reason + ")\n"),
                  std::string::npos)
            << rig.Err();
#ifndef _WIN32 // read by python3 (see ParsedJUnit)
        EXPECT_EQ(ParsedJUnit(junit).substr(0, 4), "1 1\n");
#endif
    }
}

// A JUnit path that cannot take the file is told before the board library is loaded; one that
// fails at the end still costs no result, and its 5 outranks a failed limit.
TEST(CliLimits, AJUnitFileThatCannotBeWritten)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string directory = dir.File("a-directory");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    std::vector<std::string> paths = {directory, dir.File("no-folder/j.xml")};
#ifndef _WIN32 // Windows has no FIFOs, and links only for administrators
    const std::string fifo = dir.File("fifo.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("link.xml");
    ASSERT_EQ(symlink("no-folder/j.xml", link.c_str()), 0);
    paths.insert(paths.end(), {fifo, link});
#endif
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        CliRig rig;
        EXPECT_EQ(rig.Run({"measure", "--no-store", "--limit", "x-mean=0:2", "--junit", path}),
                  qtxcli::EXIT_OUTPUT_FAILED);
        EXPECT_NE(rig.Err().find("Cannot write " + path + ": "), std::string::npos) << rig.Err();
        EXPECT_EQ(rig.m_openedLibrary, "(not opened)");
    }
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
#endif

    const std::string late = dir.File("late.xml");
    for (const char *limit : {"x-mean=0:2", "x-mean=5:"}) {
        SCOPED_TRACE(limit);
        CliRig rig;
        // A folder appears at the path while the run goes on.
        rig.m_onSleep = [&] {
            if (rig.MeasureReports() == 13)
                std::filesystem::create_directory(late);
        };
        EXPECT_EQ(rig.Run({"measure", "--count", "6", "--no-store", "--limit", limit, "--junit", late}),
                  qtxcli::EXIT_OUTPUT_FAILED);
        EXPECT_NE(rig.Err().find("Cannot write " + late + ": Is a directory"), std::string::npos) << rig.Err();
        EXPECT_NE(rig.Out().find("Measure 0006"), std::string::npos) << "the results are all there";
        std::filesystem::remove(late);
    }
}

#ifndef _WIN32 // read by python3 (see ParsedJUnit)
// Whatever the JUnit file quotes stays valid XML.
TEST(CliLimits, TheJUnitFileEscapesWhatItQuotes)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    qtxcli::Limit limit;
    std::string why;
    ASSERT_TRUE(qtxcli::ParseLimit("x-mean=1:2", limit, why));
    limit.lowText = "<&\"'>\x01\t\xff";
    qtx::RunSummary summary;
    const std::vector<qtxcli::LimitVerdict> verdicts = qtxcli::JudgeLimits({limit}, summary, "a <reason> & more");
    const std::string path = dir.File("hostile.xml");
    std::ofstream(path) << qtxcli::JUnitXml(verdicts, "suite \"<&>\"");
    EXPECT_EQ(ParsedJUnit(path), "1 1\nx-mean n/a <&\"'>\xEF\xBF\xBD\t\xEF\xBF\xBD 2 F\n");
}
#endif

} // namespace
