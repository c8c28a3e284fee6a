// Record a session through the trace, replay it on another board, get the same answers.
#include "AtUsbHid.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include "Os.h"
#include <filesystem>
#include <fstream>
#include <functional>

using namespace simtest;

namespace {

const char *const LIBRARY = QTX_SIM_LIBRARY;

// The entry points a session calls, as the program binds them.
struct EntryPoints {
    int (*find)(unsigned int, unsigned int);
    void (*close)();
    int (*write)(unsigned char *);
    int (*read)(unsigned char *);
    int (*inputLength)();
    int (*outputLength)();
    int (*featureLength)();
};

// The functions linked into the test, which act on the active board. LoadedCopy::Table fills the
// same struct from a library file, so one Session serves both.
const EntryPoints LINKED = {&findHidDevice, &closeDevice, &writeData, &readData,
                            &getInputReportLength, &getOutputReportLength, &getFeatureReportLength};

// Plugged in at 1 s, pulled at 4.5 s, back at 6 s; noisy, so readings differ from any other seed.
const char *const RECORDED_SCENARIO = "seed 99\nnoise.sigma 3\nplugged no\nplug 1\nunplug 4.5\nplug 6\n";

// A run as the program makes it: searches, setup, measurements, a pulled board and a new search.
// Every result and every stored report, in call order.
std::vector<std::string> Session(const EntryPoints &e, const std::function<void(double)> &at)
{
    // Holds one entry for each search, write and read and one for the three lengths; close adds
    // none. Entries 0 to 2 are searches, 3 the lengths, 4 to 6 the calibration, 7 and 8 the
    // capacitance command, and from 9 on each measurement in the loop takes four. The tests rely
    // on these positions, so a call added here shifts them.
    std::vector<std::string> answers;
    auto find = [&] { answers.push_back("find " + std::to_string(e.find(0x03EB, 0x2013))); };
    // The report is taken by value because the entry point wants a pointer to writable bytes.
    // Asking for more reads than there are answers records the failing reads as well.
    auto exchange = [&](Report out, int reads) {
        answers.push_back("write " + std::to_string(e.write(out.data())));
        for (int i = 0; i < reads; ++i) {
            // A new zeroed buffer for each read keeps the previous answer from showing up in a
            // failed one.
            Report in{};
            const int stored = e.read(in.data());
            std::string text = "read " + std::to_string(stored);
            for (uint8_t byte : in)
                text += " " + std::to_string(byte);
            answers.push_back(text);
        }
    };
    // In the recorded scenario the board arrives at 1 s, so both searches here fail and the one
    // after at(1.0) succeeds.
    at(0.0);
    find();
    e.close();
    find();
    e.close();
    at(1.0);
    find();
    answers.push_back("lengths " + std::to_string(e.inputLength()) + " " + std::to_string(e.outputLength()) + " " +
                      std::to_string(e.featureLength()));
    exchange(Out(2), 2);
    exchange(Out(6, {0x03}), 1);
    for (int i = 0; i < 5; ++i) {
        at(1.1 + 0.1 * i);
        exchange(Out(0x12, {0x10, 0x01, 0, 0, 0, 0}), 3);
    }
    // The recorded board was pulled at 4.5 s, so the write, read and search fail here. By 7 s it
    // is back and a new search opens it.
    at(5.0);
    exchange(Out(0x12, {0x10, 0x01, 0, 0, 0, 0}), 1);
    find();
    e.close();
    at(7.0);
    find();
    for (int i = 0; i < 3; ++i)
        exchange(Out(0x11, {0x10, 0x01, 0, 0, 0, 0}), 1);
    e.close();
    return answers;
}

// Records the session on a board of RECORDED_SCENARIO into `tracePath`.
std::vector<std::string> Record(const std::string &tracePath)
{
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(qtxsim::ParseScenario(RECORDED_SCENARIO, scenario, error)) << error;
    Bench bench(scenario);
    EXPECT_TRUE(bench.board.OpenTrace(tracePath));
    qtxsim::SetActiveBoard(&bench.board);
    // Moving the bench clock is what makes the plug events happen during the recording.
    auto answers = Session(LINKED, [&bench](double t) { bench.now = t; });
    // Cleared while bench still exists. The trace ends when bench is destroyed on return, before
    // the callers read the file.
    qtxsim::SetActiveBoard(nullptr);
    return answers;
}

// Replays `tracePath` in-process; returns the answers and what was written to standard error.
std::vector<std::string> Replay(const std::string &tracePath, std::string &stderrText, bool &stillReplaying)
{
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(qtxsim::ParseScenario("replay " + tracePath, scenario, error)) << error;
    Bench bench(scenario);
    qtxsim::SetActiveBoard(&bench.board);
    // Capturing starts after the scenario is parsed, so the text holds just what the session
    // prints.
    testing::internal::CaptureStderr();
    // The clock is left alone, so the failures and successes around the pulled board have to come
    // from the recording.
    auto answers = Session(LINKED, [](double) {});
    stderrText = testing::internal::GetCapturedStderr();
    // Turns false once the board has given up the recording and answers as the demo board.
    stillReplaying = bench.board.IsReplaying();
    qtxsim::SetActiveBoard(nullptr);
    return answers;
}

void WriteLines(const std::string &path, const std::vector<std::string> &lines)
{
    // Opening the file empties it, so one tampered version fully replaces the one before.
    std::ofstream out(path);
    for (const std::string &line : lines)
        out << line << '\n';
}

// 1-based number of the n-th line (from 0) containing `text`.
size_t LineOf(const std::vector<std::string> &lines, const std::string &text, int n = 0)
{
    // The && lets n count down on matching lines only, so n = 1 finds the second match. A result
    // of 0 cannot be a line number and means there is no such line.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos && n-- == 0)
            return i + 1;
    return 0;
}

TEST(SimReplay, AnswersTheRecordedSessionByteForByte)
{
    const std::string tracePath = TempPath("session.trace");
    const auto recorded = Record(tracePath);
    // Makes sure the recording includes the time before the board was plugged in.
    ASSERT_EQ(recorded[0], "find 0");
    ASSERT_EQ(recorded[2], "find 1");

    // A board of another seed answers differently on its own, so equal answers come from the recording.
    Bench other;
    qtxsim::SetActiveBoard(&other.board);
    // The lists part at the first entry: this board is plugged in from the start, so its search
    // gives 1 where the recording has 0.
    EXPECT_NE(Session(LINKED, [&other](double t) { other.now = t; }), recorded);
    qtxsim::SetActiveBoard(nullptr);

    std::string stderrText;
    bool stillReplaying = false;
    EXPECT_EQ(Replay(tracePath, stderrText, stillReplaying), recorded);
    // A departure from the recording would be reported here.
    EXPECT_EQ(stderrText, "");
    EXPECT_TRUE(stillReplaying);
    std::remove(tracePath.c_str());
}

TEST(SimReplay, ATamperedRecordingIsReportedAtItsLineAndTheDemoBoardTakesOver)
{
    const std::string tracePath = TempPath("recorded.trace");
    const auto recorded = Record(tracePath);
    const std::vector<std::string> original = ReadLines(tracePath);
    // Including the result limits the match to measurements that were accepted, not the one sent
    // while the board was pulled.
    const std::string measure = "writeData 00 12 10 01 00 00 00 00 -> 1";

    struct Case {
        const char *name;
        std::function<void(std::vector<std::string> &)> tamper;
        size_t line;            // reported line, in the tampered file
        std::string recordedAs; // what that line shows
        std::string called;
        // 13 covers entries 0 to 12 of Session, up to the last read of the first measurement; 2
        // covers the two failing searches.
        size_t answersKept;     // answers still as recorded before the demo board takes over
    };
    const size_t secondMeasure = LineOf(original, measure, 1);
    const size_t thirdFind = LineOf(original, "findHidDevice", 2);
    // Removing the third search moves the later lines up by one. The replay then passes over the
    // three length queries and stops at the calibration write, which is line thirdFind + 3 of the
    // shortened file. When the end is cut off, the last remaining line is reported.
    const Case cases[] = {
        {"a command byte changed",
         [&](std::vector<std::string> &lines) {
             std::string &line = lines[secondMeasure - 1];
             line.replace(line.find("10 01"), 5, "10 02");
         },
         secondMeasure, "writeData 00 12 10 02 00 00 00 00", "writeData 00 12 10 01 00 00 00 00", 13},
        {"the plug point removed",
         [&](std::vector<std::string> &lines) { lines.erase(lines.begin() + long(thirdFind - 1)); },
         thirdFind + 3, "writeData 00 02 ff ff ff ff ff ff", "findHidDevice 03eb 2013", 2},
        {"cut short after the first measurement",
         [&](std::vector<std::string> &lines) { lines.resize(secondMeasure - 1); },
         secondMeasure - 1, "", "writeData 00 12 10 01 00 00 00 00", 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = original;
        c.tamper(lines);
        WriteLines(tracePath, lines);
        std::string stderrText;
        bool stillReplaying = true;
        const auto answers = Replay(tracePath, stderrText, stillReplaying);
        const std::string where = "AtUsbHid (simulated): replay " + tracePath + ":" + std::to_string(c.line) + ": ";
        const std::string what = c.recordedAs.empty()
                                     ? "the recording ends here, called \"" + c.called + "\""
                                     : "recorded \"" + c.recordedAs + "\", called \"" + c.called + "\"";
        EXPECT_EQ(stderrText, where + what + "; answering as the demo board from here\n");
        EXPECT_FALSE(stillReplaying);
        // This form of std::equal takes no end for the second list, so the lengths have to be
        // settled first.
        ASSERT_EQ(answers.size(), recorded.size());
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.begin() + long(c.answersKept), answers.begin()));
        EXPECT_NE(answers, recorded) << "the demo board answers the rest";
    }
    std::remove(tracePath.c_str());
}

