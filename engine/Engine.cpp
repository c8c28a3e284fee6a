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
        return request.calibrationViolation;
    case SetupEnd::CalibrationReadFailed:
        return "Failure during USB read operation (Calibration)";
    case SetupEnd::CalibrationWriteFailed:
        return "Failure during USB write operation (Calibration)";
    }
    return std::string();
}

Engine::Engine(const hid::HidFunctions &functions, EngineClock &clock, hid::Sleeper &sleeper)
    : m_hid(functions), m_clock(clock), m_sleeper(sleeper)
{
}

void Engine::AddListener(EngineListener *listener)
{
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
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            event(*listener);
    }
}

// ---- Link

LinkChange Engine::CheckConnection()
{
    if (m_connected)
        return LinkChange::Unchanged;
    if (hid::IsTrue(m_hid.findHidDevice(VENDOR_ID, PRODUCT_ID))) {
        m_lengths = ReportLengths{m_hid.getInputReportLength(), m_hid.getOutputReportLength(),
                                  m_hid.getFeatureReportLength()};
        m_connected = true;
        m_absentShown = false;
        // A board found anew starts from the connect defaults: a setup must be confirmed again.
        // Channel Y's mode stays: its choice shows nothing until the user picks one.
        ApplySetupDefaults();
        return LinkChange::Found;
    }
    m_hid.closeDevice();
    m_setup.loaded = false;
    if (m_absentShown)
        return LinkChange::Unchanged;
    m_absentShown = true;
    return LinkChange::Absent;
}

void Engine::CloseDevice()
{
    if (m_connected)
        m_hid.closeDevice();
}

void Engine::MarkLost()
{
    // The loaded flag goes with the next search, which finds the board anew or shows it gone.
    m_connected = false;
    m_absentShown = false;
    Emit([](EngineListener &l) { l.OnBoardLost(); });
}

// ---- Setup

void Engine::ApplySetupDefaults()
{
    m_setup.channelXActive = true;
    m_setup.channelYActive = false;
    m_setup.channelXMode = MODE_SINGLE_ENDED;
    m_setup.autoCalibration = false;
    m_setup.calibConstX = CALIB_CONST_DEFAULT;
    m_setup.calibConstY = CALIB_CONST_DEFAULT;
    m_setup.autoCapacitance = false;
    m_setup.registerCpx = 0;
    m_setup.registerCpy = 0;
    m_setup.loaded = false;
}

void Engine::ClearSetup()
{
    ApplySetupDefaults();
    m_setup.channelYMode = MODE_SINGLE_ENDED;
}

void Engine::BuildSetup(uint16_t command)
{
    m_setup.setupCommand = command;
    BuildSetupReport(m_setupOut, command, m_setup.calibConstX, m_setup.calibConstY, m_setup.registerCpx,
                     m_setup.registerCpy, m_setup.channelModeBits);
}

bool Engine::SendSetup(uint16_t command)
{
    BuildSetup(command);
    return hid::IsTrue(m_hid.writeData(m_setupOut));
}

void Engine::BeginAnsweredSetup(SetupStage stage, uint16_t command, unsigned int delayBeforeWrite,
                                unsigned int delayBeforeRead, int64_t now)
{
    BuildSetup(command);
    m_setupTransfer = hid::Transaction(m_setupOut, m_setupIn, delayBeforeWrite, delayBeforeRead);
    m_setupStage = stage;
    m_setupDue = now + m_setupTransfer.FirstWaitMs();
}

bool Engine::Confirm(const SetupRequest &request)
{
    if (SetupBusy())
        return false;
    m_request = request;
    m_setup.channelXActive = true;
    m_setup.channelYActive = request.channelY;
    m_setup.channelXMode = request.modeX;
    m_setup.channelYMode = request.modeY;
    const int64_t now = m_clock.NowMs();

    if (request.autoCapacitance) {
        m_setup.autoCapacitance = true;
        m_setup.channelModeBits = ChannelModeBits(request.modeX == MODE_SINGLE_ENDED, request.channelY,
                                                  request.modeY == MODE_SINGLE_ENDED);
        BeginAnsweredSetup(SetupStage::Capacitance, AutoCapacitanceCommand(request.channelY),
                           AUTO_CAPACITANCE_DELAY_WRITE_MS, AUTO_CAPACITANCE_DELAY_READ_MS, now);
        Advance(now);
        return true;
    }

    m_setup.autoCapacitance = false;
    m_setup.registerCpx = request.registerCpx;
    m_setup.registerCpy = request.registerCpy;
    // Held busy while the stage runs, so that a listener cannot start a second setup.
    m_setupStage = SetupStage::Capacitance;
    if (!SendSetup(SetCapacitanceCommand(request.channelY))) {
        EndSetup(SetupEnd::CapacitanceWriteFailed);
        return true;
    }
    Emit([](EngineListener &l) { l.OnCapacitanceStage(); });
    BeginCalibration(now);
    Advance(now);
    return true;
}

