// Long runs of the frame against the simulated board: the board pulled and plugged back in many
// times while the program ticks, and the longest series the page accepts.
#include <gtest/gtest.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ProcessResources.h"

namespace {

constexpr int PLUG_CYCLES = 10000;
constexpr int WARM_UP_CYCLES = 500;

size_t Count(const wxString &text, const wxString &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != wxString::npos; at = text.find(what, at + what.length()))
        ++count;
    return count;
}

// The run store's thread opens and closes its files while it writes: counted once it is idle.
int SettledFdCount(FrameQTX4720 &f)
{
    f.FlushStore();
    return soak::OpenFdCount();
}

// Each cycle: a setup and one reading; the board pulled out, which the next reading finds; the
// disconnected state; the board back in and found. The reading taken before the loss is still
// there afterwards; Reset then empties the results so that they do not grow.
TEST(PlugSoak, TenThousandPullsAndReconnectsLeakNothing)
{
    FrameHarness h;
    TestFrame &f = h.Connect();
    int fdsAfterWarmUp = 0;
    long residentAfterWarmUp = 0;
    for (int cycle = 0; cycle < PLUG_CYCLES; ++cycle) {
        if (cycle == WARM_UP_CYCLES) {
            fdsAfterWarmUp = SettledFdCount(f);
            residentAfterWarmUp = soak::ResidentBytes();
        }
        ConfirmAndFinish(f);
        ASSERT_TRUE(f.Engine().Setup().loaded) << "cycle " << cycle;
        StartNormal(f, "1", "1");
        f.Tick();
        ASSERT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped with Count: 1") << "cycle " << cycle;

        h.m_board.SetPlugged(false);
        guitest::Click(f.m_buttonStart);
        f.Tick();
        ASSERT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped") << "cycle " << cycle;
        f.Tick();
        ASSERT_EQ(f.m_statusBar->GetStatusText(0), "Disconnected") << "cycle " << cycle;
        h.m_board.SetPlugged(true);
        f.Tick();
        ASSERT_TRUE(f.Engine().Connected()) << "cycle " << cycle;
        ASSERT_EQ(f.Engine().CsvResults(), "Measure 0001:; 0x0800; 0.000; \r\n") << "cycle " << cycle;
        guitest::Click(f.m_buttonReset);

        // What the main loop does between ticks: GTK's queued redraws and size changes are
        // delivered (held back, they pile up), and the harness's own records do not grow.
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        h.m_board.ClearHistory();
        h.ClearWaits();
    }
    const int fds = SettledFdCount(f);
    const long resident = soak::ResidentBytes();
    std::printf("fds %d -> %d, resident %ld -> %ld KiB\n", fdsAfterWarmUp, fds, residentAfterWarmUp / 1024,
                resident / 1024);
    EXPECT_TRUE(h.m_messages.empty());
    EXPECT_EQ(fds, fdsAfterWarmUp);
    if (soak::RESIDENT_MEMORY_IS_MEANINGFUL) {
        EXPECT_LE(resident, residentAfterWarmUp + soak::MEMORY_SLACK_BYTES);
    }
}

TEST(LongSeries, FourThousandNinetyFiveReadingsGiveALineEach)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "4095", "1");
    EXPECT_EQ(TickUntilStopped(f, 5000), 4095);

    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped with Count: 4095");
    const wxString log = f.m_textResults->GetValue();
    EXPECT_EQ(Count(log, "\n"), 4095u);
    EXPECT_EQ(Count(f.Engine().CsvResults(), "\r\n"), 4095u);
    EXPECT_TRUE(log.StartsWith("Channel X - Measure 0001: 0x0800 / 0.000 pF\n"));
    EXPECT_TRUE(log.EndsWith("Channel X - Measure 4095: 0x0800 / 0.000 pF\n"));
    EXPECT_TRUE(wxString(f.Engine().CsvResults()).StartsWith("Measure 0001:; 0x0800; 0.000; \r\n"));
    EXPECT_TRUE(wxString(f.Engine().CsvResults()).EndsWith("Measure 4095:; 0x0800; 0.000; \r\n"));
    EXPECT_EQ(h.m_board.Counts().writes, 3u * 4095u);
    EXPECT_EQ(h.WaitedMs(), 3ul * 4095ul * 20ul) << "20 ms before each read and nothing more";
}

