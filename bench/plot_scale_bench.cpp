// The plot at ten million readings, each figure beside a baseline measured in the same run:
//   open     a tidy CSV file of N readings of two channels (a 70-day watch) read into a plot
//            series, against Python's csv module merely reading the same file;
//   stored   the same run from a run store, against `sqlite3 -csv` printing its rows to /dev/null
//            (when the tree has the run store and sqlite3 is installed);
//   memory   bytes held per reading, summaries included, against the 24-byte budget;
//   redraw   p99 of the chart's redraw (1000 x 600, cairo) over a pan and zoom sequence, against
//            the 16 ms of one frame at 60 Hz;
//   allan    the Allan deviation of both channels at octave tau, against the 1 s target and a
//            plain pass over the values.
// The data is generated into a temporary folder and removed afterwards; with
// QTX_BENCH_PLOT_DIR set it goes there and stays, and a file already there is used again.
// Usage: bench_plot_scale [readings]   (default 10000000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <cairo.h>

#include "CairoPainter.h"
#include "PlotChart.h"
#include "PlotModel.h"
#include "RunFileParse.h"
#include "TidyFormats.h"
#ifdef QTX_BENCH_STORE
#include "Sql.h"
#include "StoreSchema.h"
#include "StoredRunLoad.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU seconds of this process (all its threads) or of this thread: on a machine shared with
// other work, these leave out the time other programs had the cores.
double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "%.3f" of a value in thousandths, without printf's cost.
void AppendMilli(std::string &out, int64_t milli)
{
    if (milli < 0) {
        out += '-';
        milli = -milli;
    }
    out += std::to_string(milli / 1000);
    const int fraction = static_cast<int>(milli % 1000);
    out += '.';
    out += static_cast<char>('0' + fraction / 100);
    out += static_cast<char>('0' + fraction / 10 % 10);
    out += static_cast<char>('0' + fraction % 10);
}

// A watch at 1.7 readings a second: drift, noise and now and then a step, both channels. The
// wall clock is read just after the run's own clock, a millisecond later now and then, and is
// stepped by NTP once every million readings. The rows are the logger's (TidyCsvRow) except for
// speed of writing; the first ones are checked against it.
bool WriteTidyCsv(const std::string &path, size_t readings)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::mt19937 generator(3);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::string chunk = qtx::TidyCsvHeader();
    const int64_t startUtc = 1797400000000;
    for (size_t i = 0; i < readings; ++i) {
        qtx::Reading r;
        const int64_t ms = static_cast<int64_t>(i) * 588;
        r.elapsedS = static_cast<double>(ms) / 1000.0;
        r.utcMs = startUtc + ms + (i % 7 == 3 ? 1 : 0) + static_cast<int64_t>(i / 1000000) * 2500;
        r.measure = 0;
        r.hasY = true;
        r.rawX = static_cast<uint16_t>(2048 + std::lround(noise(generator) + 40.0 * std::sin(i * 1e-5)));
        r.rawY = static_cast<uint16_t>(1900 + std::lround(noise(generator)) + (i / 100000 % 7 == 0 ? 30 : 0));
        const int64_t milliX = (r.rawX - 2048) * 4;
        const int64_t milliY = (r.rawY - 2048) * 4;
        if (i < 3) {
            r.pfX = milliX / 1000.0;
            r.pfY = milliY / 1000.0;
            chunk += qtx::TidyCsvRow(r);
            continue;
        }
        chunk += qtx::IsoUtcMilliseconds(r.utcMs);
        chunk += ',';
        AppendMilli(chunk, ms);
        chunk += ",0,";
        chunk += std::to_string(r.rawX);
        chunk += ',';
        AppendMilli(chunk, milliX);
        chunk += ',';
        chunk += std::to_string(r.rawY);
        chunk += ',';
        AppendMilli(chunk, milliY);
        chunk += '\n';
        if (chunk.size() > (1 << 22)) {
            std::fwrite(chunk.data(), 1, chunk.size(), file);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), file);
    return std::fclose(file) == 0;
}

// Wall time of a command run through the shell, its output thrown away.
double TimeCommand(const std::string &command)
{
    const auto start = Clock::now();
    const int status = std::system((command + " >/dev/null").c_str());
    const double seconds = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : NAN;
}