TEST(SimReplay, ABrokenRecordingFailsTheScenarioNamingBothFiles)
{
    const std::string tracePath = TempPath("broken.trace");
    const std::string scenarioPath = TempPath("replay.scenario");
    // The second line claims a successful read, which takes eight byte values, but carries one.
    WriteLines(tracePath, {"0.000 findHidDevice 03eb 2013 -> 1", "1.000 readData 0c -> 1"});
    WriteLines(scenarioPath, {"# a customer's board", "replay " + std::filesystem::path(tracePath).filename().string()});
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(qtxsim::LoadScenarioFile(scenarioPath, scenario, error)) << "a relative name is found beside the scenario";
    EXPECT_EQ(error, scenarioPath + ":2: \"replay\": " + tracePath +
                         ":2: \"readData\" with result 1 takes 8 values, found 1");
    std::remove(tracePath.c_str());
    std::remove(scenarioPath.c_str());
}

// The shared library as the program loads it, a fresh copy each time so each has its own board.
struct LoadedCopy {
    explicit LoadedCopy(const std::string &name) : path(TempPath(name))
    {
        // Loading the same file again would give the library already in memory, with the same
        // board, so each copy needs a file of its own. Overwriting copes with one left behind by
        // an aborted run.
        std::filesystem::copy_file(LIBRARY, path, std::filesystem::copy_options::overwrite_existing);
        handle = qtx::os::LoadLibraryFile(path);
    }
    ~LoadedCopy() { std::remove(path.c_str()); } // left loaded: its board lives until the process ends

