/*
 * Drives the board over the HID link as a state machine that moves only when it is called. Advance
 * takes the steps that are due and returns the time of the next one. A setup goes from Confirm
 * through a capacitance and a calibration stage; a run goes from StartNormal or StartInterrupt
 * through repeated exchanges. Each keeps its own due time, and a busy setup holds the run back.
 * Results and ends reach the listeners through Emit, and a lost board must be found again by
 * CheckConnection.
 */
#include "Engine.h"

#include <algorithm>

#include "Capacitance.h"
#include "MeasureReports.h"
#include "SetupReports.h"

namespace qtx {

std::string SetupEndText(SetupEnd end, const SetupRequest &request)
{
    switch (end) {
    case SetupEnd::Loaded:
        return std::string();
    case SetupEnd::CapacitanceReadFailed:
        return "Failure during USB read operation (Adjust Capacitance)";
    case SetupEnd::CapacitanceWriteFailed:
        return "Failure during USB write operation (Adjust Capacitance)";
    case SetupEnd::CalibrationViolation:
        // This text comes ready-made with the request; the engine does not check the constants
        // itself.
        return request.calibrationViolation;
    case SetupEnd::CalibrationReadFailed:
        return "Failure during USB read operation (Calibration)";
    case SetupEnd::CalibrationWriteFailed:
        return "Failure during USB write operation (Calibration)";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new end is not handled above.
    return std::string();
}

Engine::Engine(const hid::HidFunctions &functions, EngineClock &clock, hid::Sleeper &sleeper)
    : m_clock(clock), m_sleeper(sleeper)
{
    m_link.hid = functions;
}

void Engine::AddListener(EngineListener *listener)
{
    // Null and repeated registrations are ignored, so a listener gets an event once.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void Engine::RemoveListener(EngineListener *listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

template <typename Event> void Engine::Emit(Event event)
{
    // A listener may remove itself (a closing plot window); work on a copy.
    const std::vector<EngineListener *> listeners = m_listeners;
    for (EngineListener *listener : listeners) {
        // Checked against the live list: a listener removed by an earlier one during this event is
        // no longer called. One added during the event first hears the next.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            event(*listener);
    }
}

// ---- Link

LinkChange Engine::CheckConnection()
{
    // No search is made while the link counts as connected, so a lost board is noticed through a
    // failed transfer or MarkLost, not here.
    if (m_link.connected)
        return LinkChange::Unchanged;
    if (hid::IsTrue(m_link.hid.findHidDevice(VENDOR_ID, PRODUCT_ID))) {
        // Read anew for each board found, before the link counts as connected.
        m_link.lengths = ReportLengths{m_link.hid.getInputReportLength(), m_link.hid.getOutputReportLength(),
                                  m_link.hid.getFeatureReportLength()};
        m_link.connected = true;
        m_link.absentShown = false;
        // A board found anew starts from the connect defaults: a setup must be confirmed again.
        // Channel Y's mode stays: its choice shows nothing until the user picks one.
        ApplySetupDefaults();
        return LinkChange::Found;
    }
    m_link.hid.closeDevice();
    // Whatever was confirmed on the earlier board no longer counts once a search fails.
    m_setup.state.loaded = false;
    // Absence is reported once. Further failed searches give Unchanged until a board has been
    // found or MarkLost has cleared the flag.
    if (m_link.absentShown)
        return LinkChange::Unchanged;
    m_link.absentShown = true;
    return LinkChange::Absent;
}

void Engine::CloseDevice()
{
    if (m_link.connected)
        m_link.hid.closeDevice();
}

bool Engine::WatchDevices(void *window) { return hid::IsTrue(m_link.hid.hidRegisterDeviceNotification(window)); }

void Engine::UnwatchDevices(void *window) { m_link.hid.hidUnregisterDeviceNotification(window); }

bool Engine::IsBoardNotification(unsigned long value) { return hid::IsTrue(m_link.hid.isMyDeviceNotification(value)); }

void Engine::MarkLost()
{
    // The loaded flag goes with the next search, which finds the board anew or shows it gone.
    m_link.connected = false;
    // Cleared so that the next failed search reports Absent again.
    m_link.absentShown = false;
    Emit([](EngineListener &l) { l.OnBoardLost(); });
}

// ---- Setup

void Engine::ApplySetupDefaults()
{
    m_setup.state.channelXActive = true;
    m_setup.state.channelYActive = false;
    m_setup.state.channelXMode = MODE_SINGLE_ENDED;
    m_setup.state.autoCalibration = false;
    m_setup.state.calibConstX = CALIB_CONST_DEFAULT;
    m_setup.state.calibConstY = CALIB_CONST_DEFAULT;
    m_setup.state.autoCapacitance = false;
    m_setup.state.registerCpx = 0;
    m_setup.state.registerCpy = 0;
    m_setup.state.loaded = false;
}

void Engine::ClearSetup()
{
    ApplySetupDefaults();
    // The one mode that ApplySetupDefaults leaves alone, so a full clear must reset it here.
    m_setup.state.channelYMode = MODE_SINGLE_ENDED;
}

void SetupTransfer::Build(uint16_t command)
{
    // The report is filled entirely from `state`, so registers, constants and mode bits must be
    // stored there before this call.
    state.setupCommand = command;
    BuildSetupReport(out, command, state.calibConstX, state.calibConstY, state.registerCpx, state.registerCpy,
                     state.channelModeBits);
}

void CollectedResults::StartRun()
{
    // The CSV text and the unsaved flag are kept: lines of several runs add up until Clear.
    runReadings.clear();
    watchReadings = 0;
}

void CollectedResults::Add(const Reading &reading, const std::string &csvLine)
{
    // Watch readings come with an empty line and so do not mark the results as unsaved.
    if (!csvLine.empty()) {
        csv += csvLine;
        unsaved = true;
    }
    // Bounds a long watch: the reading that would exceed MAX_WATCH_READINGS pushes out the oldest
    // one, and the counter returns to the maximum. In a watch the front is itself a watch reading,
    // since a detection ends the run.
    if (reading.kind == Reading::Kind::Watch && ++watchReadings > MAX_WATCH_READINGS) {
        runReadings.pop_front();
        --watchReadings;
    }
    runReadings.push_back(reading);
}

void CollectedResults::Clear()
{
    csv.clear();
    runReadings.clear();
    watchReadings = 0;
    unsaved = false;
}

bool Engine::SendSetup(uint16_t command)
{
    m_setup.Build(command);
    // Success means only that the report was written; no answer is read for these commands.
    return hid::IsTrue(m_link.hid.writeData(m_setup.out));
}

void Engine::BeginAnsweredSetup(SetupTransfer::Stage stage, uint16_t command, unsigned int delayBeforeWrite,
                                unsigned int delayBeforeRead, int64_t now)
{
    // Only prepares the exchange. SetupStep carries it on once `due` is reached, and the answer is
    // then read from m_setup.in.
    m_setup.Build(command);
    m_setup.transfer = hid::Transaction(m_setup.out, m_setup.in, delayBeforeWrite, delayBeforeRead);
    m_setup.stage = stage;
    m_setup.due = now + m_setup.transfer.FirstWaitMs();
}

bool Engine::Confirm(const SetupRequest &request)
{
    // False means only that another setup is running. True means accepted, not successful: the
    // outcome comes through OnSetupEnded, possibly before this call returns.
    if (SetupBusy())
        return false;
    // Kept as a copy because the calibration stage needs it after Confirm may have returned.
    m_setup.request = request;
    m_setup.state.channelXActive = true;
    m_setup.state.channelYActive = request.channelY;
    m_setup.state.channelXMode = request.modeX;
    m_setup.state.channelYMode = request.modeY;
    const int64_t now = m_clock.NowMs();

    if (request.autoCapacitance) {
        m_setup.state.autoCapacitance = true;
        m_setup.state.channelModeBits = ChannelModeBits(request.modeX == MODE_SINGLE_ENDED, request.channelY,
                                                  request.modeY == MODE_SINGLE_ENDED);
        BeginAnsweredSetup(SetupTransfer::Stage::Capacitance, AutoCapacitanceCommand(request.channelY),
                           AUTO_CAPACITANCE_DELAY_WRITE_MS, AUTO_CAPACITANCE_DELAY_READ_MS, now);
        // Takes the first steps at once if their waits are short; longer waits are left to the
        // caller's later Advance calls.
        Advance(now);
        return true;
    }

    m_setup.state.autoCapacitance = false;
    m_setup.state.registerCpx = request.registerCpx;
    m_setup.state.registerCpy = request.registerCpy;
    // Held busy while the stage runs, so that a listener cannot start a second setup.
    m_setup.stage = SetupTransfer::Stage::Capacitance;
    // Given registers are only written, with no answer to wait for, so this stage ends within the
    // call.
    if (!SendSetup(SetCapacitanceCommand(request.channelY))) {
        EndSetup(SetupEnd::CapacitanceWriteFailed);
        return true;
    }
    // The stage is still set here, so a Confirm from a listener is refused.
    Emit([](EngineListener &l) { l.OnCapacitanceStage(); });
    BeginCalibration(now);
    Advance(now);
    return true;
}

void Engine::BeginCalibration(int64_t now)
{
    const SetupRequest &request = m_setup.request;
    if (request.autoCalibration) {
        // The board finds the constants itself, so the request's constants and its violation text
        // are not looked at on this path.
        m_setup.state.autoCalibration = true;
        BeginAnsweredSetup(SetupTransfer::Stage::Calibration, AutoCalibrationCommand(request.channelY),
                           AUTO_CALIBRATION_DELAY_WRITE_MS, AUTO_CALIBRATION_DELAY_READ_MS, now);
        return;
    }
    m_setup.state.autoCalibration = false;
    // A constant missing from the request leaves the stored one unchanged.
    if (request.calibConstX)
        m_setup.state.calibConstX = *request.calibConstX;
    if (request.calibConstY)
        m_setup.state.calibConstY = *request.calibConstY;
    // Tested only now, after the capacitance stage: a violation stops the calibration but does not
    // undo the capacitances already set. A constant that was given has been stored by then as
    // well.
    if (!request.calibrationViolation.empty()) {
        EndSetup(SetupEnd::CalibrationViolation);
        return;
    }
    if (!SendSetup(SetCalibrationCommand(request.channelY))) {
        EndSetup(SetupEnd::CalibrationWriteFailed);
        return;
    }
    EndSetup(SetupEnd::Loaded);
}

void Engine::SetupStep(int64_t now)
{
    unsigned int waitMs = 0;
    const hid::Transaction::State state = m_setup.transfer.Step(m_link.hid, waitMs);
    if (state == hid::Transaction::State::Pending) {
        // The transaction is not finished; it goes on from where it stands at the next due time.
        m_setup.due = ShortPause(now, waitMs);
        return;
    }
    const bool ok = state == hid::Transaction::State::Succeeded;
    if (m_setup.stage == SetupTransfer::Stage::Capacitance) {
        if (!ok) {
            EndSetup(SetupEnd::CapacitanceReadFailed);
            return;
        }
        // The registers found by the board go into `state` before the listeners are told and
        // before calibration starts, because the calibration report carries them too. Channel Y's
        // word is taken only if that channel was requested.
        m_setup.state.registerCpx = ReadWord(m_setup.in, 0);
        if (m_setup.request.channelY)
            m_setup.state.registerCpy = ReadWord(m_setup.in, 2);
        Emit([](EngineListener &l) { l.OnCapacitanceStage(); });
        BeginCalibration(now);
        return;
    }
    if (!ok) {
        EndSetup(SetupEnd::CalibrationReadFailed);
        return;
    }
    // As with the registers, the board's answer replaces the stored constants, channel Y's only
    // when it was requested.
    m_setup.state.calibConstX = ReadWord(m_setup.in, 0);
    if (m_setup.request.channelY)
        m_setup.state.calibConstY = ReadWord(m_setup.in, 2);
    EndSetup(SetupEnd::Loaded);
}

void Engine::EndSetup(SetupEnd end)
{
    // The stage, due time and loaded flag are settled before Emit, so listeners see the setup as
    // finished.
    m_setup.stage = SetupTransfer::Stage::None;
    m_setup.due = NOTHING_DUE;
    if (end == SetupEnd::Loaded)
        m_setup.state.loaded = true;
    Emit([end](EngineListener &l) { l.OnSetupEnded(end); });
    // The board counts as lost only once the user has seen why.
    if (end != SetupEnd::Loaded && end != SetupEnd::CalibrationViolation)
        MarkLost();
}

// ---- Runs

void Engine::StartNormal(const NormalRun &run)
{
    m_run.command = qtx::MeasureCommand(false, run.channelY);
    // Taken from the command actually sent, so the reading of answers follows what the board was
    // asked to do.
    m_run.twoChannels = HasChannelY(m_run.command);
    // Built once for the whole run; BeginExchange then changes only the measure number in it.
    BuildNormalReport(m_run.out, m_run.command, MeasureConfigWord(run.average, run.number),
                      MeasureTimingWord(run.interval, run.startupS));
    m_run.normal = NormalSeries{};
    m_run.normal.target = run.number;
    m_run.normal.average = run.average;
    m_run.normal.interval = run.interval;
    m_run.count = 0;
    m_run.measuring = true;
    m_run.stopRequested = false;
    m_run.interruptMode = false;
    const int64_t now = m_clock.NowMs();
    m_run.startMs = now;
    // Emptied before OnRunStarted, so listeners do not find readings of the previous run.
    m_results.StartRun();
    m_run.phase = RunSequencer::Phase::Startup;
    // The start-up time is in seconds: 2 puts the first cycle 2000 ms after the start.
    m_run.due = now + static_cast<int64_t>(run.startupS) * 1000;
    Emit([](EngineListener &l) { l.OnRunStarted(); });
}

void Engine::StartInterrupt(const InterruptRun &run)
{
    m_run.command = qtx::MeasureCommand(true, run.channelY);
    m_run.twoChannels = HasChannelY(m_run.command);
    m_run.watch = InterruptWatch{};
    m_run.watch.limits = run;
    // The report carries only the limits of channel X. Those of channel Y stay in watch.limits and
    // are applied when the answer is evaluated.
    BuildInterruptReport(m_run.out, m_run.command, run.interruptTime, static_cast<int32_t>(run.rawLowX),
                         static_cast<int32_t>(run.rawHighX));
    m_run.measuring = true;
    m_run.stopRequested = false;
    m_run.interruptMode = true;
    m_run.count = 0;
    const int64_t now = m_clock.NowMs();
    m_run.startMs = now;
    m_results.StartRun();
    m_run.phase = RunSequencer::Phase::CycleStart;
    // A watch has no start-up wait; its first exchange is due at once.
    m_run.due = now;
    Emit([](EngineListener &l) { l.OnRunStarted(); });
}

void Engine::RequestStop()
{
    // With a cycle under way the stop is only noted. The evaluation of that cycle acts on it, so a
    // result already being read is not thrown away.
    if (CycleInProgress() && m_run.HasCycle())
        m_run.stopRequested = true;
    else
        Stop();
}

void Engine::Stop()
{
    // Ends the run without waiting for the cycle. Only a run that is measuring reports OnRunEnded;
    // otherwise the state is reset silently.
    if (m_run.measuring)
        EndRun(RunEnd::Stopped);
    else
        ResetRun();
}

void Engine::ResetRun()
{
    // The count, start time and command stay as they were, since listeners may still want them
    // when told of the end.
    m_run.measuring = false;
    m_run.stopRequested = false;
    m_run.interruptMode = false;
    m_run.phase = RunSequencer::Phase::Idle;
    m_run.due = NOTHING_DUE;
    m_run.normal.cycle.reset();
    m_run.watch.read.reset();
}

void Engine::EndRun(RunEnd end)
{
    // Reset comes first so that listeners see an idle engine. For a lost board the link is marked
    // down before OnRunEnded too, while OnBoardLost follows only after it.
    ResetRun();
    if (end == RunEnd::BoardLost)
        m_link.connected = false;
    Emit([end](EngineListener &l) { l.OnRunEnded(end); });
    if (end == RunEnd::BoardLost)
        MarkLost();
}

void Engine::BeginExchange(int64_t now)
{
    if (m_run.interruptMode) {
        // A fresh reader for each cycle, working on two buffers here and three in a normal run. It
        // names the buffer for each transfer.
        m_run.watch.read.emplace(m_run.twoChannels, m_run.in[0], m_run.in[1]);
        m_run.phase = RunSequencer::Phase::Exchange;
        StartTransfer(m_run.watch.read->NextBuffer(), now);
        return;
    }
    // The count is raised only after a cycle has been evaluated, so the first cycle carries 0 and
    // the second 1.
    WriteMeasureNumber(m_run.out, m_run.count);
    m_run.normal.cycle.emplace(m_run.twoChannels, m_run.in[0], m_run.in[1], m_run.in[2]);
    m_run.phase = RunSequencer::Phase::Exchange;
    StartTransfer(m_run.normal.cycle->NextBuffer(), now);
}

void Engine::StartTransfer(uint8_t *in, int64_t now)
{
    m_run.transfer = hid::Transaction(m_run.out, in, MEASURE_DELAY_WRITE_MS, MEASURE_DELAY_READ_MS);
    // Nothing is exchanged here; RunStep takes the first step once this wait is over.
    m_run.due = now + m_run.transfer.FirstWaitMs();
}

void Engine::RunStep(int64_t now)
{
    switch (m_run.phase) {
    case RunSequencer::Phase::Idle:
        m_run.due = NOTHING_DUE;
        return;
    case RunSequencer::Phase::Startup:
        m_run.phase = RunSequencer::Phase::CycleStart;
        m_run.due = now;
        return;
    case RunSequencer::Phase::CycleStart:
        // The interval is waited before every exchange of a normal run, the first included, on top
        // of the start-up time. An interval of 3 waits 3 times MEASURE_INTERVAL_UNIT_MS; 0 goes
        // straight to the exchange.
        if (!m_run.interruptMode && m_run.normal.interval != 0) {
            m_run.phase = RunSequencer::Phase::IntervalWait;
            m_run.due = now + static_cast<int64_t>(m_run.normal.interval) * MEASURE_INTERVAL_UNIT_MS;
            return;
        }
        BeginExchange(now);
        return;
    case RunSequencer::Phase::IntervalWait:
        BeginExchange(now);
        return;
    case RunSequencer::Phase::InterruptWait:
        // The next cycle starts on the next call, after the caller's own pause.
        m_run.phase = RunSequencer::Phase::CycleStart;
        m_run.due = now;
        m_run.yield = true;
        return;
    case RunSequencer::Phase::Exchange: {
        unsigned int waitMs = 0;
        const hid::Transaction::State state = m_run.transfer.Step(m_link.hid, waitMs);
        if (state == hid::Transaction::State::Pending) {
            // The phase stays Exchange, so the next step continues the same transaction.
            m_run.due = ShortPause(now, waitMs);
            return;
        }
        TransferDone(state == hid::Transaction::State::Succeeded, now);
        return;
    }
    }
}

void Engine::TransferDone(bool ok, int64_t now)
{
    if (m_run.interruptMode) {
        // Failures are passed on as well: the reader decides whether another transfer is needed
        // and what the failure means for the result. Until it is done, the same report is sent
        // again with the next buffer.
        m_run.watch.read->OnTransfer(ok);
        if (!m_run.watch.read->Done()) {
            StartTransfer(m_run.watch.read->NextBuffer(), now);
            return;
        }
        EvaluateInterrupt(now);
        return;
    }
    m_run.normal.cycle->OnTransfer(ok);
    if (!m_run.normal.cycle->Done()) {
        StartTransfer(m_run.normal.cycle->NextBuffer(), now);
        return;
    }
    EvaluateNormal(now);
}

Reading Engine::MakeReading(int64_t now, uint16_t rawX, uint16_t rawY) const
{
    Reading reading;
    // Measured from the start of the run, start-up time included: 1500 ms after it gives 1.5.
    reading.elapsedS = static_cast<double>(now - m_run.startMs) / 1000.0;
    reading.utcMs = m_clock.UtcMs();
    reading.hasY = m_run.twoChannels;
    reading.rawX = rawX;
    // The conversion depends on the mode held in the setup state at this moment, so changing that
    // mode during a run would change how later raw values are converted.
    reading.pfX = RawToCapacitance(rawX, RAW_ZERO, m_setup.state.channelXMode == MODE_DIFFERENTIAL);
    // Channel Y counts only in a run that measures it.
    if (m_run.twoChannels) {
        reading.rawY = rawY;
        reading.pfY = RawToCapacitance(rawY, RAW_ZERO, m_setup.state.channelYMode == MODE_DIFFERENTIAL);
    }
    return reading;
}

void Engine::AddReading(Reading reading, const std::string &logText, const std::string &csvLine)
{
    // Stored first, so listeners receive the kept reading and already find it among the results.
    m_results.Add(reading, csvLine);
    Emit([&](EngineListener &l) { l.OnReading(m_results.runReadings.back(), logText, csvLine); });
}

void Engine::EvaluateNormal(int64_t now)
{
    const NormalCycleResult cycle = m_run.normal.cycle->Result();
    // The result was copied out above; the reader goes before any of the ways out below.
    m_run.normal.cycle.reset();
    // Only a failed first transfer counts as a lost board. Answers that do not agree end the run
    // too, but the link stays up.
    if (cycle.outcome == CycleOutcome::FirstTransferFailed) {
        EndRun(RunEnd::BoardLost);
        return;
    }
    if (cycle.outcome == CycleOutcome::NoAgreement) {
        EndRun(RunEnd::NoAgreement);
        return;
    }

    // Counts cycles, not averages. If the target is reached in the middle of a group, the run ends
    // and that group gives no reading.
    ++m_run.count;
    NormalSeries &series = m_run.normal;
    const AverageResult group = AddToAverage(series.averageIndex, series.sumX, series.sumY, cycle.x1, cycle.y1,
                                             m_run.twoChannels, series.average);
    if (group.complete) {
        Reading reading = MakeReading(now, group.averageX, group.averageY);
        reading.kind = Reading::Kind::Result;
        reading.measure = m_run.count;
        const ChannelResult x{reading.rawX, reading.pfX};
        const ChannelResult y{reading.rawY, reading.pfY};
        AddReading(reading, NormalResultLog(m_run.twoChannels, m_run.count, x, y),
                   NormalResultCsv(m_run.twoChannels, m_run.count, x, y));
        if (!m_run.measuring)
            return; // a listener stopped the run
    }
    // Tested before the stop request, so a stop asked for during the last cycle still ends the run
    // as Complete.
    if (m_run.count >= series.target) {
        EndRun(RunEnd::Complete);
        return;
    }
    if (m_run.stopRequested) {
        EndRun(RunEnd::Stopped);
        return;
    }
    // One cycle per call: the next starts after the caller's own pause.
    m_run.phase = RunSequencer::Phase::CycleStart;
    m_run.due = now;
    m_run.yield = true;
}

void Engine::EvaluateInterrupt(int64_t now)
{
    const InterruptReadResult read = m_run.watch.read->Result();
    m_run.watch.read.reset();
    if (!read.firstTransferOk) {
        EndRun(RunEnd::BoardLost);
        return;
    }
    Reading reading = MakeReading(now, read.x1, read.y1);
    const InterruptRun &limits = m_run.watch.limits;
    // The qtx:: is needed: inside this member its own name hides the free function.
    const InterruptHit hit = qtx::EvaluateInterrupt(m_run.twoChannels, read.x1, read.y1, limits.rawLowX,
                                                    limits.rawHighX, limits.rawLowY, limits.rawHighY);
    if (hit == InterruptHit::None) {
        reading.kind = Reading::Kind::Watch;
        AddReading(reading, std::string(), std::string());
        // A listener may have stopped the run; going on would give an idle run a new phase and due
        // time.
        if (!m_run.measuring)
            return;
        if (m_run.stopRequested) {
            EndRun(RunEnd::Stopped);
            return;
        }
        m_run.phase = RunSequencer::Phase::InterruptWait;
        const int64_t time = limits.interruptTime;
        // The interrupt time less a fixed offset, never below 0, so the next cycle cannot become
        // due in the past.
        const int64_t wait = time > INTERRUPT_WAIT_OFFSET_MS ? time - INTERRUPT_WAIT_OFFSET_MS : 0;
        m_run.due = now + wait;
        return;
    }
    // A detection is logged and ends the watch, whether or not a stop was requested meanwhile.
    reading.kind = Reading::Kind::Detection;
    reading.hit = hit;
    const ChannelResult x{reading.rawX, reading.pfX};
    const ChannelResult y{reading.rawY, reading.pfY};
    AddReading(reading, InterruptResultLog(hit, x, y), InterruptResultCsv(hit, x, y));
    EndRun(RunEnd::Detection);
}

// ---- Results

void Engine::ClearResults()
{
    // Cleared before the event, so listeners that redraw find nothing left.
    m_results.Clear();
    Emit([](EngineListener &l) { l.OnResultsCleared(); });
}

// ---- Time

int64_t Engine::ShortPause(int64_t now, unsigned int waitMs)
{
    if (waitMs > SHORT_WAIT_MS)
        return now + waitMs;
    // The pause before a measurement read is slept as it stands: a due time on a clock that
    // counts whole milliseconds would stretch it by up to one.
    m_sleeper.SleepMs(waitMs);
    // The next due time must not lie before the end of the pause, even if the clock lags. With now
    // 1000 and a pause of 5, a clock at 1004 gives 1005 and one at 1007 gives 1007.
    return std::max(now + waitMs, m_clock.NowMs());
}

int64_t Engine::NextDue() const
{
    // A setup holds the run back, as a Confirm once ran whole between two polling cycles.
    return SetupBusy() ? m_setup.due : m_run.due;
}

void Engine::Step(int64_t now)
{
    if (SetupBusy())
        SetupStep(now);
    else
        RunStep(now);
}

int64_t Engine::Advance(int64_t now)
{
    int64_t began = -1; // when the first step was taken
    m_run.yield = false;
    while (!m_run.yield) {
        // Asked again on every pass, because a step or a listener may have started or ended a
        // setup or a run.
        const int64_t due = NextDue();
        if (due == NOTHING_DUE)
            break;
        if (due > now) {
            // Longer waits are handed back to the caller; only short ones are slept here.
            if (due - now > SHORT_WAIT_MS)
                break;
            m_sleeper.SleepMs(static_cast<unsigned int>(due - now));
            // Raised to at least `due`, or a clock still short of it would cause another sleep.
            now = std::max(m_clock.NowMs(), due);
            continue;
        }
        // The budget runs from the first step, not from a sleep before it, so at least one due
        // step is taken. When it is used up, the returned time may already have passed and the
        // caller should call again.
        if (began < 0)
            began = now;
        else if (now - began >= STEP_BUDGET_MS)
            break;
        Step(now);
        // Time never runs backwards within a call, even if the clock does.
        now = std::max(now, m_clock.NowMs());
    }
    return NextDue();
}

} // namespace qtx
