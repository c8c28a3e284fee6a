// An engine on the linked simulated board and a virtual clock, with the run store's recorder
// attached, driven as the logger drives it: Advance whenever something is due.
#pragma once

#include <memory>
#include <string>

#include "Engine.h"
#include "MeasureForm.h"
#include "ProcessIdentity.h"
#include "RecordingSleeper.h"
#include "RunRecorder.h"
#include "SimBoard.h"
#include "SimLink.h"
#include "StoreWriter.h"
#include "VirtualClock.h"

inline qtxsim::Scenario SteadyScenario()
{
    qtxsim::Scenario s = QuietScenario();
    s.x.base = 1.25;
    s.y.base = -0.5;
    return s;
}

// The pages as a user left them at Start; the results file shows these texts.
inline qtx::ResultsFileData PageFields(const qtx::Engine &engine, bool interrupt)
{
    qtx::SetupFileData setup;
    setup.channelYActive = true;
    setup.modeTextY = "Single-ended";
    setup.posCapX.active = true;
    setup.posCapX.text = "1.5";
    qtx::MeasurePage page;
    page.numMeasurements = "12";
    page.average = "2";
    page.interruptMode = interrupt;
    page.interruptTime = "600";
    page.lowerLimitX = "-3.000";
    page.upperLimitX = "-2.000";
    return qtx::BuildResultsFileData(setup, page, engine.Setup(), engine.Settings(), std::tm{});
}

class StoreRig {
public:
    explicit StoreRig(const std::string &storePath, const qtxsim::Scenario &scenario = SteadyScenario())
        : board(scenario, [this] { return clock.Seconds(); }), engine(LinkedSimFunctions(), clock, sleeper)
    {
        qtxsim::SetActiveBoard(&board);
        sleeper.OnSleep([this](unsigned ms) { clock.AdvanceMs(ms); });
        engine.CheckConnection();
        recorder = std::make_unique<qtx::RunRecorder>(engine, clock, storePath, qtx::store::FrontEnd::Cli,
                                                      [this] { return PageFields(engine, interrupt); });
        writer = &recorder->Writer();
        engine.AddListener(recorder.get());
    }
    ~StoreRig()
    {
        engine.RemoveListener(recorder.get());
        recorder.reset();
        qtxsim::SetActiveBoard(nullptr);
    }

    void RunNormal(int number, int average, bool channelY)
    {
        interrupt = false;
        qtx::NormalRun run;
        run.channelY = channelY;
        run.number = number;
        run.average = average;
        engine.StoreSettings({static_cast<uint16_t>(average * 4096 + number), 0, 0});
        engine.StartNormal(run);
        Drive(1000000);
    }
    // Limits in raw counts; a reading outside them ends the watch.
    void StartWatch(double rawLowX, double rawHighX)
    {
        interrupt = true;
        qtx::InterruptRun run;
        run.channelY = false;
        run.rawLowX = rawLowX;
        run.rawHighX = rawHighX;
        engine.StoreSettings({0, 0, 600});
        engine.StartInterrupt(run);
    }
    // Advances the engine until the run ends or `limitMs` of virtual time passed.
    void Drive(int64_t limitMs)
    {
        const int64_t end = clock.NowMs() + limitMs;
        while (engine.Measuring() && clock.NowMs() < end) {
            const int64_t due = engine.NextDue();
            if (due > clock.NowMs())
                clock.SetMs(due);
            engine.Advance(clock.NowMs());
        }
    }

    VirtualClock clock;
    RecordingSleeper sleeper;
    qtxsim::SimBoard board;
    qtx::Engine engine;
    std::unique_ptr<qtx::RunRecorder> recorder;
    // The recorder's writer.
    qtx::store::StoreWriter *writer = nullptr;
    bool interrupt = false;
};