    // The cast is unchecked, so the types given in Table must be kept in step with the library's
    // functions.
    template <typename F> F Get(const char *name) { return reinterpret_cast<F>(qtx::os::LibrarySymbol(handle, name)); }
    EntryPoints Table()
    {
        return {Get<int (*)(unsigned, unsigned)>("findHidDevice"), Get<void (*)()>("closeDevice"),
                Get<int (*)(unsigned char *)>("writeData"), Get<int (*)(unsigned char *)>("readData"),
                Get<int (*)()>("getInputReportLength"), Get<int (*)()>("getOutputReportLength"),
                Get<int (*)()>("getFeatureReportLength")};
    }

    std::string path;
    void *handle = nullptr;
};

TEST(SimReplay, ThroughTheSharedLibraryAndItsEnvironment)
{
    const std::string tracePath = TempPath("library.trace");
    const std::string recordScenario = TempPath("record.scenario");
    const std::string replayScenario = TempPath("replay_library.scenario");
    // The library's clock is real, so the recorded board stays plugged in.
    WriteLines(recordScenario, {"seed 5", "noise.sigma 4"});
    WriteLines(replayScenario, {"replay " + tracePath});

    qtx::os::SetEnvironment("QTX4720_SIM_SCENARIO", recordScenario);
    qtx::os::SetEnvironment("QTX4720_TRACE", tracePath);
    LoadedCopy recorder("record_libAtUsbHid.so");
    ASSERT_NE(recorder.handle, nullptr);
    const auto recorded = Session(recorder.Table(), [](double) {});
    // Cleared before the second copy loads; otherwise that copy would trace into the very file it
    // is to replay.
    qtx::os::UnsetEnvironment("QTX4720_TRACE");

    qtx::os::SetEnvironment("QTX4720_SIM_SCENARIO", replayScenario);
    // The recording copy is still loaded at this point, so its trace lines must already be in the
    // file for the replay to see them.
    LoadedCopy replayer("replay_libAtUsbHid.so");
    ASSERT_NE(replayer.handle, nullptr);
    testing::internal::CaptureStderr();
    const auto replayed = Session(replayer.Table(), [](double) {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    qtx::os::UnsetEnvironment("QTX4720_SIM_SCENARIO");

    EXPECT_EQ(replayed, recorded);
    for (const std::string &path : {tracePath, recordScenario, replayScenario})
        std::remove(path.c_str());
}

} // namespace
