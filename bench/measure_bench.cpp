// Measurement runs of the real main frame against an in-process quiet simulated board.
//
//   series [N]   N readings at interval 0, average 1, through the real event loop with the real
//                timer and real sleeps: wall time from the first timer start to the Stop action
//                against the waits the program mandates (3 x 20 ms before the reads and the
//                10 ms timer pause per reading).
//   long         4095 readings with the sleep seam a no-op: the cost per result of the last 100
//                against the first 100, then Save To File of all results against writing the
//                same bytes with one fwrite.
//   latency      input latency during a run (a normal series with Measure Interval 5, and an
//                interrupt watch with Interrupt Time 1000): from a posted event to its handler,
//                median and maximum over 20 events, real clock, sleeps and timer.
//
// Usage (needs a display; scripts/bench provides one): bench_measure series [N] | long | latency
#include "BenchTiming.h"
#include "EngineClock.h"
#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureReports.h"
#include "WxAppRunner.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int TICK_MS = qtx::Engine::TICK_MS;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The frame with a way to start its timer and to see the end of a run.
class BenchFrame : public TestFrame {
public:
    explicit BenchFrame(wxWindow *parent) : TestFrame(parent) {}

    void StartTicking() { m_timer->StartOnce(TICK_MS); }

    wxEventLoopBase *m_loop = nullptr;
    Clock::time_point m_stoppedAt;

protected:
    void OnRunEnded(qtx::RunEnd end) override
    {
        TestFrame::OnRunEnded(end);
        m_stoppedAt = Clock::now();
        if (m_loop)
            m_loop->ScheduleExit();
    }
};

// Connects, confirms the default setup (channel X single-ended, nothing automatic) and starts a
// normal series of `number` readings, average 1, no start-up time, interval 0.
BenchFrame *StartSeries(FrameHarness &harness, int number)
{
    BenchFrame *frame = new BenchFrame(nullptr);
    harness.m_frame = frame;
    frame->StopTimer();
    frame->Show();
    guitest::Pump();
    frame->Tick();
    guitest::Click(frame->m_buttonConfirm);
    frame->m_textNumMeasurements->SetValue(wxString::Format(wxT("%d"), number));
    frame->m_textAverage->SetValue(wxT("1"));
    frame->m_textStartupTime->SetValue(wxT("0"));
    frame->m_textMeasureInterval->SetValue(wxT("0"));
    guitest::Click(frame->m_buttonStart);
    if (!frame->Engine().Connected() || !frame->Engine().Setup().loaded || !frame->Engine().Measuring()) {
        std::fprintf(stderr, "the series did not start: %s\n",
                     frame->m_textStatus->GetValue().utf8_str().data());
        return nullptr;
    }
    guitest::Pump();
    return frame;
}

// Real time for the engine's due times and the short sleeps inside an exchange; the recording
// keeps the sum of what the program asked for.
void UseRealTime(FrameHarness &harness)
{
    harness.m_sleeper.OnSleep([](unsigned ms) { hid::RealSleeper().SleepMs(ms); });
    CurrentSeams().clock = &qtx::SystemClock();
}

