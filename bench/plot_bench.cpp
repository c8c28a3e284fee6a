// The plot window's costs, each beside a baseline measured in the same run:
//   redraw   one redraw of 2 x 4095 readings (noise on both channels): the chart drawn into an
//            image of the canvas' size, and the canvas itself repainted on the screen.
//   run      a run of 4095 readings with the plot window open against the same run with it
//            closed: the cost per result (mean, so the coalesced redraws are counted), and how
//            many redraws the window made.
// Usage (needs a display; scripts/bench provides one): bench_plot redraw | run
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <cairo.h>

#include "CairoPainter.h"
#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "PlotFrame.h"
#include "WxAppRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Mean(const std::vector<double> &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

int Redraw()
{
    constexpr int N = 4095;
    constexpr int ROUNDS = 41;
    auto *plot = new PlotFrame(nullptr);
    plot->SetClientSize(1040, 560);
    plot->Show();
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int i = 0; i < N; ++i) {
        qtx::Reading r;
        r.measure = i + 1;
        r.elapsedS = i * 0.05;
        r.hasY = true;
        r.rawX = static_cast<uint16_t>(2548 + std::lround(noise(random)) + i / 40);
        r.rawY = static_cast<uint16_t>(1800 + std::lround(noise(random)));
        r.pfX = (r.rawX - 2048) / 500.0;
        r.pfY = (r.rawY - 2048) / 500.0;
        plot->AddReading(r);
    }
    guitest::Pump();
    const wxSize size = plot->Canvas()->GetClientSize();

    // Baseline: the same image only filled, so the figure is what the chart itself costs.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x, size.y);
    std::vector<double> fill, chart, screen;
    for (int i = 0; i < ROUNDS; ++i) {
        cairo_t *cr = cairo_create(surface);
        Clock::time_point start = Clock::now();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_surface_flush(surface);
        fill.push_back(Ms(start, Clock::now()));
        start = Clock::now();
        {
            CairoPainter painter(cr);
            DrawChart(painter, plot->Model(), ChartView::Time, size.x, size.y);
        }
        cairo_surface_flush(surface);
        chart.push_back(Ms(start, Clock::now()));
        cairo_destroy(cr);

        start = Clock::now();
        plot->Canvas()->Refresh();
        plot->Canvas()->Update();
        screen.push_back(Ms(start, Clock::now()));
    }
    cairo_surface_destroy(surface);
    plot->Destroy();
    guitest::Pump(1);

    std::printf("Redraw of 2 x %d readings on a %d x %d canvas, median of %d\n", N, size.x, size.y, ROUNDS);
    std::printf("  white fill of the same image (baseline) %8.2f ms\n", Median(fill));
    std::printf("  chart into an image                     %8.2f ms   (target < 16 ms)\n", Median(chart));
    std::printf("  canvas repainted on the screen          %8.2f ms   (target < 16 ms)\n", Median(screen));
    return 0;
}

// One run of `number` readings; each tick is followed by what the event loop would do before
// the next (the plot's redraw timer among it). Returns the cost of each result in ms.
std::vector<double> RunSeries(bool withPlot, int number, int64_t *redraws, double *wallMs)
{
    FrameHarness harness;
    TestFrame &frame = harness.Create();
    frame.Show();
    guitest::Pump();
    frame.Tick();
    guitest::Click(frame.m_buttonConfirm);
    frame.m_textNumMeasurements->SetValue(wxString::Format(wxT("%d"), number));
    frame.m_textAverage->SetValue(wxT("1"));
    frame.m_textStartupTime->SetValue(wxT("0"));
    frame.m_textMeasureInterval->SetValue(wxT("0"));
    PlotFrame *plot = withPlot ? frame.ShowPlot() : nullptr;
    guitest::Pump();
    guitest::Click(frame.m_buttonStart);
    std::vector<double> cost;
    cost.reserve(number);
    const Clock::time_point begin = Clock::now();
    while (frame.Engine().Measuring()) {
        const Clock::time_point start = Clock::now();
        frame.Tick();
        guitest::Pump(1);
        cost.push_back(Ms(start, Clock::now()));
    }
    *wallMs = Ms(begin, Clock::now());
    *redraws = plot ? plot->RedrawCount() : 0;
    if (plot && plot->Model().Readings().size() != static_cast<size_t>(number))
        std::fprintf(stderr, "the plot holds %zu readings\n", plot->Model().Readings().size());
    return cost;
}

int Run()
{
    constexpr int NUMBER = 4095;
    int64_t redraws = 0;
    double closedWall = 0, openWall = 0;
    // A short warm-up run first, so neither measured run pays for first-time costs.
    RunSeries(true, 200, &redraws, &openWall);
    const std::vector<double> closed = RunSeries(false, NUMBER, &redraws, &closedWall);
    const std::vector<double> open = RunSeries(true, NUMBER, &redraws, &openWall);
    if (closed.size() != size_t(NUMBER) || open.size() != size_t(NUMBER)) {
        std::fprintf(stderr, "a run ended early\n");
        return 1;
    }
    std::printf("Run of %d readings, average 1, sleeps a no-op: the plot window closed and open\n", NUMBER);
    std::printf("  cost per result, plot closed: mean %8.1f us  median %8.1f us\n", Mean(closed) * 1e3,
                Median(closed) * 1e3);
    std::printf("  cost per result, plot open:   mean %8.1f us  median %8.1f us\n", Mean(open) * 1e3,
                Median(open) * 1e3);
    std::printf("  open / closed (mean)          %8.3f   (target <= 1.2)\n", Mean(open) / Mean(closed));
    std::printf("  redraws %lld in %.0f ms: %.1f per second   (at most about 30)\n", static_cast<long long>(redraws),
                openWall, redraws * 1000.0 / openWall);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "redraw" && mode != "run") {
        std::fprintf(stderr, "usage: %s redraw | run\n", argv[0]);
        return 2;
    }
    int wxArgc = 1;
    return guitest::RunInWxApp(wxArgc, argv, [&] { return mode == "redraw" ? Redraw() : Run(); });
}
