// The board handle: the engine over the board library, driven the way the logger drives it (the
// window's 10 ms pause between cycles, waits until the due time), so the board sees the same
// pacing from every front end.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>

#include "AtUsbHid.h"
#include "Forms.h"
#include "Handles.h"
#include "MeasureStatus.h"
#include "Os.h"
#include "ResultsFile.h"
#include "StoreSchema.h"
#include "ValueChecks.h"
#include "Version.h"

using qtxcapi::Fail;

namespace {

// Longer waits are slept in pieces, so that a stop (a flag, set from anywhere) ends them soon.
constexpr int64_t WAIT_PIECE_MS = 50;

// The engine, the recorder and the waits below all use this one clock, so due times, deadlines and
// the current time can be compared directly.
qtx::EngineClock &Clock() { return qtx::SystemClock(); }

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    qtx::os::LocalTime(now, local);
    return local;
}

// The run store's word for an end (a run the engine has not ended yet was stopped).
const char *EndText(const std::optional<qtx::RunEnd> &end)
{
    return qtx::RunEndText(end.value_or(qtx::RunEnd::Stopped));
}

// The waiting thread's timer slack at 1 us while it drives a run (as the logger sets it for the
// whole program), so that its sleeps end on time; the caller's own setting comes back after.
class PreciseTimers {
public:
    // The destructor puts the setting back on every way out of the scope, early returns included.
    // The object has to live on the thread that does the sleeping.
    PreciseTimers() : m_previous(qtx::os::PreciseTimersBegin()) {}
    ~PreciseTimers() { qtx::os::PreciseTimersEnd(m_previous); }

private:
    long m_previous;
};

// Finds the board again after it was lost.
int EnsureConnected(qtx4720_board *board)
{
    // The search runs only when the engine is not connected, so a connected board costs nothing
    // here.
    if (board->engine->Connected() || board->engine->CheckConnection() == qtx::LinkChange::Found)
        return QTX4720_OK;
    return Fail(board->error, QTX4720_ERROR_NO_BOARD, "no board found");
}

// Readings that came during the last Advance: into the run, then to the caller's callback.
bool Deliver(qtx4720_board *board, qtx4720_reading_callback callback, void *user)
{
    // The result tells whether readings came, with or without a callback. Lines in pendingLines
    // wait until a call that has a reading too.
    if (board->pending.empty())
        return false;
    qtxcapi::RunData &run = *board->run;
    {
        // The lock covers the run's data only and is released before the callbacks. A callback may
        // therefore use functions that take the same mutex without blocking itself.
        std::lock_guard<std::mutex> lock(run.mutex);
        for (const qtx::Reading &reading : board->pending) {
            // Only results go into the list, while last and total follow readings of every kind,
            // so total can exceed the list's size.
            if (reading.IsResult())
                run.results.push_back(reading);
            run.last = reading;
            ++run.total;
        }
        run.csv += board->pendingLines;
        board->pendingLines.clear();
    }
    std::vector<qtx::Reading> readings;
    // The swap empties pending before the first callback runs, so each reading is handed out once.
    readings.swap(board->pending);
    if (callback) {
        for (const qtx::Reading &reading : readings) {
            qtx4720_reading out;
            qtxcapi::ToC(reading, out);
            // A non-zero answer asks for a stop but does not cut the batch short: the remaining
            // readings are still delivered, and qtx4720_wait acts on the flag in its next pass.
            if (callback(&out, user) != 0)
                board->stopAsked = true;
        }
    }
    return true;
}

// The run has ended: its end, the store's last word, the board ready for the next.
int FinishRun(qtx4720_board *board)
{
    board->active = false;
    board->running = false;
    qtxcapi::RunData &run = *board->run;
    if (board->store) {
        qtx::RunRecorder &recorder = *board->store;
        // Waits for the queued writes first, so that the failure state and run id read below
        // include the last of them.
        recorder.Writer().Flush();
        // The engine holds a plain pointer to the recorder, so it has to let go before
        // store.reset() destroys the object.
        board->engine->RemoveListener(&recorder);
        std::lock_guard<std::mutex> lock(run.mutex);
        // Id 0 marks a run that the store does not hold in full.
        run.storeId = recorder.Writer().Failed() ? 0 : recorder.CurrentRunId();
        if (std::optional<std::string> failure = recorder.Writer().TakeFailure())
            run.storeFailure = *failure;
    }
    board->store.reset();
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.end = EndText(board->runEnd);
    }
    // Both ways of losing the board give the same code with different texts. Any other end, a stop
    // or timeout included, counts as success and clears the error.
    if (board->runEnd == qtx::RunEnd::BoardLost)
        return Fail(board->error, QTX4720_ERROR_BOARD_LOST, "the board was lost during the run");
    if (board->runEnd == qtx::RunEnd::NoAgreement)
        return Fail(board->error, QTX4720_ERROR_BOARD_LOST, qtx::STATUS_NO_AGREEMENT);
    board->error.clear();
    return QTX4720_OK;
}

