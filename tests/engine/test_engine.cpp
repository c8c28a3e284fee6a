// The engine on a virtual clock, driven as the window drives it: a tick 10 ms after the end of
// the previous one, each tick checking the link and advancing the engine. Every exchange must
// happen at the moment it happened when the waits were sleeps, and Stop, Reset and a lost board
// must act during any wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Engine.h"
#include "RecordingSleeper.h"
#include "SimBoard.h"
#include "SimLink.h"
#include "VirtualClock.h"

namespace {

class Recorder : public qtx::EngineListener {
public:
    void OnCapacitanceStage() override { events.push_back("capacitance"); }
    void OnSetupEnded(qtx::SetupEnd end) override
    {
        events.push_back(end == qtx::SetupEnd::Loaded ? "setup loaded" : "setup failed");
    }
    void OnRunStarted() override { events.push_back("run started"); }
    void OnReading(const qtx::Reading &reading, const std::string &, const std::string &resultLine) override
    {
        if (reading.kind != qtx::Reading::Kind::Watch)
            events.push_back("result " + std::to_string(reading.measure));
        lines.push_back(resultLine);
    }
    void OnRunEnded(qtx::RunEnd end) override
    {
        static const char *names[] = {"complete", "detection", "board lost", "no agreement", "stopped"};
        events.push_back(std::string("run ended: ") + names[static_cast<int>(end)]);
    }
    void OnBoardLost() override { events.push_back("board lost"); }
    void OnResultsCleared() override { events.push_back("cleared"); }
    std::vector<std::string> events;
    // The result line of each reading, as the reading came.
    std::vector<std::string> lines;
};

// A connected engine on a quiet simulated board at virtual time 0.
class Rig {
public:
    Rig() : board(QuietScenario(), [this] { return clock.Seconds(); }), engine(LinkedSimFunctions(), clock, sleeper)
    {
        qtxsim::SetActiveBoard(&board);
        sleeper.OnSleep([this](unsigned ms) { clock.AdvanceMs(ms); });
        board.SetFaultHook([this](qtxsim::Call call, unsigned) {
            if (call == qtxsim::Call::Write && board.IsPlugged())
                writeTimes.push_back(clock.NowMs());
            return false;
        });
        engine.AddListener(&recorder);
        EXPECT_EQ(engine.CheckConnection(), qtx::LinkChange::Found);
        board.ClearHistory();
        writeTimes.clear();
    }
    ~Rig() { qtxsim::SetActiveBoard(nullptr); }

    // Ticks as the window's one-shot timer gives them until `endMs`; `at` runs actions at set
    // times between ticks, as clicks come between two ticks.
    void RunUntil(int64_t endMs, const std::vector<std::pair<int64_t, std::function<void()>>> &at = {})
    {
        size_t next = 0;
        while (clock.NowMs() < endMs) {
            clock.AdvanceMs(10);
            while (next < at.size() && at[next].first <= clock.NowMs())
                at[next++].second();
            const int64_t before = clock.NowMs();
            engine.CheckConnection();
            engine.Advance(clock.NowMs());
            longestTickMs = std::max(longestTickMs, clock.NowMs() - before);
        }
    }

    std::vector<uint16_t> Commands() const
    {
        std::vector<uint16_t> codes;
        for (const qtxsim::Report &r : board.OutReports())
            codes.push_back(static_cast<uint16_t>(r[0] << 8 | r[1]));
        return codes;
    }

    void StartNormal(int number, int average, int startup, int interval)
    {
        qtx::NormalRun run;
        run.number = number;
        run.average = average;
        run.startupS = startup;
        run.interval = interval;
        engine.StartNormal(run);
    }

    void StartInterrupt(uint16_t time)
    {
        qtx::InterruptRun run;
        run.interruptTime = time;
        run.rawLowX = 1548; // -1 pF single-ended
        run.rawHighX = 2548;
        engine.StartInterrupt(run);
    }