// Pan and zoom as a user does over a long run: in by steps to a few minutes, across, and out.
std::vector<double> RedrawTimes(qtx::PlotModel &model, std::vector<double> &cpu)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 600);
    std::vector<double> times;
    const qtx::PlotWindow whole = model.Visible();
    const auto draw = [&] {
        cairo_t *cr = cairo_create(surface);
        const auto start = Clock::now();
        const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        {
            CairoPainter painter(cr);
            DrawChart(painter, model, ChartView::Time, 1000, 600);
        }
        cairo_surface_flush(surface);
        times.push_back(Seconds(start) * 1000.0);
        cpu.push_back((CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1000.0);
        cairo_destroy(cr);
    };
    for (int round = 0; round < 3; ++round) {
        model.Follow();
        draw();
        const double centre = whole.time.low + whole.time.Span() * (0.2 + 0.3 * round);
        for (int i = 0; i < 40; ++i) {
            model.ZoomAt(1.25, centre, (whole.pf.low + whole.pf.high) / 2, qtx::ZoomAxes::Time);
            draw();
        }
        for (int i = 0; i < 60; ++i) {
            model.Pan(model.Visible().time.Span() * 0.1, 0.0);
            draw();
        }
        for (int i = 0; i < 40; ++i) {
            model.ZoomAt(0.8, model.Visible().time.low, 0.0, qtx::ZoomAxes::Time);
            draw();
        }
    }
    cairo_surface_destroy(surface);
    return times;
}

void BenchAllan(const qtx::ReadingSeries &store)
{
    auto start = Clock::now();
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const qtx::PlotModel::AllanCurves curves = qtx::PlotModel::ComputeAllan(store);
    const double allan = Seconds(start);
    const double allanCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    start = Clock::now();
    double sum = 0.0;
    for (size_t i = 0; i < store.Size(); ++i)
        sum += store.Pf(qtx::PlotChannel::X, i) + store.Pf(qtx::PlotChannel::Y, i);
    const double pass = Seconds(start);
    std::printf("allan    both channels, %zu tau each: %.3f s = %.2f x the 1 s target (CPU %.3f s on two threads), "
                "%.1f x one pass over the values (%.3f s, sum %.0f)\n",
                curves.x.size(), allan, allan, allanCpu, allan / pass, pass, sum);
}

#ifdef QTX_BENCH_STORE
// The series as run 1 of a new run store, as the store's writer would have kept it.
bool WriteStore(const std::string &path, const qtx::ReadingSeries &store)
{
    qtx::store::Db db;
    if (!qtx::store::OpenStore(db, path, qtx::store::Access::Write).ok || !db.Exec("PRAGMA synchronous=OFF"))
        return false;
    db.Exec(
        "INSERT INTO runs (id, uid, started_utc_ms, front_end, program_version, mode, channel_y, readings, results, "
        "setup_channel_y_active, setup_auto_calibration, setup_auto_capacitance, calib_const_x, calib_const_y, "
        "mode_text_x, mode_text_y, pos_cap_x_active, pos_cap_x_text, neg_cap_x_active, neg_cap_x_text, "
        "pos_cap_y_active, pos_cap_y_text, neg_cap_y_active, neg_cap_y_text, interrupt_mode_checked, "
        "lower_limit_x_text, upper_limit_x_text, lower_limit_y_text, upper_limit_y_text, measure_config, "
        "measure_timing, interrupt_time, writer_host, writer_pid, writer_started) VALUES (1, "
        "'0123456789abcdef0123456789abcdef', 0, 'cli', '1.0', 'interrupt', 1, " +
        std::to_string(store.Size()) +
        ", 0, 1, 0, 0, 2048, 2048, 'Single-ended', 'Single-ended', 0, '', 0, '', 0, '', 0, '', 1, '-1', '1', '-1', "
        "'1', 0, 0, 600, 'bench', 1, 0)");
    db.Exec("BEGIN");
    qtx::store::Statement insert(db, "INSERT INTO readings (run_id, seq, measure, elapsed_ms, utc_ms, x_raw, x_pf, "
                                     "y_raw, y_pf, is_result) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
    for (size_t i = 0; i < store.Size(); ++i) {
        const qtx::Reading r = store.At(i);
        insert.Bind(1, static_cast<int64_t>(i + 1)).Bind(2, static_cast<int64_t>(r.measure));
        insert.Bind(3, store.ElapsedMs(i)).Bind(4, r.utcMs).Bind(5, static_cast<int64_t>(r.rawX)).Bind(6, r.pfX);
        insert.Bind(7, static_cast<int64_t>(r.rawY)).Bind(8, r.pfY);
        if (!insert.Run())
            return false;
    }
    return db.Exec("COMMIT");
}

void BenchStoredRun(const std::string &dir, const qtx::ReadingSeries &store)
{
    const std::string path = dir + "/runs-" + std::to_string(store.Size()) + ".sqlite";
    auto start = Clock::now();
    if (access(path.c_str(), R_OK) != 0 && !WriteStore(path, store)) {
        std::printf("stored   the run store could not be written, skipped\n");
        return;
    }
    std::printf("stored   run store written in %.1f s\n", Seconds(start));
    const double cliCpuBefore = ChildrenCpuSeconds();
    const double cli = TimeCommand("sqlite3 -csv '" + path + "' 'SELECT * FROM readings WHERE run_id = 1'");
    const double cliCpu = ChildrenCpuSeconds() - cliCpuBefore;
    qtx::ReadProgress progress;
    start = Clock::now();
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const qtx::ReadResult result = qtx::LoadStoredRun(path, 1, progress);
    const double open = Seconds(start);
    const double openCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    if (!result.ok) {
        std::printf("stored   failed: %s\n", result.message.c_str());
        return;
    }
    std::printf("stored   run %zu readings into the plot: %.2f s; sqlite3 -csv to /dev/null: %.2f s; ratio %.3f "
                "(target <= 1); CPU %.2f s against %.2f s, ratio %.3f; %.2f bytes per reading held\n",
                result.series->readings.Size(), open, cli, open / cli, openCpu, cliCpu, openCpu / cliCpu,
                static_cast<double>(result.series->readings.BytesHeld()) / result.series->readings.Size());
}
#endif

} // namespace