// After Start's checks passed: the store opened, the run started, its head and row written.
int BeginRun(qtx4720_board *board, const qtx::MeasureFormResult &form, const qtx::MeasurePage &page, int store,
             const char *storePath, unsigned int timeoutMs, qtx4720_run **out)
{
    qtx::Engine &engine = *board->engine;
    auto run = std::make_shared<qtxcapi::RunData>();
    // Made before the engine is started, so running out of memory leaves no run going without a
    // handle. The handle and the board share one RunData, which lives until both have let go of
    // it.
    auto handle = std::unique_ptr<qtx4720_run>(new (std::nothrow) qtx4720_run{run});
    if (!handle)
        return Fail(board->error, QTX4720_ERROR_MEMORY, "out of memory");
    board->store.reset();
    if (store) {
        const std::string path = storePath ? storePath : qtx::store::DefaultStorePath();
        board->store = std::make_unique<qtx::RunRecorder>(engine, Clock(), path, qtx::store::FrontEnd::Cli);
        // Opened before anything is sent; a store that cannot be used costs the run nothing.
        board->store->Writer().OpenEarly();
        // The failure is kept for the caller and the recorder dropped; the run then goes on as if
        // no store had been asked for.
        if (std::optional<std::string> failure = board->store->Writer().TakeFailure()) {
            run->storeFailure = *failure;
            board->store.reset();
        }
    }
    // Each run's results file holds the run's own result lines.
    engine.ClearResults();
    // Clears what an earlier run left behind. A stale stopAsked would end the new run at its first
    // wait, and a stale runEnd would be reported as its end.
    board->pendingLines.clear();
    board->pending.clear();
    board->runEnd.reset();
    board->stopAsked = false;
    engine.StoreSettings(form.settings);
    if (form.outcome == qtx::MeasureFormOutcome::Interrupt)
        engine.StartInterrupt(form.interrupt);
    else
        engine.StartNormal(form.normal);
    const qtx::ResultsFileData file =
        qtx::BuildResultsFileData(board->page, page, engine.Setup(), engine.Settings(), LocalNow());
    run->head = qtx::BuildResultsFileHead(file);
    if (board->store) {
        // Listening starts here, while Advance is first called in qtx4720_wait, so the run's row
        // is begun before any reading that Advance brings.
        engine.AddListener(board->store.get());
        board->store->BeginRun(file);
    }
    const int64_t now = Clock().NowMs();
    // Setting the resume time to now lets the first wait call Advance at once. A timeout of 0
    // means no deadline; 5000 at clock time 100000 gives 105000.
    board->resumeAtMs = now;
    board->deadlineMs = timeoutMs ? now + timeoutMs : INT64_MAX;
    board->run = run;
    board->active = true;
    board->running = true;
    board->error.clear();
    *out = handle.release();
    return QTX4720_OK;
}

// The last gate before a run: the form is checked against the loaded setup, the modes sent with it
// and whether a run is active. BeginRun is reached only when the form allows a start, so a refusal
// leaves the board's run state alone.
int StartChecked(qtx4720_board *board, const qtx::MeasurePage &page, int store, const char *storePath,
                 unsigned int timeoutMs, qtx4720_run **out)
{
    qtx::Engine &engine = *board->engine;
    const qtx::MeasureFormResult form =
        qtx::CheckMeasureForm(page, engine.Setup().loaded, board->active, board->page.channelYActive,
                              board->page.modeTextX, board->page.modeTextY, engine.Settings());
    if (!form.Starts()) {
        // A missing setup or a run still going is a matter of timing, so it gets the state code;
        // any other failure lies in the values passed in.
        const bool stateFailure = form.failure == qtx::STATUS_NO_SETUP || form.failure == qtx::STATUS_STILL_RUNNING;
        return Fail(board->error, stateFailure ? QTX4720_ERROR_STATE : QTX4720_ERROR_ARGUMENT,
                    qtxcapi::NameMeasureFailure(form, board->page.channelYActive));
    }
    // Works on a copy, since the caller's page is const; the copy with the limit texts applied is
    // what goes into the results file.
    qtx::MeasurePage shown = page;
    qtx::ApplyLimitTexts(form, shown);
    return BeginRun(board, form, shown, store, storePath, timeoutMs, out);
}