    void Confirm(bool autoCapacitance, bool autoCalibration)
    {
        qtx::SetupRequest request;
        request.autoCapacitance = autoCapacitance;
        request.autoCalibration = autoCalibration;
        request.calibConstX = 0x0800;
        engine.Confirm(request);
    }

    VirtualClock clock;
    RecordingSleeper sleeper;
    qtxsim::SimBoard board;
    qtx::Engine engine;
    Recorder recorder;
    std::vector<int64_t> writeTimes;
    int64_t longestTickMs = 0;
};

struct WaitCase {
    const char *name;
    std::function<void(Rig &)> begin; // at time 0, right after a tick
    int64_t runUntilMs;
    std::vector<int64_t> writeTimes;
    std::vector<uint16_t> commands;
};

// When each report reaches the board. With sleeps the times were: StartUp Time x 1000 ms inside
// Start, Measure Interval x 940 ms at the start of each normal cycle, 20 ms before every read,
// Interrupt Time - 70 ms after an interrupt cycle, 10 ms between ticks, and 1500 ms (determination)
// or 100 + 200 ms (calibration) inside Confirm.
TEST(EngineWaits, EveryExchangeHappensWhenItDidWhenTheWaitsWereSleeps)
{
    const std::vector<WaitCase> cases = {
        {"no waits, two readings", [](Rig &r) { r.StartNormal(2, 1, 0, 0); }, 1000,
         {10, 30, 50, 80, 100, 120}, std::vector<uint16_t>(6, 17)},
        {"startup 3 s, interval 2, two readings", [](Rig &r) { r.StartNormal(2, 1, 3, 2); }, 8000,
         {4880, 4900, 4920, 6830, 6850, 6870}, std::vector<uint16_t>(6, 17)},
        {"interrupt time 600", [](Rig &r) { r.StartInterrupt(600); }, 1200, {10, 30, 590, 610, 1170, 1190},
         std::vector<uint16_t>(6, 19)},
        {"interrupt time 1000", [](Rig &r) { r.StartInterrupt(1000); }, 1100, {10, 30, 990, 1010},
         std::vector<uint16_t>(4, 19)},
        {"determination, then calibration", [](Rig &r) { r.Confirm(true, true); }, 3000, {0, 1600}, {5, 1}},
        {"given capacitances, then calibration", [](Rig &r) { r.Confirm(false, true); }, 3000, {0, 100}, {7, 1}},
        {"determination never answered",
         [](Rig &r) {
             r.board.SetNoAnswer(true);
             r.Confirm(true, true);
         },
         12000, {0, 1500, 3000, 4500, 6000, 7500, 9000}, std::vector<uint16_t>(7, 5)},
    };
    for (const WaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.begin(r);
        r.RunUntil(c.runUntilMs);
        EXPECT_EQ(r.writeTimes, c.writeTimes);
        EXPECT_EQ(r.Commands(), c.commands);
        EXPECT_LE(r.longestTickMs, 100) << "a tick held the window";
    }
}

TEST(EngineWaits, SetupEndsWithTheLastAnswer)
{
    Rig r;
    r.Confirm(true, true);
    EXPECT_TRUE(r.engine.SetupBusy());
    r.RunUntil(1770);
    EXPECT_FALSE(r.engine.Setup().loaded);
    r.RunUntil(1800);
    EXPECT_TRUE(r.engine.Setup().loaded);
    EXPECT_FALSE(r.engine.SetupBusy());
    EXPECT_EQ(r.recorder.events, (std::vector<std::string>{"capacitance", "setup loaded"}));
}

struct InterruptionCase {
    const char *name;
    std::function<void(Rig &)> begin;
    int64_t atMs; // inside a wait
    std::vector<int64_t> writesBefore;
};

// The waits of a run: the start-up time, the interval before a cycle, the pause of an interrupt
// watch.
const std::vector<InterruptionCase> RUN_WAITS = {
    {"startup wait", [](Rig &r) { r.StartNormal(3, 1, 3, 0); }, 1500, {}},
    {"interval wait", [](Rig &r) { r.StartNormal(3, 1, 0, 2); }, 2500, {1890, 1910, 1930}},
    {"interrupt wait", [](Rig &r) { r.StartInterrupt(1000); }, 500, {10, 30}},
};

TEST(EngineWaits, StopDuringAnyWaitSendsNothingMore)
{
    for (const InterruptionCase &c : RUN_WAITS) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.begin(r);
        r.RunUntil(20000, {{c.atMs, [&r] { r.engine.Stop(); }}});
        EXPECT_EQ(r.writeTimes, c.writesBefore);
        EXPECT_FALSE(r.engine.Measuring());
        EXPECT_EQ(r.recorder.events.back(), "run ended: stopped");
        EXPECT_EQ(r.engine.NextDue(), qtx::Engine::NOTHING_DUE);
    }
}