int Series(int number)
{
    FrameHarness harness;
    UseRealTime(harness);
    BenchFrame *frame = StartSeries(harness, number);
    if (!frame)
        return 1;
    harness.m_sleeper.Clear();

    wxGUIEventLoop loop;
    frame->m_loop = &loop;
    const Clock::time_point start = Clock::now();
    frame->StartTicking();
    loop.Run();
    frame->m_loop = nullptr;

    if (frame->Engine().MeasureCount() != number) {
        std::fprintf(stderr, "the series stopped after %d of %d readings\n", frame->Engine().MeasureCount(), number);
        return 1;
    }
    const double wall = Seconds(start, frame->m_stoppedAt);
    const double mandated =
        number * (3.0 * qtx::MEASURE_DELAY_READ_MS + TICK_MS) / 1000.0;
    std::printf("P1 series of %d readings, interval 0, real sleeps and timer\n", number);
    std::printf("  wall time start to stop            %10.3f s\n", wall);
    std::printf("  mandated waits (3 x %u + %d ms each) %10.3f s (sleeps asked for: %.3f s)\n",
                qtx::MEASURE_DELAY_READ_MS, TICK_MS, mandated, harness.m_sleeper.TotalMs() / 1000.0);
    std::printf("  P1 wall / mandated                 %10.3f   (target <= 1.03)\n", wall / mandated);
    return 0;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Long()
{
    constexpr int NUMBER = 4095;
    constexpr int WINDOW = 100;
    FrameHarness harness;
    BenchFrame *frame = StartSeries(harness, NUMBER);
    if (!frame)
        return 1;

    // One result per tick; each tick is followed by what the event loop would do before the next.
    std::vector<double> cost;
    cost.reserve(NUMBER);
    while (frame->Engine().Measuring()) {
        const Clock::time_point start = Clock::now();
        frame->Tick();
        guitest::Pump(1);
        cost.push_back(Seconds(start, Clock::now()));
    }
    if (frame->Engine().MeasureCount() != NUMBER || cost.size() != size_t(NUMBER)) {
        std::fprintf(stderr, "the run ended after %d readings\n", frame->Engine().MeasureCount());
        return 1;
    }
    const double first = Median(std::vector<double>(cost.begin(), cost.begin() + WINDOW));
    const double last = Median(std::vector<double>(cost.end() - WINDOW, cost.end()));
    std::printf("P4 run of %d readings, average 1, sleeps a no-op\n", NUMBER);
    std::printf("  cost per result, first %d (median) %10.1f us\n", WINDOW, first * 1e6);
    std::printf("  cost per result, last %d (median)  %10.1f us\n", WINDOW, last * 1e6);
    std::printf("  P4a last / first                   %10.3f   (target <= 1.2)\n", last / first);

    char dir[] = "/tmp/qtx4720-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string saved = std::string(dir) + "/saved.csv";
    const std::string plain = std::string(dir) + "/plain.csv";
    harness.m_nextPath = wxString::FromUTF8(saved);
    constexpr int ROUNDS = 15;
    std::vector<double> save;
    for (int i = 0; i < ROUNDS; ++i) {
        const Clock::time_point start = Clock::now();
        guitest::Click(frame->m_buttonSaveToFile);
        save.push_back(Seconds(start, Clock::now()));
    }
    const std::string bytes = ReadFile(saved);
    std::vector<double> write;
    for (int i = 0; i < ROUNDS; ++i) {
        const Clock::time_point start = Clock::now();
        std::FILE *file = std::fopen(plain.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::perror(plain.c_str());
            return 1;
        }
        std::fclose(file);
        write.push_back(Seconds(start, Clock::now()));
    }
    // The same bytes made as durable as Save To File makes them: flushed to the disk.
    std::vector<double> synced;
    for (int i = 0; i < ROUNDS; ++i) {
        const Clock::time_point start = Clock::now();
        std::FILE *file = std::fopen(plain.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0 ||
            fsync(fileno(file)) != 0) {
            std::perror(plain.c_str());
            return 1;
        }
        std::fclose(file);
        synced.push_back(Seconds(start, Clock::now()));
    }
    const bool same = ReadFile(plain) == bytes && bytes.size() > size_t(NUMBER) * 20;
    std::remove(saved.c_str());
    std::remove(plain.c_str());
    rmdir(dir);
    if (!same) {
        std::fprintf(stderr, "the saved file is not what was expected (%zu bytes)\n", bytes.size());
        return 1;
    }
    std::printf("  Save To File, %zu bytes (median)  %10.1f us\n", bytes.size(), Median(save) * 1e6);
    std::printf("  fopen + one fwrite + fclose        %10.1f us\n", Median(write) * 1e6);
    std::printf("  fopen + one fwrite + fsync + fclose %9.1f us\n", Median(synced) * 1e6);
    std::printf("  P4b save / fwrite                  %10.3f   (target <= 2)\n", Median(save) / Median(write));
    std::printf("  P4b save / fwrite with fsync       %10.3f   (Save To File syncs and renames: no half-written file)\n",
                Median(save) / Median(synced));
    return 0;
}

// Another thread posts an event every 290 ms, as the window system queues a click whenever it
// comes; the latency is from the post to the handler, so events that arrive while a tick talks
// to the board wait for it.
std::vector<double> PostedEventLatencies(BenchFrame *frame, int events)
{
    std::vector<double> latencies;
    wxGUIEventLoop loop;
    frame->Bind(wxEVT_THREAD, [&](wxThreadEvent &event) {
        latencies.push_back(Seconds(event.GetPayload<Clock::time_point>(), Clock::now()));
        if (static_cast<int>(latencies.size()) == events)
            loop.ScheduleExit();
    });
    frame->StartTicking();
    std::thread poster([frame, events] {
        for (int i = 0; i < events; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(290));
            auto *event = new wxThreadEvent();
            event->SetPayload(Clock::now());
            frame->GetEventHandler()->QueueEvent(event);
        }
    });
    loop.Run();
    poster.join();
    return latencies;
}

int Latency()
{
    constexpr int EVENTS = 20;
    struct Kind {
        const char *name;
        bool interrupt;
    };
    std::printf("Input latency during a run: posted event to its handler, %d events each\n", EVENTS);
    for (const Kind kind : {Kind{"normal series, Measure Interval 5", false},
                            Kind{"interrupt watch, Interrupt Time 1000", true}}) {
        FrameHarness harness;
        UseRealTime(harness);
        BenchFrame *frame = StartSeries(harness, 4095);
        if (!frame)
            return 1;
        frame->Engine().Stop();
        if (kind.interrupt) {
            frame->m_checkInterruptMode->SetValue(true);
            frame->m_textInterruptTime->SetValue(wxT("1000"));
            frame->m_textLowerLimitX->SetValue(wxT("-1"));
            frame->m_textUpperLimitX->SetValue(wxT("1"));
        } else {
            frame->m_textMeasureInterval->SetValue(wxT("5"));
        }
        guitest::Click(frame->m_buttonStart);
        if (!frame->Engine().Measuring()) {
            std::fprintf(stderr, "%s did not start\n", kind.name);
            return 1;
        }
        std::vector<double> latencies = PostedEventLatencies(frame, EVENTS);
        const double worst = *std::max_element(latencies.begin(), latencies.end());
        std::printf("  %-38s median %6.2f ms  max %6.2f ms  (target: max <= 100 ms), %zu reports sent\n",
                    kind.name, Median(latencies) * 1e3, worst * 1e3, harness.Sent().size());
        frame->Engine().Stop();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "series" && mode != "long" && mode != "latency") {
        std::fprintf(stderr, "usage: %s series [N] | long | latency\n", argv[0]);
        return 2;
    }
    int wxArgc = 1;
    return guitest::RunInWxApp(wxArgc, argv, [&] {
        if (mode == "latency")
            return Latency();
        return mode == "series" ? Series(argc > 2 ? std::atoi(argv[2]) : 50) : Long();
    });
}