void Engine::BeginCalibration(int64_t now)
{
    const SetupRequest &request = m_request;
    if (request.autoCalibration) {
        m_setup.autoCalibration = true;
        BeginAnsweredSetup(SetupStage::Calibration, AutoCalibrationCommand(request.channelY),
                           AUTO_CALIBRATION_DELAY_WRITE_MS, AUTO_CALIBRATION_DELAY_READ_MS, now);
        return;
    }
    m_setup.autoCalibration = false;
    if (request.calibConstX)
        m_setup.calibConstX = *request.calibConstX;
    if (request.calibConstY)
        m_setup.calibConstY = *request.calibConstY;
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
    const hid::Transaction::State state = m_setupTransfer.Step(m_hid, waitMs);
    if (state == hid::Transaction::State::Pending) {
        m_setupDue = ShortPause(now, waitMs);
        return;
    }
    const bool ok = state == hid::Transaction::State::Succeeded;
    if (m_setupStage == SetupStage::Capacitance) {
        if (!ok) {
            EndSetup(SetupEnd::CapacitanceReadFailed);
            return;
        }
        m_setup.registerCpx = ReadWord(m_setupIn, 0);
        if (m_request.channelY)
            m_setup.registerCpy = ReadWord(m_setupIn, 2);
        Emit([](EngineListener &l) { l.OnCapacitanceStage(); });
        BeginCalibration(now);
        return;
    }
    if (!ok) {
        EndSetup(SetupEnd::CalibrationReadFailed);
        return;
    }
    m_setup.calibConstX = ReadWord(m_setupIn, 0);
    if (m_request.channelY)
        m_setup.calibConstY = ReadWord(m_setupIn, 2);
    EndSetup(SetupEnd::Loaded);
}

void Engine::EndSetup(SetupEnd end)
{
    m_setupStage = SetupStage::None;
    m_setupDue = NOTHING_DUE;
    if (end == SetupEnd::Loaded)
        m_setup.loaded = true;
    Emit([end](EngineListener &l) { l.OnSetupEnded(end); });
    // The board counts as lost only once the user has seen why.
    if (end != SetupEnd::Loaded && end != SetupEnd::CalibrationViolation)
        MarkLost();
}

// ---- Runs

void Engine::StartNormal(const NormalRun &run)
{
    m_measureCommand = qtx::MeasureCommand(false, run.channelY);
    m_twoChannels = HasChannelY(m_measureCommand);
    BuildNormalReport(m_runOut, m_measureCommand, MeasureConfigWord(run.average, run.number),
                      MeasureTimingWord(run.interval, run.startupS));
    m_average = run.average;
    m_startupS = run.startupS;
    m_interval = run.interval;
    m_measureCount = 0;
    m_averageIndex = 1;
    m_sumX = 0;
    m_sumY = 0;
    m_measureTarget = run.number;
    m_measuring = true;
    m_stopRequested = false;
    m_interruptMode = false;
    const int64_t now = m_clock.NowMs();
    m_runStartMs = now;
    m_runReadings.clear();
    m_watchReadings = 0;
    m_phase = RunPhase::Startup;
    m_runDue = now + static_cast<int64_t>(run.startupS) * 1000;
    Emit([](EngineListener &l) { l.OnRunStarted(); });
}

void Engine::StartInterrupt(const InterruptRun &run)
{
    m_measureCommand = qtx::MeasureCommand(true, run.channelY);
    m_twoChannels = HasChannelY(m_measureCommand);
    m_interruptRun = run;
    BuildInterruptReport(m_runOut, m_measureCommand, run.interruptTime, static_cast<int32_t>(run.rawLowX),
                         static_cast<int32_t>(run.rawHighX));
    m_measuring = true;
    m_stopRequested = false;
    m_interruptMode = true;
    m_measureCount = 0;
    const int64_t now = m_clock.NowMs();
    m_runStartMs = now;
    m_runReadings.clear();
    m_watchReadings = 0;
    m_phase = RunPhase::CycleStart;
    m_runDue = now;
    Emit([](EngineListener &l) { l.OnRunStarted(); });
}