void SleepMs(int64_t ms)
{
    // The test is needed before the cast: -1 as a 32-bit unsigned number would be a sleep of
    // 4294967295 ms.
    if (ms > 0)
        hid::RealSleeper().SleepMs(static_cast<unsigned int>(ms));
}

} // namespace

namespace qtxcapi {

// Kinds other than result and detection come out as watch. Without channel Y both y fields are 0,
// which is also a possible reading, so a caller has to look at has_y to tell them apart.
void ToC(const qtx::Reading &reading, qtx4720_reading &out)
{
    out.kind = reading.kind == qtx::Reading::Kind::Result      ? QTX4720_READING_RESULT
               : reading.kind == qtx::Reading::Kind::Detection ? QTX4720_READING_DETECTION
                                                               : QTX4720_READING_WATCH;
    out.measure = reading.measure;
    out.elapsed_s = reading.elapsedS;
    out.time_ms = reading.utcMs;
    out.has_y = reading.hasY ? 1 : 0;
    out.hit = static_cast<int>(reading.hit);
    out.x_raw = reading.rawX;
    out.y_raw = reading.hasY ? reading.rawY : 0;
    out.x_pf = reading.pfX;
    out.y_pf = reading.hasY ? reading.pfY : 0.0;
}

} // namespace qtxcapi

// Acts only if the last setup asked for automatic capacitance. It then puts the determined values
// into the kept page, from which later runs take their checks and results-file data.
void qtx4720_board::OnCapacitanceStage()
{
    if (determined)
        qtx::ApplyDeterminedRows(engine->Setup(), page);
}

