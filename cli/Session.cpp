/*
 * Drives the engine in a loop on the caller's thread and passes what it reports to the sinks. Run
 * and SendSetup both wait in Drive, which calls Advance until the engine is done or a stop ends
 * the wait. A reading goes to the side sinks first, waits in m_held, and reaches the results
 * output through ShowSettled. A side sink that fails is told once, put in m_told and left out from
 * then on, while a results output that fails stops the run. Run has to come before Finish, since
 * it gives the sinks their Begin.
 */
#include "Session.h"

#include <algorithm>
#include <ostream>

#include "SetupForm.h"
#include "TextFormat.h"

namespace qtxcli {

namespace {

// Longer waits are slept in pieces, so that a signal ends them soon.
constexpr int64_t WAIT_PIECE_MS = 50;
constexpr int64_t PROGRESS_EVERY_MS = 250;

// Negative times count as zero, and the hours do not wrap at a day: 3725000 ms is 3725 s and gives
// 01:02:05.
std::string Clock(int64_t ms)
{
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    return qtx::FormatText("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                           static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

} // namespace

void ProgressLine::Start(bool show, bool watch, int64_t nowMs, int64_t perReadingMs, int64_t startupMs)
{
    m_show = show;
    m_watch = watch;
    m_perReadingMs = perReadingMs;
    m_startupMs = startupMs;
    m_started = nowMs;
    // Set one interval back, so that the first Show passes the time test at once: with a start at
    // 1000, m_last is 750, and 1000 - 750 is not below 250.
    m_last = nowMs - PROGRESS_EVERY_MS;
}

void ProgressLine::Show(int64_t nowMs, bool force, int64_t watchReadings)
{
    if (!m_show || (!force && nowMs - m_last < PROGRESS_EVERY_MS))
        return;
    m_last = nowMs;
    const int64_t elapsed = nowMs - m_started;
    std::string line;
    if (m_engine.InterruptMode() || m_watch) {
        line = qtx::FormatText("watching: %lld readings, elapsed %s", static_cast<long long>(watchReadings),
                               Clock(elapsed).c_str());
    } else {
        const int32_t done = m_engine.MeasureCount();
        const int32_t target = m_engine.MeasureTarget();
        // The rest of the startup time plus the readings still to come. With 2000 ms of startup,
        // 500 elapsed and 0 of 100 readings done at 700 ms each, that is 1500 + 70000 = 71500 ms,
        // shown as 00:01:11. Once the startup time has passed, its part stays at 0.
        const int64_t left = std::max<int64_t>(m_startupMs - elapsed, 0) + (target - done) * m_perReadingMs;
        line = qtx::FormatText("%d/%d readings, elapsed %s, left %s", done, target, Clock(elapsed).c_str(),
                               Clock(left).c_str());
    }
    // The escape sequence clears what a longer earlier line left behind. No newline is written, so
    // the flush is what brings the text out.
    m_err << '\r' << line << "\x1b[K" << std::flush;
    m_shown = true;
}

// Does nothing when no line is on the screen, so it may be called repeatedly; a later Show draws
// the line anew.
void ProgressLine::End()
{
    if (m_shown)
        m_err << "\r\x1b[K" << std::flush;
    m_shown = false;
}

// The engine, the context and the sinks are not owned, so they have to outlive the session.
Session::Session(qtx::Engine &engine, const CommandContext &ctx, RunSink *results, std::vector<RunSink *> sides)
    : m_engine(engine), m_ctx(ctx), m_results(results), m_sides(std::move(sides)), m_progress(engine, ctx.err)
{
    // The sinks' own listeners hear each event before the session: the run store has queued a
    // reading by the time the session asks whether it still holds it back.
    ForEachSink([this](RunSink &sink) {
        if (qtx::EngineListener *listener = sink.Listener())
            m_listeners.push_back(listener);
    });
    m_listeners.push_back(this);
    for (qtx::EngineListener *listener : m_listeners)
        m_engine.AddListener(listener);
}

// The engine was given plain pointers, this session's among them, so they are taken back before
// the session is gone.
Session::~Session()
{
    for (qtx::EngineListener *listener : m_listeners)
        m_engine.RemoveListener(listener);
}

bool Session::StopRequested() const { return Signal() != 0 || ResultsStopped(); }

bool Session::ResultsStopped() const
{
    return m_results && (!m_results->Failure().empty() || m_results->ReaderGone());
}

int Session::Signal() const { return m_ctx.env.stopSignal ? static_cast<int>(*m_ctx.env.stopSignal) : 0; }

// m_page points at the caller's page only while Drive runs, so a capacitance stage reported at
// another time writes nowhere. The result is what OnSetupEnded stored, and is empty if it was not
// called.
std::optional<qtx::SetupEnd> Session::SendSetup(const qtx::SetupRequest &request, qtx::SetupFileData &page)
{
    m_page = &page;
    m_determined = request.autoCapacitance;
    m_engine.Confirm(request);
    Drive([this] { return m_engine.SetupBusy(); });
    m_page = nullptr;
    return m_setupEnd;
}

void Session::OnCapacitanceStage()
{
    if (m_page && m_determined)
        qtx::ApplyDeterminedRows(m_engine.Setup(), *m_page);
}

void Session::Run(const RunHead &head, bool showProgress, int64_t perReadingMs, int64_t startupMs)
{
    ForEachSink([&head](RunSink &sink) { sink.Begin(head); });
    m_progress.Start(showProgress, head.watching, m_ctx.env.clock->NowMs(), perReadingMs, startupMs);
    Drive([this] { return m_engine.Measuring(); });
    // The side sinks settle before the last ShowSettled, or the newest readings could stay in
    // m_held and not reach the results output.
    ForEachSink([](RunSink &sink) { sink.Settle(); }, true);
    ShowSettled();
    if (!(m_results && m_results->ReaderGone()))
        m_progress.Show(m_ctx.env.clock->NowMs(), true, m_watchReadings);
    m_progress.End();
}

void Session::Finish(const RunTail &tail)
{
    ForEachSink([&tail](RunSink &sink) { sink.Finish(tail); });
}

void Session::Abandon()
{
    ForEachSink([](RunSink &sink) { sink.Abandon(); });
}

void Session::OnReading(const qtx::Reading &reading, const std::string &, const std::string &resultLine)
{
    std::string lines = resultLine;
    if (reading.IsResult())
        m_summary.Add(reading);
    else
        ++m_watchReadings;
    // The sinks beside the results output first. The results output shows the reading once none
    // of them holds it back (the run store has committed it, or given up with its message), and
    // the exchange with the board goes on meanwhile.
    ForEachSink([&reading, &lines](RunSink &sink) { sink.Add(reading, lines); }, true);
    // Moved only now, since the sinks above still read `lines`.
    m_held.emplace_back(reading, std::move(lines));
    ShowSettled();
}

// The newest readings are the ones held back, so the oldest beyond the largest count may go out:
// with 5 in m_held and two sinks holding back 2 and 0, the first 3 are handed over and 2 wait.
// Without a results output they are just dropped from the queue.
void Session::ShowSettled()
{
    // A sink whose failure was told holds nothing back any more.
    uint64_t heldBack = 0;
    for (RunSink *sink : m_sides)
        if (std::find(m_told.begin(), m_told.end(), sink) == m_told.end())
            heldBack = std::max(heldBack, sink->Unsettled());
    // Asking Unsettled can bring a failure to light. It is told here, and from the next call on
    // that sink no longer counts.
    TellFailures();
    while (m_held.size() > heldBack) {
        if (m_results)
            m_results->Add(m_held.front().first, m_held.front().second);
        m_held.pop_front();
    }
    // Results that can go nowhere end the run, at the engine's next point between two exchanges.
    if (ResultsStopped() && m_engine.Measuring() && !m_engine.StopRequested())
        m_engine.RequestStop();
}

void Session::Drive(const std::function<bool()> &busy)
{
    qtx::EngineClock &clock = *m_ctx.env.clock;
    while (busy()) {
        ShowSettled();
        // A run ends at the engine's next point between two exchanges; a setup at once.
        if (StopRequested() && !m_engine.StopRequested()) {
            if (!m_engine.Measuring())
                return;
            // The request does not end the loop by itself: Advance goes on until the engine is no
            // longer busy. The engine's own StopRequested keeps the request from being repeated.
            m_engine.RequestStop();
            if (!busy())
                return;
        }
        const int64_t due = m_engine.Advance(clock.NowMs());
        if (!busy())
            return;
        // Read again, since Advance may have taken time and `due` has to be compared with the
        // present.
        const int64_t now = clock.NowMs();
        m_progress.Show(now, false, m_watchReadings);
        // Within a cycle a step already due follows without a sleep; between cycles one tick is
        // slept, which keeps the loop from spinning.
        if (m_engine.CycleInProgress() && due <= now)
            continue;
        if (due <= now)
            m_ctx.env.sleeper->SleepMs(static_cast<unsigned>(qtx::Engine::TICK_MS));
        else
            WaitUntil(due);
    }
}

// A wait of 120 ms is slept as 50, 50 and 20, with a look at the sinks and at the stop before each
// piece. Within a cycle a stop does not cut the wait short.
void Session::WaitUntil(int64_t due)
{
    qtx::EngineClock &clock = *m_ctx.env.clock;
    for (int64_t now = clock.NowMs(); now < due; now = clock.NowMs()) {
        ShowSettled();
        if (StopRequested() && !m_engine.CycleInProgress())
            return;
        m_ctx.env.sleeper->SleepMs(static_cast<unsigned>(std::min(due - now, WAIT_PIECE_MS)));
    }
}

// The results output is called before the side sinks. Failures are told after the loop, so m_told
// does not change while the loop searches it.
void Session::ForEachSink(const std::function<void(RunSink &)> &call, bool sidesOnly)
{
    if (m_results && !sidesOnly)
        call(*m_results);
    for (RunSink *sink : m_sides)
        if (std::find(m_told.begin(), m_told.end(), sink) == m_told.end())
            call(*sink);
    TellFailures();
}

void Session::TellFailures()
{
    for (RunSink *sink : m_sides) {
        if (sink->Failure().empty() || std::find(m_told.begin(), m_told.end(), sink) != m_told.end())
            continue;
        m_told.push_back(sink);
        // The progress line is cleared first, or the message would start in the middle of it.
        m_progress.End();
        m_ctx.err << PROGRAM << ": " << sink->Failure() << '\n';
    }
}

} // namespace qtxcli