TEST(EngineWaits, ResetDuringAnyWaitEmptiesTheResultsAndTheRunGoesOn)
{
    for (const InterruptionCase &c : RUN_WAITS) {
        SCOPED_TRACE(c.name);
        Rig plain;
        c.begin(plain);
        plain.RunUntil(20000);

        Rig r;
        c.begin(r);
        r.RunUntil(20000, {{c.atMs, [&r] { r.engine.ClearResults(); }}});
        EXPECT_EQ(r.writeTimes, plain.writeTimes) << "Reset leaves the run alone";
        // Only the lines of the readings after the Reset are kept (one 32-byte line per reading).
        const size_t linesBefore = c.writesBefore.size() / 3;
        EXPECT_EQ(r.engine.CsvResults(), plain.engine.CsvResults().substr(linesBefore * 32));
    }
}

TEST(EngineWaits, ABoardLostDuringAnyWaitEndsTheRunAtTheNextExchange)
{
    for (const InterruptionCase &c : RUN_WAITS) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.begin(r);
        const std::string before = r.engine.CsvResults();
        r.RunUntil(20000, {{c.atMs, [&r] { r.board.SetPlugged(false); }}});
        EXPECT_EQ(r.writeTimes, c.writesBefore);
        EXPECT_FALSE(r.engine.Measuring());
        EXPECT_FALSE(r.engine.Connected());
        ASSERT_GE(r.recorder.events.size(), 2u);
        EXPECT_EQ(r.recorder.events[r.recorder.events.size() - 2], "run ended: board lost");
        EXPECT_EQ(r.recorder.events.back(), "board lost");
    }
    // During the determination's wait: the read finds no board and the setup fails.
    Rig r;
    r.Confirm(true, false);
    r.RunUntil(20000, {{500, [&r] { r.board.SetPlugged(false); }}});
    EXPECT_FALSE(r.engine.SetupBusy());
    EXPECT_FALSE(r.engine.Connected());
    EXPECT_EQ(r.recorder.events, (std::vector<std::string>{"setup failed", "board lost"}));
}

// A board that takes every write but never answers: each of the seven attempts of the first
// transfer waits 20 ms, 140 ms in all. The engine returns to the window between them.
TEST(EngineWaits, ASilentBoardNeverHoldsATickLong)
{
    Rig r;
    r.StartNormal(5, 1, 0, 0);
    r.board.SetNoAnswer(true);
    r.RunUntil(2000);
    EXPECT_FALSE(r.engine.Measuring());
    EXPECT_EQ(r.Commands().size(), 7u) << "the first transfer's seven attempts, no more";
    EXPECT_LE(r.longestTickMs, qtx::Engine::STEP_BUDGET_MS + qtx::Engine::SHORT_WAIT_MS);
    EXPECT_EQ(r.recorder.events.back(), "board lost");
}

