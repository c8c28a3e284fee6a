// The hidapi libAtUsbHid.so as the program loads it, over an emulated board: its C entry points,
// then the engine's link and runs through it, up to the board pulled in the middle of a run. The
// library keeps one board per process, so this is one test.
#include "EmulatedBoards.h"
#include "Engine.h"
#include "HidLibrary.h"
#include "RecordingSleeper.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Events : public qtx::EngineListener {
public:
    void OnReading(const qtx::Reading &reading, const std::string &) override { readings.push_back(reading); }
    void OnRunEnded(qtx::RunEnd end) override { ends.push_back(end); }
    void OnBoardLost() override { ++losses; }

    std::vector<qtx::Reading> readings;
    std::vector<qtx::RunEnd> ends;
    int losses = 0;
};

// Ticks every 10 ms of virtual time, as the front ends do, until the run has ended.
void RunToTheEnd(qtx::Engine &engine, VirtualClock &clock)
{
    for (int tick = 0; tick < 10000 && engine.Measuring(); ++tick) {
        clock.AdvanceMs(10);
        engine.CheckConnection();
        engine.Advance(clock.NowMs());
    }
}

TEST(HidrawLibrary, TheProgramsPathThroughTheLoadedLibrary)
{
    hidraw::EmulatedBoards boards;
    ASSERT_TRUE(boards.InMockEnvironment())
        << "these tests need the emulated /sys and /dev: run them under umockdev-wrapper (ctest -L hidraw)";
    boards.Plug(qtx::VENDOR_ID, qtx::PRODUCT_ID + 1);
    const std::string node = boards.Plug();

    std::unique_ptr<hid::HidModule> module = hid::OpenHidModule(QTX_HIDAPI_LIBRARY);
    ASSERT_NE(module, nullptr);
    hid::HidFunctions functions;
    ASSERT_TRUE(hid::ResolveHidFunctions(module.get(), functions));
    EXPECT_EQ(functions.getInputReportLength(), 0) << "nothing open yet";

    VirtualClock clock;
    RecordingSleeper sleeper;
    sleeper.OnSleep([&clock](unsigned ms) { clock.AdvanceMs(ms); });
    qtx::Engine engine(functions, clock, sleeper);
    Events events;
    engine.AddListener(&events);
    ASSERT_EQ(engine.CheckConnection(), qtx::LinkChange::Found);
    EXPECT_EQ(engine.Lengths().input, 9);
    EXPECT_EQ(engine.Lengths().output, 9);
    EXPECT_EQ(engine.Lengths().feature, 0);

    // The model reads X 1.0 pF and Y -0.5 pF single-ended: 2548 and 1798 counts.
    qtx::NormalRun run;
    run.channelY = true;
    run.number = 3;
    engine.StartNormal(run);
    RunToTheEnd(engine, clock);
    ASSERT_EQ(events.ends, std::vector<qtx::RunEnd>{qtx::RunEnd::Complete});
    ASSERT_EQ(events.readings.size(), 3u);
    for (const qtx::Reading &reading : events.readings) {
        EXPECT_EQ(reading.rawX, 2548);
        EXPECT_EQ(reading.rawY, 1798);
    }
    EXPECT_FALSE(boards.Writes(node).empty());

    // Pulled in the middle of a run: the run ends as lost, and the loss is told once.
    run.number = 1000;
    engine.StartNormal(run);
    for (int tick = 0; tick < 20; ++tick) {
        clock.AdvanceMs(10);
        engine.CheckConnection();
        engine.Advance(clock.NowMs());
    }
    boards.Unplug(node);
    RunToTheEnd(engine, clock);
    EXPECT_EQ(events.ends.back(), qtx::RunEnd::BoardLost);
    EXPECT_EQ(engine.CheckConnection(), qtx::LinkChange::Absent);
    // The searches go on every 10 ms while the library's list still names the pulled node.
    for (int tick = 0; tick < 60; ++tick)
        EXPECT_EQ(engine.CheckConnection(), qtx::LinkChange::Unchanged);
    EXPECT_EQ(events.losses, 1);
    engine.CloseDevice();
}

} // namespace
