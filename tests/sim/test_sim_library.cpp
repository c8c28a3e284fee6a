/*
 * Tests the simulator through its C entry points, first those linked into the test, then those of
 * the built shared library. The linked functions pass their calls to the active board, a
 * process-wide setting that falls back to one default board when cleared. The library is checked
 * for its exported names, then loaded and called through function pointers, with its scenario and
 * trace file chosen by environment variables.
 */
#include "AtUsbHid.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include "Os.h"
#include <set>

using namespace simtest;

namespace {

const std::string FIXTURES = QTX_SIM_FIXTURES;
const char *const LIBRARY = QTX_SIM_LIBRARY;

const std::set<std::string> ENTRY_POINTS = {
    "findHidDevice", "closeDevice", "writeData", "readData", "getInputReportLength", "getOutputReportLength",
    "getFeatureReportLength", "setFeature", "hidRegisterDeviceNotification", "hidUnregisterDeviceNotification",
    "isMyDeviceNotification",
};

// The shape in which the program binds the library.
struct Table {
    int (*find)(unsigned int, unsigned int);
    void (*close)();
    int (*write)(unsigned char *);
    int (*read)(unsigned char *);
    int (*inputLength)();
};

TEST(SimEntryPoints, ReachTheActiveBoardAndFallBackToTheDefault)
{
    // Storing the addresses in typed pointers makes the compiler check the signatures.
    const Table table = {&findHidDevice, &closeDevice, &writeData, &readData, &getInputReportLength};
    Bench bench;
    qtxsim::SetActiveBoard(&bench.board);
    EXPECT_EQ(&qtxsim::ActiveBoard(), &bench.board);
    EXPECT_EQ(table.find(0x03EB, 0x2013), 1);
    Report out = Out(0x11), in{};
    EXPECT_EQ(table.write(out.data()), 1);
    EXPECT_EQ(table.read(in.data()), 1);
    EXPECT_EQ(WordAt(in, 0), 3198);
    EXPECT_EQ(table.read(in.data()), 0);
    EXPECT_EQ(table.inputLength(), 9);
    table.close();
    EXPECT_EQ(bench.board.Counts().finds, 1u);
    EXPECT_EQ(bench.board.Counts().reads, 2u);
    EXPECT_EQ(bench.board.Counts().closes, 1u);

    // Must happen while bench still exists, or later calls would reach a destroyed board through
    // the process-wide pointer.
    qtxsim::SetActiveBoard(nullptr);
    qtxsim::SimBoard &fallback = qtxsim::ActiveBoard();
    EXPECT_NE(&fallback, &bench.board);
    EXPECT_EQ(&fallback, &qtxsim::ActiveBoard()) << "one default board";
    EXPECT_EQ(table.write(out.data()), 0) << "the default board has not been opened";
    EXPECT_EQ(bench.board.Counts().writes, 1u);
}

std::set<std::string> ExportedNames(const std::string &path)
{
    std::set<std::string> names;
    // The -D option reads the dynamic symbols and --defined-only leaves out what the library
    // imports. If nm fails, its message is discarded and the set stays empty, which makes the
    // caller skip.
    FILE *pipe = popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        // The widths in sscanf are one less than these sizes, leaving room for the terminating
        // zero.
        char address[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3)
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(SimSharedLibrary, ExportsExactlyTheEntryPoints)
{
    const std::set<std::string> names = ExportedNames(LIBRARY);
    if (names.empty())
        GTEST_SKIP() << "nm could not read " << LIBRARY;
    EXPECT_EQ(names, ENTRY_POINTS);
}

TEST(SimSharedLibrary, LoadsAndAnswersFromItsScenario)
{
    const std::string tracePath = TempPath("library_trace.txt");
    // Both variables are set before the load, so they are in place whenever the library makes its
    // board.
    qtx::os::SetEnvironment("QTX4720_SIM_SCENARIO", FIXTURES + "/quiet.scenario");
    qtx::os::SetEnvironment("QTX4720_SIM_TRACE", tracePath);

    void *library = qtx::os::LoadLibraryFile(LIBRARY);
    ASSERT_NE(library, nullptr);
    std::set<std::string> bound;
    for (const std::string &name : ENTRY_POINTS) {
        if (qtx::os::LibrarySymbol(library, name.c_str()))
            bound.insert(name);
    }
    EXPECT_EQ(bound, ENTRY_POINTS);
    auto find = reinterpret_cast<int (*)(unsigned int, unsigned int)>(qtx::os::LibrarySymbol(library, "findHidDevice"));
    auto write = reinterpret_cast<int (*)(unsigned char *)>(qtx::os::LibrarySymbol(library, "writeData"));
    auto read = reinterpret_cast<int (*)(unsigned char *)>(qtx::os::LibrarySymbol(library, "readData"));
    auto featureLength = reinterpret_cast<int (*)()>(qtx::os::LibrarySymbol(library, "getFeatureReportLength"));
    ASSERT_TRUE(find && write && read && featureLength);

    // Just the low byte of the result counts: 0x100 would be a failure.
    EXPECT_NE(find(0x03EB, 0x2013) & 0xFF, 0);
    Report out = Out(0x12, {0x10, 0x01, 0, 0, 0, 0}), in{};
    EXPECT_NE(write(out.data()) & 0xFF, 0);
    EXPECT_NE(read(in.data()) & 0xFF, 0);
    // 2048 + 500, and below 2048 - 250; the trace shows them as 09 f4 and 07 06.
    EXPECT_EQ(WordAt(in, 0), 2548);
    EXPECT_EQ(WordAt(in, 2), 1798);
    EXPECT_EQ(featureLength(), 0);
    qtx::os::UnsetEnvironment("QTX4720_SIM_SCENARIO");
    qtx::os::UnsetEnvironment("QTX4720_SIM_TRACE");

    EXPECT_EQ(qtxsim::ActiveBoard().Counts().finds, 0u) << "the library has a board of its own";
    const std::vector<std::string> trace = ReadLines(tracePath);
    // One line each for the search, write, read and length query. The texts looked for omit the
    // time, which varies between runs.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_NE(trace[1].find(" writeData 00 12 10 01 00 00 00 00 -> 1"), std::string::npos) << trace[1];
    EXPECT_NE(trace[2].find(" readData 09 f4 07 06 00 00 00 00 -> 1"), std::string::npos) << trace[2];
    std::remove(tracePath.c_str());
}

} // namespace