// Three failed reads push the first cycle past the step budget: the tick returns after a write
// whose answer is still on the board. A stop requested then ends the run once that cycle is
// done, so the next run reads its own answers; a plain Stop there would leave the answer behind.
TEST(EngineStop, AStopDuringAnExchangeLeavesNoAnswerForTheNextRun)
{
    Rig r;
    r.StartNormal(100, 1, 0, 0);
    r.board.FailReads(3);
    r.RunUntil(10);
    ASSERT_TRUE(r.engine.CycleInProgress());
    ASSERT_EQ(r.board.PendingAnswers(), 1u) << "the tick returned between a write and its read";
    r.engine.RequestStop();
    EXPECT_TRUE(r.engine.StopRequested());
    EXPECT_TRUE(r.engine.Measuring()) << "until the cycle in progress is done";
    EXPECT_EQ(r.recorder.events.back(), "run started") << "no end before the cycle is done";
    r.RunUntil(1000);
    EXPECT_FALSE(r.engine.Measuring());
    EXPECT_EQ(r.board.PendingAnswers(), 0u);
    EXPECT_EQ(r.engine.MeasureCount(), 1) << "the cycle in progress counts, no new one starts";
    EXPECT_EQ(r.Commands().size(), 6u) << "four attempts of the first read, then two";
    EXPECT_EQ(r.recorder.events, (std::vector<std::string>{"run started", "result 1", "run ended: stopped"}))
        << "the stop is the run's end, after the reading of the cycle it waited for";

    // The next run measures what the board holds now, not the answer of the stopped one.
    r.board.SetCapacitance(qtxsim::Channel::X, 0.5);
    r.StartNormal(1, 1, 0, 0);
    r.RunUntil(2000);
    ASSERT_FALSE(r.engine.RunReadings().empty());
    EXPECT_NEAR(r.engine.RunReadings().back().pfX, 0.5, 0.01);
    EXPECT_EQ(r.recorder.events.back(), "run ended: complete");
}

TEST(EngineStop, AStopBetweenCyclesEndsTheRunAtOnce)
{
    for (const InterruptionCase &c : RUN_WAITS) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.begin(r);
        r.RunUntil(20000, {{c.atMs, [&r] {
                                r.engine.RequestStop();
                                EXPECT_FALSE(r.engine.Measuring());
                                EXPECT_EQ(r.recorder.events.back(), "run ended: stopped");
                            }}});
        EXPECT_EQ(r.writeTimes, c.writesBefore);
        EXPECT_EQ(std::count(r.recorder.events.begin(), r.recorder.events.end(), "run ended: stopped"), 1);
        // Stopping again, with nothing going on, is no second end.
        r.engine.RequestStop();
        r.engine.Stop();
        EXPECT_EQ(std::count(r.recorder.events.begin(), r.recorder.events.end(), "run ended: stopped"), 1);
    }
}

// A listener that stops the run on a reading (the logger whose output failed) ends it once, as
// stopped, also on the series' last reading, which then ends no other way.
TEST(EngineEvents, AStopFromAReadingEndsTheRunOnceAsStopped)
{
    for (const bool lastReading : {false, true}) {
        SCOPED_TRACE(lastReading ? "on the last reading" : "on the first reading");
        Rig r;
        struct Stopper : qtx::EngineListener {
            explicit Stopper(qtx::Engine &engine) : engine(engine) {}
            void OnReading(const qtx::Reading &reading, const std::string &) override
            {
                if (reading.measure == stopAt)
                    engine.RequestStop();
            }
            qtx::Engine &engine;
            int stopAt = 0;
        } stopper(r.engine);
        stopper.stopAt = lastReading ? 3 : 1;
        r.engine.AddListener(&stopper);
        r.StartNormal(3, 1, 0, 0);
        r.RunUntil(2000);
        r.engine.RemoveListener(&stopper);
        EXPECT_FALSE(r.engine.Measuring());
        std::vector<std::string> ends;
        for (const std::string &event : r.recorder.events)
            if (event.rfind("run ended", 0) == 0)
                ends.push_back(event);
        EXPECT_EQ(ends, std::vector<std::string>{"run ended: stopped"});
        EXPECT_EQ(r.engine.MeasureCount(), stopper.stopAt);
    }
}