constexpr int64_t DAY_MS = 24LL * 3600 * 1000;

// A day of interrupt watch on the virtual clock, a cycle a second: the window keeps a bounded
// number of readings for the plot, so memory and descriptors stay flat; a step on channel X at
// the end of the day is detected and ends the watch with its line.
TEST(DaySoak, ADayOfInterruptWatchStaysFlatAndEndsWithTheDetection)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    qtxsim::Signal x;
    x.steps.push_back({h.m_clock.Seconds() + DAY_MS / 1000.0, 1.5});
    h.m_board.SetSignal(qtxsim::Channel::X, x);
    StartInterrupt(f, "1000", "-1", "1");
    const int64_t start = h.m_clock.NowMs();

    int fdsAfterWarmUp = -1;
    long residentAfterWarmUp = 0;
    long ticks = 0;
    while (f.Engine().Measuring() && h.m_clock.NowMs() - start < DAY_MS + 60000) {
        if (fdsAfterWarmUp < 0 && h.m_clock.NowMs() - start > DAY_MS / 3) {
            fdsAfterWarmUp = SettledFdCount(f);
            residentAfterWarmUp = soak::ResidentBytes();
        }
        f.TickToDue();
        h.m_clock.AdvanceMs(10); // the timer's pause
        if (++ticks % 4096 == 0) {
            while (wxTheApp->Pending())
                wxTheApp->Dispatch();
            h.m_board.ClearHistory();
        }
    }
    const int64_t elapsed = h.m_clock.NowMs() - start;
    std::printf("%ld ticks over %.2f h; fds %d -> %d, resident %ld -> %ld KiB\n", ticks, elapsed / 3.6e6,
                fdsAfterWarmUp, soak::OpenFdCount(), residentAfterWarmUp / 1024, soak::ResidentBytes() / 1024);
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_GE(elapsed, DAY_MS);
    EXPECT_LT(elapsed, DAY_MS + 2000);
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped in interrupt mode!");
    EXPECT_EQ(f.Engine().CsvResults(), "Interrupt on Channel X detected!; 0x0aee; 1.500;\r\n");
    EXPECT_EQ(f.m_textResults->GetValue(), "Interrupt on Channel X detected!\nChannel X: 0x0aee / 1.500 \n");
    EXPECT_EQ(f.Engine().RunReadings().size(), qtx::Engine::MAX_WATCH_READINGS + 1);
    EXPECT_EQ(SettledFdCount(f), fdsAfterWarmUp);
    if (soak::RESIDENT_MEMORY_IS_MEANINGFUL) {
        EXPECT_LE(soak::ResidentBytes(), residentAfterWarmUp + soak::MEMORY_SLACK_BYTES);
    }
}

// The slowest series the page accepts: Measure Interval 255, about four minutes a reading.
TEST(DaySoak, ADayOfTheSlowestSeriesCountsEveryReading)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    // A reading every 255 x 940 ms plus its three exchanges and the 10 ms tick.
    constexpr int READINGS = static_cast<int>(DAY_MS / (255 * 940 + 70));
    StartNormal(f, wxString::Format("%d", READINGS), "1", "255");
    const int64_t start = h.m_clock.NowMs();
    const int fds = SettledFdCount(f);
    while (f.Engine().Measuring()) {
        f.TickToDue();
        h.m_clock.AdvanceMs(10); // the timer's pause
    }
    const int64_t elapsed = h.m_clock.NowMs() - start;
    EXPECT_NEAR(static_cast<double>(elapsed), static_cast<double>(READINGS) * (255 * 940 + 70), 2.0 * READINGS);
    EXPECT_GT(elapsed, DAY_MS - 240000);
    EXPECT_EQ(f.m_textStatus->GetValue(), wxString::Format("Status: Measurement stopped with Count: %d", READINGS));
    EXPECT_EQ(Count(f.Engine().CsvResults(), "\r\n"), static_cast<size_t>(READINGS));
    EXPECT_TRUE(wxString(f.Engine().CsvResults()).EndsWith(wxString::Format("Measure %04d:; 0x0800; 0.000; \r\n", READINGS)));
    EXPECT_EQ(SettledFdCount(f), fds);
}

} // namespace