extern "C" {

const char *qtx4720_version_str(void)
{
    return QTX_VERSION;
}

int qtx4720_open(const char *library, const char *device, qtx4720_board **out)
{
    // There is no handle to carry an error until the call succeeds, so failures go into the
    // thread's own text.
    std::string &error = qtxcapi::ThreadError();
    if (!out)
        return Fail(error, QTX4720_ERROR_ARGUMENT, "board: a place for the handle is needed");
    *out = nullptr;
    // Owned here until release() at the end, so each failing return below frees the board and
    // whatever it has built so far.
    auto board = std::unique_ptr<qtx4720_board>(new (std::nothrow) qtx4720_board);
    if (!board)
        return Fail(error, QTX4720_ERROR_MEMORY, "out of memory");
    // Set before the library is loaded, so that it is in place whenever the library looks. The
    // environment belongs to the whole process and is not put back, so a later open with a null
    // device still finds it.
    if (device)
        qtx::os::SetEnvironment(ATUSBHID_DEVICE_VARIABLE, device);
    const std::string file = library ? library : "";
    // The loader ignores the name it is offered and uses the caller's file; an empty one stands
    // for the default, as the error texts below assume.
    board->library = qtx::OpenBoardLibrary([&file](const std::string &) { return qtx::LoadBoardLibrary(file); },
                                           qtx::AfterFailedLoad::Stop);
    const std::string name = file.empty() ? qtx::BOARD_LIBRARY_FILE : file;
    if (!board->library.Loaded())
        return Fail(error, QTX4720_ERROR_LIBRARY, "Could not load: " + name);
    if (!board->library.bound)
        return Fail(error, QTX4720_ERROR_LIBRARY, "Could not get USB HID library functions addresses from " + name);
    // The engine calls through the functions of board->library, which therefore has to stay loaded
    // as long as the engine is in use.
    board->engine = std::make_unique<qtx::Engine>(board->library.functions, Clock(), hid::RealSleeper());
    board->engine->AddListener(board.get());
    if (board->engine->CheckConnection() != qtx::LinkChange::Found)
        return Fail(error, QTX4720_ERROR_NO_BOARD,
                    std::string("no board found") + (device ? std::string(" at ") + device : std::string()));
    error.clear();
    *out = board.release();
    return QTX4720_OK;
}

void qtx4720_close(qtx4720_board *board)
{
    if (!board)
        return;
    if (board->engine) {
        // A run still active is stopped and finished first, so its store is flushed and its end
        // recorded. A run handle the caller still holds keeps its data, as it shares ownership.
        if (board->active) {
            board->engine->Stop();
            FinishRun(board);
        }
        board->engine->RemoveListener(board);
        board->engine->CloseDevice();
    }
    delete board;
}

// The struct is zeroed as a whole and only defaults other than plain zero, or worth spelling out,
// follow. Callers should start from this so that no field is left unset.
void qtx4720_setup_init(qtx4720_setup *setup)
{
    if (!setup)
        return;
    *setup = qtx4720_setup{};
    setup->x_mode = QTX4720_MODE_SE;
    setup->y_mode = QTX4720_MODE_OFF;
}

void qtx4720_measure_init(qtx4720_measure *measure)
{
    if (!measure)
        return;
    *measure = qtx4720_measure{};
    // The zeroed fields count as defaults too: timeout_ms 0 sets no deadline, and a null
    // store_path selects the default store.
    measure->count = 1;
    measure->average = 1;
    measure->store = 1;
}

void qtx4720_watch_init(qtx4720_watch *watch)
{
    if (!watch)
        return;
    *watch = qtx4720_watch{};
    watch->interrupt_time = qtx::INTERRUPT_TIME_DEFAULT_MS;
    watch->store = 1;
}

int qtx4720_send_setup(qtx4720_board *board, const qtx4720_setup *setup)
{
    if (!board)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "board: NULL");
    if (!setup)
        return Fail(board->error, QTX4720_ERROR_ARGUMENT, "setup: NULL");
    if (board->active)
        return Fail(board->error, QTX4720_ERROR_STATE, "a run is going on: stop it first");
    qtx::SetupFileData page;
    qtx::SetupFormResult form;
    std::string why;
    // The whole setup is checked before the board is touched, so a bad value changes neither the
    // board nor the page kept from the last setup.
    if (!qtxcapi::CheckSetup(*setup, page, form, why))
        return Fail(board->error, QTX4720_ERROR_ARGUMENT, why);
    if (const int code = EnsureConnected(board))
        return code;
    qtx::Engine &engine = *board->engine;
    // The page, the flag and the cleared end must be in place before Confirm, because
    // OnCapacitanceStage uses the first two while the setup runs and the end is read after it.
    board->page = page;
    board->determined = form.request.autoCapacitance;
    board->setupEnd.reset();
    if (!engine.Confirm(form.request))
        return Fail(board->error, QTX4720_ERROR_STATE, "a setup is still going on");
    PreciseTimers precise;
    while (engine.SetupBusy()) {
        // Advance returns when it next wants to be called. With due 1030 at time 1000 the thread
        // sleeps 30 ms; a due time already reached gives one tick's pause. The loop blocks until
        // the setup ends and does not look at stopAsked.
        const int64_t due = engine.Advance(Clock().NowMs());
        if (!engine.SetupBusy())
            break;
        const int64_t now = Clock().NowMs();
        SleepMs(due <= now ? qtx::Engine::TICK_MS : due - now);
    }
    const qtx::SetupEnd end = board->setupEnd.value_or(qtx::SetupEnd::CapacitanceReadFailed);
    if (end != qtx::SetupEnd::Loaded)
        return Fail(board->error, QTX4720_ERROR_BOARD_LOST, qtx::SetupEndText(end, form.request));
    board->error.clear();
    return QTX4720_OK;
}

int qtx4720_start_measure(qtx4720_board *board, const qtx4720_measure *measure, qtx4720_run **run)
{
    if (!board)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "board: NULL");
    if (!measure || !run)
        return Fail(board->error, QTX4720_ERROR_ARGUMENT, measure ? "run: a place for the handle is needed"
                                                                  : "measure: NULL");
    *run = nullptr;
    // The caller's handle is null by now and is filled only on success, so a refused start leaves
    // nothing to free.
    return StartChecked(board, qtxcapi::MeasurePageOf(*measure), measure->store, measure->store_path,
                        measure->timeout_ms, run);
}