void Engine::RequestStop()
{
    if (CycleInProgress() && (m_normalCycle || m_interruptRead))
        m_stopRequested = true;
    else
        Stop();
}

void Engine::Stop()
{
    m_measuring = false;
    m_stopRequested = false;
    m_interruptMode = false;
    m_phase = RunPhase::Idle;
    m_runDue = NOTHING_DUE;
    m_normalCycle.reset();
    m_interruptRead.reset();
}

void Engine::EndRun(RunEnd end)
{
    Stop();
    if (end == RunEnd::BoardLost)
        m_connected = false;
    Emit([end](EngineListener &l) { l.OnRunEnded(end); });
    if (end == RunEnd::BoardLost)
        MarkLost();
}

void Engine::BeginExchange(int64_t now)
{
    if (m_interruptMode) {
        m_interruptRead.emplace(m_twoChannels, m_runIn[0], m_runIn[1]);
        m_phase = RunPhase::Exchange;
        StartTransfer(m_interruptRead->NextBuffer(), now);
        return;
    }
    WriteMeasureNumber(m_runOut, m_measureCount);
    m_normalCycle.emplace(m_twoChannels, m_runIn[0], m_runIn[1], m_runIn[2]);
    m_phase = RunPhase::Exchange;
    StartTransfer(m_normalCycle->NextBuffer(), now);
}

void Engine::StartTransfer(uint8_t *in, int64_t now)
{
    m_runTransfer = hid::Transaction(m_runOut, in, MEASURE_DELAY_WRITE_MS, MEASURE_DELAY_READ_MS);
    m_runDue = now + m_runTransfer.FirstWaitMs();
}

void Engine::RunStep(int64_t now)
{
    switch (m_phase) {
    case RunPhase::Idle:
        m_runDue = NOTHING_DUE;
        return;
    case RunPhase::Startup:
        m_phase = RunPhase::CycleStart;
        m_runDue = now;
        return;
    case RunPhase::CycleStart:
        if (!m_interruptMode && m_interval != 0) {
            m_phase = RunPhase::IntervalWait;
            m_runDue = now + static_cast<int64_t>(m_interval) * MEASURE_INTERVAL_UNIT_MS;
            return;
        }
        BeginExchange(now);
        return;
    case RunPhase::IntervalWait:
        BeginExchange(now);
        return;
    case RunPhase::InterruptWait:
        // The next cycle starts on the next call, after the caller's own pause.
        m_phase = RunPhase::CycleStart;
        m_runDue = now;
        m_yield = true;
        return;
    case RunPhase::Exchange: {
        unsigned int waitMs = 0;
        const hid::Transaction::State state = m_runTransfer.Step(m_hid, waitMs);
        if (state == hid::Transaction::State::Pending) {
            m_runDue = ShortPause(now, waitMs);
            return;
        }
        TransferDone(state == hid::Transaction::State::Succeeded, now);
        return;
    }
    }
}

void Engine::TransferDone(bool ok, int64_t now)
{
    if (m_interruptMode) {
        m_interruptRead->OnTransfer(ok);
        if (!m_interruptRead->Done()) {
            StartTransfer(m_interruptRead->NextBuffer(), now);
            return;
        }
        EvaluateInterrupt(now);
        return;
    }
    m_normalCycle->OnTransfer(ok);
    if (!m_normalCycle->Done()) {
        StartTransfer(m_normalCycle->NextBuffer(), now);
        return;
    }
    EvaluateNormal(now);
}

Reading Engine::MakeReading(int64_t now, uint16_t rawX, uint16_t rawY) const
{
    Reading reading;
    reading.elapsedS = static_cast<double>(now - m_runStartMs) / 1000.0;
    reading.utcMs = m_clock.UtcMs();
    reading.hasY = m_twoChannels;
    reading.rawX = rawX;
    reading.pfX = RawToCapacitance(rawX, RAW_ZERO, m_setup.channelXMode != 0);
    // Channel Y counts only in a run that measures it.
    if (m_twoChannels) {
        reading.rawY = rawY;
        reading.pfY = RawToCapacitance(rawY, RAW_ZERO, m_setup.channelYMode != 0);
    }
    return reading;
}