// Each reading comes with the line the results file gets for it: the results, in order, are
// exactly the collected result lines; a watch reading has none.
TEST(EngineEvents, EachReadingComesWithItsResultLine)
{
    Rig r;
    r.StartNormal(3, 1, 0, 0);
    r.RunUntil(2000);
    r.StartInterrupt(600);
    r.RunUntil(3000);
    r.board.SetCapacitance(qtxsim::Channel::X, 1.5);
    r.RunUntil(6000);
    ASSERT_EQ(r.recorder.events.back(), "run ended: detection");

    std::string joined;
    size_t empty = 0;
    for (const std::string &line : r.recorder.lines) {
        joined += line;
        empty += line.empty();
    }
    EXPECT_EQ(joined, r.engine.CsvResults());
    EXPECT_EQ(r.recorder.lines.size() - empty, 4u) << "three results and the detection";
    EXPECT_GT(empty, 0u) << "the watch readings before the detection";
    EXPECT_EQ(r.recorder.lines[0], "Measure 0001:; 0x0800; 0.000; \r\n");
    EXPECT_EQ(r.recorder.lines.back().rfind("Interrupt on Channel X detected!", 0), 0u) << r.recorder.lines.back();
}

TEST(EngineLink, AnAbsentBoardIsReportedOnceUntilSomethingChanges)
{
    Rig r;
    r.board.SetPlugged(false);
    r.StartNormal(1, 1, 0, 0);
    r.RunUntil(100);
    ASSERT_FALSE(r.engine.Connected());
    // The first search after the loss shows it; later ones change nothing.
    EXPECT_EQ(r.engine.CheckConnection(), qtx::LinkChange::Unchanged);
    r.board.SetPlugged(true);
    EXPECT_EQ(r.engine.CheckConnection(), qtx::LinkChange::Found);
    EXPECT_FALSE(r.engine.Setup().loaded);
    r.board.SetPlugged(false);
    r.StartNormal(1, 1, 0, 0);
    r.RunUntil(200);
    EXPECT_FALSE(r.engine.Connected());
}

// The window's plug notifications go to the board library as they are, and its answers are read
// on their lowest byte only.
TEST(EngineLink, DeviceNotificationsGoToTheBoardLibrary)
{
    static std::vector<std::string> calls;
    calls.clear();
    hid::HidFunctions functions = LinkedSimFunctions();
    functions.hidRegisterDeviceNotification = [](void *window) {
        calls.push_back("register " + std::to_string(reinterpret_cast<uintptr_t>(window)));
        return 0x100;
    };
    functions.hidUnregisterDeviceNotification = [](void *window) {
        calls.push_back("unregister " + std::to_string(reinterpret_cast<uintptr_t>(window)));
    };
    functions.isMyDeviceNotification = [](unsigned long value) {
        calls.push_back("is mine " + std::to_string(value));
        return value == 7 ? 0x201 : 0x200;
    };
    VirtualClock clock;
    RecordingSleeper sleeper;
    qtx::Engine engine(functions, clock, sleeper);
    int window = 0;
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&window));

    EXPECT_FALSE(engine.WatchDevices(&window)) << "0x100 is false";
    EXPECT_TRUE(engine.IsBoardNotification(7));
    EXPECT_FALSE(engine.IsBoardNotification(8));
    engine.UnwatchDevices(&window);
    EXPECT_EQ(calls, (std::vector<std::string>{"register " + address, "is mine 7", "is mine 8",
                                               "unregister " + address}));
}

TEST(EngineResults, UnsavedUntilSavedOrCleared)
{
    Rig r;
    EXPECT_FALSE(r.engine.HasUnsavedResults());
    r.StartNormal(2, 1, 0, 0);
    r.RunUntil(500);
    EXPECT_TRUE(r.engine.HasUnsavedResults());
    r.engine.MarkSaved();
    EXPECT_FALSE(r.engine.HasUnsavedResults());
    r.StartNormal(1, 1, 0, 0);
    r.RunUntil(1000);
    EXPECT_TRUE(r.engine.HasUnsavedResults());
    r.engine.ClearResults();
    EXPECT_FALSE(r.engine.HasUnsavedResults());
    EXPECT_TRUE(r.engine.RunReadings().empty());
}

} // namespace