int main(int argc, char **argv)
{
    const size_t readings = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const char *keep = std::getenv("QTX_BENCH_PLOT_DIR");
    char pattern[] = "/tmp/qtx-plot-bench-XXXXXX";
    if (!keep && !mkdtemp(pattern))
        return 1;
    const std::string dir = keep ? keep : pattern;
    const std::string csv = dir + "/watch-" + std::to_string(readings) + ".csv";
    auto start = Clock::now();
    if (!(keep && access(csv.c_str(), R_OK) == 0) && !WriteTidyCsv(csv, readings))
        return 1;
    std::printf("data     %zu readings of two channels written to a tidy CSV file in %.1f s\n", readings,
                Seconds(start));

    // The file is in the page cache after writing, for both alike.
    const double pythonCpuBefore = ChildrenCpuSeconds();
    const double python =
        TimeCommand("python3 -c 'import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline=\"\")): pass' " + csv);
    const double pythonCpu = ChildrenCpuSeconds() - pythonCpuBefore;
    qtx::ReadProgress progress;
    start = Clock::now();
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const qtx::ReadResult result = qtx::ParseRunFile(csv, progress);
    const double open = Seconds(start);
    const double openCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    if (!result.ok) {
        std::printf("open failed: %s\n", result.message.c_str());
        return 1;
    }
    std::printf("open     tidy CSV into the plot: %.2f s; Python's csv merely reading it: %.2f s; ratio %.3f "
                "(target <= 0.25)\n",
                open, python, open / python);
    std::printf("         CPU time, both threads: %.2f s; Python's: %.2f s; ratio %.3f (on a loaded machine the "
                "wall ratio counts the others' work too)\n",
                openCpu, pythonCpu, openCpu / pythonCpu);

    const qtx::ReadingSeries &store = result.series->readings;
    std::printf("memory   %.2f bytes per reading held, summaries included (%zu readings, %.1f MB) = %.2f x the "
                "24-byte budget\n",
                static_cast<double>(store.BytesHeld()) / store.Size(), store.Size(), store.BytesHeld() / 1e6,
                static_cast<double>(store.BytesHeld()) / store.Size() / 24.0);

    qtx::PlotModel model;
    model.AddSeries(result.series);
    std::vector<double> cpu;
    std::vector<double> times = RedrawTimes(model, cpu);
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    const double p99 = times[times.size() * 99 / 100];
    const double cpuP99 = cpu[cpu.size() * 99 / 100];
    std::printf("redraw   %zu redraws over a pan and zoom sequence: median %.2f ms, p99 %.2f ms, max %.2f ms; p99 = "
                "%.2f x the 16 ms frame\n",
                times.size(), times[times.size() / 2], p99, times.back(), p99 / 16.0);
    std::printf("         CPU time per redraw: median %.2f ms, p99 %.2f ms = %.2f x the 16 ms frame\n",
                cpu[cpu.size() / 2], cpuP99, cpuP99 / 16.0);
    BenchAllan(store);
#ifdef QTX_BENCH_STORE
    if (std::system("command -v sqlite3 >/dev/null") == 0)
        BenchStoredRun(dir, store);
    else
        std::printf("stored   sqlite3 is not installed, skipped\n");
#endif
    if (!keep)
        std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