void Engine::AddReading(Reading reading, const std::string &logText, const std::string &csvLine)
{
    if (!csvLine.empty()) {
        m_csvResults += csvLine;
        m_unsaved = true;
    }
    if (reading.kind == Reading::Kind::Watch) {
        if (++m_watchReadings > MAX_WATCH_READINGS) {
            m_runReadings.pop_front();
            --m_watchReadings;
        }
    }
    m_runReadings.push_back(reading);
    Emit([&](EngineListener &l) { l.OnReading(m_runReadings.back(), logText); });
}

void Engine::EvaluateNormal(int64_t now)
{
    const NormalCycleResult cycle = m_normalCycle->Result();
    m_normalCycle.reset();
    if (cycle.outcome == CycleOutcome::FirstTransferFailed) {
        EndRun(RunEnd::BoardLost);
        return;
    }
    if (cycle.outcome == CycleOutcome::NoAgreement) {
        EndRun(RunEnd::NoAgreement);
        return;
    }

    ++m_measureCount;
    const AverageResult group =
        AddToAverage(m_averageIndex, m_sumX, m_sumY, cycle.x1, cycle.y1, m_twoChannels, m_average);
    if (group.complete) {
        Reading reading = MakeReading(now, group.averageX, group.averageY);
        reading.kind = Reading::Kind::Result;
        reading.measure = m_measureCount;
        const ChannelResult x{reading.rawX, reading.pfX};
        const ChannelResult y{reading.rawY, reading.pfY};
        AddReading(reading, NormalResultLog(m_twoChannels, m_measureCount, x, y),
                   NormalResultCsv(m_twoChannels, m_measureCount, x, y));
        if (!m_measuring)
            return; // a listener stopped the run
    }
    if (m_measureCount >= m_measureTarget) {
        EndRun(RunEnd::Complete);
        return;
    }
    if (m_stopRequested) {
        Stop();
        return;
    }
    // One cycle per call: the next starts after the caller's own pause.
    m_phase = RunPhase::CycleStart;
    m_runDue = now;
    m_yield = true;
}

void Engine::EvaluateInterrupt(int64_t now)
{
    const InterruptReadResult read = m_interruptRead->Result();
    m_interruptRead.reset();
    if (!read.firstTransferOk) {
        EndRun(RunEnd::BoardLost);
        return;
    }
    Reading reading = MakeReading(now, read.x1, read.y1);
    const InterruptHit hit =
        qtx::EvaluateInterrupt(m_twoChannels, read.x1, read.y1, m_interruptRun.rawLowX, m_interruptRun.rawHighX,
                               m_interruptRun.rawLowY, m_interruptRun.rawHighY);
    if (hit == InterruptHit::None) {
        reading.kind = Reading::Kind::Watch;
        AddReading(reading, std::string(), std::string());
        if (!m_measuring)
            return;
        if (m_stopRequested) {
            Stop();
            return;
        }
        m_phase = RunPhase::InterruptWait;
        const int64_t time = m_interruptRun.interruptTime;
        const int64_t wait = time > INTERRUPT_WAIT_OFFSET_MS ? time - INTERRUPT_WAIT_OFFSET_MS : 0;
        m_runDue = now + wait;
        return;
    }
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
    m_csvResults.clear();
    m_runReadings.clear();
    m_watchReadings = 0;
    m_unsaved = false;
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
    return std::max(now + waitMs, m_clock.NowMs());
}

int64_t Engine::NextDue() const
{
    // A setup holds the run back, as a Confirm once ran whole between two polling cycles.
    return SetupBusy() ? m_setupDue : m_runDue;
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
    m_yield = false;
    while (!m_yield) {
        const int64_t due = NextDue();
        if (due == NOTHING_DUE)
            break;
        if (due > now) {
            if (due - now > SHORT_WAIT_MS)
                break;
            m_sleeper.SleepMs(static_cast<unsigned int>(due - now));
            now = std::max(m_clock.NowMs(), due);
            continue;
        }
        if (began < 0)
            began = now;
        else if (now - began >= STEP_BUDGET_MS)
            break;
        Step(now);
        now = std::max(now, m_clock.NowMs());
    }
    return NextDue();
}

} // namespace qtx