int qtx4720_start_watch(qtx4720_board *board, const qtx4720_watch *watch, qtx4720_run **run)
{
    if (!board)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "board: NULL");
    if (!watch || !run)
        return Fail(board->error, QTX4720_ERROR_ARGUMENT, watch ? "run: a place for the handle is needed"
                                                                : "watch: NULL");
    *run = nullptr;
    // Start's own order: no setup or a run going on is told before any limit.
    if (!board->engine->Setup().loaded)
        return Fail(board->error, QTX4720_ERROR_STATE, qtx::STATUS_NO_SETUP);
    if (board->active)
        return Fail(board->error, QTX4720_ERROR_STATE, qtx::STATUS_STILL_RUNNING);
    qtx::MeasurePage page;
    std::string why;
    if (!qtxcapi::WatchPageOf(*watch, board->page.channelYActive, page, why))
        return Fail(board->error, QTX4720_ERROR_ARGUMENT, why);
    return StartChecked(board, page, watch->store, watch->store_path, watch->timeout_ms, run);
}

// Drives the run on the calling thread; it makes no progress between calls. A negative timeout
// stays until the end, 0 does at most one due step, and a positive one returns at the first
// delivery or when the time is up. The result 1 means the run is still going; with no active run
// it is QTX4720_OK at once.
int qtx4720_wait(qtx4720_board *board, int timeoutMs, qtx4720_reading_callback callback, void *user)
{
    if (!board)
        return Fail(qtxcapi::ThreadError(), QTX4720_ERROR_ARGUMENT, "board: NULL");
    if (!board->active)
        return QTX4720_OK;
    qtx::Engine &engine = *board->engine;
    PreciseTimers precise;
    const int64_t started = Clock().NowMs();
    const int64_t returnAt = timeoutMs < 0 ? INT64_MAX : started + timeoutMs;
    while (engine.Measuring()) {
        int64_t now = Clock().NowMs();
        // The stop is requested once; StopRequested keeps later passes from repeating it. The loop
        // then goes on until the engine itself reports that it no longer measures.
        if ((board->stopAsked || now >= board->deadlineMs) && !engine.StopRequested()) {
            engine.RequestStop();
            continue;
        }
        // The resume time is kept in the board, so many short waits keep the same pace towards it
        // as one long wait.
        if (now < board->resumeAtMs) {
            if (now >= returnAt)
                return 1;
            // Sleeps to the nearest of four times: at 1000 with a resume time of 1200 and no
            // earlier limit, it sleeps 50 ms and then looks at the stop flag again.
            SleepMs(std::min({board->resumeAtMs, returnAt, now + WAIT_PIECE_MS, board->deadlineMs}) - now);
            continue;
        }
        const int64_t due = engine.Advance(now);
        const bool delivered = Deliver(board, callback, user);
        if (!engine.Measuring())
            break;
        // Read again, as the exchange and the callbacks take time. At 1000, a due time of 990
        // resumes at 1000 inside a cycle and one tick later between cycles; a due time of 1500
        // resumes at 1500 in both cases.
        now = Clock().NowMs();
        // As the window's ticks: the next exchange of a cycle at once, the next cycle after the
        // pause between ticks, a wait until its due time.
        if (engine.CycleInProgress() && due <= now)
            board->resumeAtMs = now;
        else
            board->resumeAtMs = due <= now ? now + qtx::Engine::TICK_MS : due;
        if ((delivered && timeoutMs >= 0) || now >= returnAt)
            return 1;
    }
    // Hands over readings left when the run ended outside the Advance step; after the break above
    // nothing is pending and this does nothing. It has to come before FinishRun, so the run's data
    // is complete when its end is set.
    Deliver(board, callback, user);
    return FinishRun(board);
}

// The handle is set as soon as the start succeeds, so the caller has the readings even if the wait
// then reports a lost board. With -1 the wait does not return 1, so the code is the run's final
// outcome.
int qtx4720_run_measure(qtx4720_board *board, const qtx4720_measure *measure, qtx4720_reading_callback callback,
                        void *user, qtx4720_run **run)
{
    const int code = qtx4720_start_measure(board, measure, run);
    return code == QTX4720_OK ? qtx4720_wait(board, -1, callback, user) : code;
}

int qtx4720_run_watch(qtx4720_board *board, const qtx4720_watch *watch, qtx4720_reading_callback callback,
                      void *user, qtx4720_run **run)
{
    const int code = qtx4720_start_watch(board, watch, run);
    return code == QTX4720_OK ? qtx4720_wait(board, -1, callback, user) : code;
}

void qtx4720_stop(qtx4720_board *board)
{
    // Only a flag is set; the thread in qtx4720_wait does the stopping. Without a running
    // measurement the call has no effect, and so cannot stop a later run.
    if (board && board->running)
        board->stopAsked = true;
}

} // extern "C"
