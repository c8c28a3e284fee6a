/*
 * Plays the board behind the report calls: Write runs a command against the channel states and
 * queues its answer, and Read hands out the oldest one. In the model, both need a handle opened by
 * Find, and each call first applies the plug events that are due, where a pulled board loses
 * handle and queue. An active recording is asked first; finds and writes it does not take go on to
 * the model, while reads do not. Readings come from the scenario's signals, the adjust registers
 * and a seeded generator, so the same seed, calls and clock times give the same values.
 */
#include "SimBoard.h"

#include "Protocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qtxsim {

namespace {

// Zero point of MonotonicClock, taken when the library's static data is set up.
const std::chrono::steady_clock::time_point LOAD_TIME = std::chrono::steady_clock::now();

using qtx::AUTO_CALIBRATION_X;
using qtx::AUTO_CALIBRATION_XY;
using qtx::AUTO_CAPACITANCE_X;
using qtx::AUTO_CAPACITANCE_XY;
using qtx::MEASURE_INTERRUPT_XY;
using qtx::MEASURE_NORMAL_X;
using qtx::SET_CALIBRATION_X;
using qtx::SET_CALIBRATION_XY;
using qtx::SET_CAPACITANCE_X;
using qtx::SET_CAPACITANCE_XY;

// Bits in byte 2 of the auto-capacitance commands, one for each channel.
constexpr uint8_t MODE_X_SINGLE_ENDED = 0x01;
constexpr uint8_t MODE_Y_SINGLE_ENDED = 0x02;

// Layout of an adjust register: bit 15 differential, bit 14 positive side active with its steps in
// bits 8 to 13, bit 6 negative side active with its steps in bits 0 to 5.
constexpr uint16_t REGISTER_DIFFERENTIAL = 0x8000;
constexpr uint16_t REGISTER_POSITIVE_ACTIVE = 0x4000;
constexpr uint16_t REGISTER_NEGATIVE_ACTIVE = 0x0040;
// Both the largest step count and the mask of a six-bit step field, so it must stay one less than
// a power of two.
constexpr int MAX_STEPS = 63;
constexpr double COUNTS_PER_PF_SINGLE_ENDED = 500.0;
constexpr double COUNTS_PER_PF_DIFFERENTIAL = 1000.0;
// Each chip's own calibration lies a little off the middle of the range.
constexpr int CALIBRATION_SPREAD = 24;
constexpr double TWO_PI = 6.283185307179586;

// Words travel high byte first: 0x12, 0x34 reads as 0x1234. The index must leave room for two
// bytes.
uint16_t Word(const Report &report, size_t index)
{
    return static_cast<uint16_t>(report[index] << 8 | report[index + 1]);
}

void PutWord(Report &report, size_t index, uint16_t value)
{
    report[index] = static_cast<uint8_t>(value >> 8);
    report[index + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Scatters nearby inputs over the whole 64-bit range. It uses only wrapping unsigned arithmetic,
// so a seed gives the same result on every system.
uint64_t SplitMix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

} // namespace

Clock MonotonicClock()
{
    return [] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - LOAD_TIME).count(); };
}

// The fault counts are copied into members because they run down with use, while the scenario
// keeps the configured numbers.
SimBoard::SimBoard(const Scenario &scenario, Clock clock)
    : m_scenario(scenario), m_clock(std::move(clock)), m_rng(scenario.seed), m_plugged(scenario.pluggedAtStart),
      m_failWrites(scenario.faults.failWrites), m_failReads(scenario.faults.failReads),
      m_disagreeLeft(scenario.faults.disagree)
{
    if (!scenario.replayPath.empty())
        m_replay = std::make_unique<Replay>(scenario.replayPath, scenario.replay);
}

SimBoard::~SimBoard() = default;

bool SimBoard::Find(unsigned vendorId, unsigned productId)
{
    // Counted before the hook is asked, so the hook sees 1 for the first find; Write and Read do
    // the same.
    ++m_counts.finds;
    bool replayed = false;
    if (IsReplaying() && m_replay->Find(vendorId, productId, replayed)) {
        m_open = replayed;
        m_pending.clear();
        Trace(Now(), "findHidDevice", {vendorId, productId}, replayed);
        return replayed;
    }
    const bool failed = HookFails(Call::Find, m_counts.finds);
    UpdatePlug();
    // A find that fails for a wrong ID leaves an already open handle as it is; one failed by the
    // hook loses it.
    const bool found = !failed && m_plugged && vendorId == VENDOR_ID && productId == PRODUCT_ID;
    if (found) {
        m_open = true;
        m_pending.clear();
    } else if (failed) {
        LoseHandle();
    }
    Trace(Now(), "findHidDevice", {vendorId, productId}, found);
    return found;
}

// Drops the handle and the unread answers but not the channel states: calibration and adjust
// values outlast closing, and pulling the board as well.
void SimBoard::Close()
{
    ++m_counts.closes;
    m_open = false;
    m_pending.clear();
    Trace(Now(), "closeDevice", {}, 0, false);
}

bool SimBoard::Write(const uint8_t *report)
{
    ++m_counts.writes;
    Report out;
    std::copy(report, report + REPORT_LENGTH, out.begin());
    bool replayed = false;
    if (IsReplaying() && m_replay->Write(report, replayed)) {
        if (replayed)
            m_outReports.push_back(out);
        Trace(Now(), "writeData", atusbhid::ReportArgs(out.data(), out.size()), replayed);
        return replayed;
    }
    const bool failed = HookFails(Call::Write, m_counts.writes);
    UpdatePlug();
    // Taken once, so that both channels are measured at the same moment and the trace shows that
    // time.
    const double now = Now();
    bool sent = m_open && !failed;
    // A failure is used up only by a write that would have gone through, not by one on a closed
    // board or one the hook fails.
    if (sent && m_failWrites > 0) {
        --m_failWrites;
        sent = false;
    }
    if (sent) {
        m_outReports.push_back(out);
        Execute(out, now);
    }
    Trace(now, "writeData", atusbhid::ReportArgs(out.data(), out.size()), sent);
    return sent;
}

bool SimBoard::Read(uint8_t *report)
{
    ++m_counts.reads;
    bool stored = false;
    // Unlike Find and Write, a read never falls through to the model while the recording is
    // active.
    if (IsReplaying()) {
        m_replay->Read(report, stored);
        Trace(Now(), "readData", stored ? atusbhid::ReportArgs(report, REPORT_LENGTH) : std::vector<atusbhid::TraceValue>(),
              stored);
        return stored;
    }
    const bool failed = HookFails(Call::Read, m_counts.reads);
    UpdatePlug();
    if (m_open) {
        // A read failed by the hook does not use up a counted failure. Either way the oldest
        // answer is lost: with A and B waiting, the failed read drops A and the next one returns
        // B.
        if (failed || m_failReads > 0) {
            if (!failed)
                --m_failReads;
            if (!m_pending.empty())
                m_pending.pop_front();
        } else if (!m_pending.empty()) {
            std::copy(m_pending.front().begin(), m_pending.front().end(), report);
            m_pending.pop_front();
            stored = true;
        }
    }
    Trace(Now(), "readData", stored ? atusbhid::ReportArgs(report, REPORT_LENGTH) : std::vector<atusbhid::TraceValue>(),
          stored);
    return stored;
}

int SimBoard::InputReportLength()
{
    const int length = IsReplaying() ? m_replay->Length("getInputReportLength", REPORTED_LENGTH) : REPORTED_LENGTH;
    Trace(Now(), "getInputReportLength", {}, length);
    return length;
}

int SimBoard::OutputReportLength()
{
    const int length = IsReplaying() ? m_replay->Length("getOutputReportLength", REPORTED_LENGTH) : REPORTED_LENGTH;
    Trace(Now(), "getOutputReportLength", {}, length);
    return length;
}

int SimBoard::FeatureReportLength()
{
    const int length = IsReplaying() ? m_replay->Length("getFeatureReportLength", FEATURE_REPORT_LENGTH) : FEATURE_REPORT_LENGTH;
    Trace(Now(), "getFeatureReportLength", {}, length);
    return length;
}

bool SimBoard::SetFeature(const uint8_t *)
{
    Trace(Now(), "setFeature", {}, 0);
    return false;
}

bool SimBoard::RegisterNotification(void *)
{
    Trace(Now(), "hidRegisterDeviceNotification", {}, 1);
    return true;
}

void SimBoard::UnregisterNotification(void *)
{
    Trace(Now(), "hidUnregisterDeviceNotification", {}, 0, false);
}

bool SimBoard::IsMyNotification(unsigned long value)
{
    Trace(Now(), "isMyDeviceNotification", {value}, 0);
    return false;
}

// Also restarts the call numbers the fault hook sees at 1. Unread answers and remaining fault
// counts stay.
void SimBoard::ClearHistory()
{
    m_outReports.clear();
    m_counts = CallCounts();
}

bool SimBoard::IsPlugged()
{
    UpdatePlug();
    return m_plugged;
}

bool SimBoard::IsOpen()
{
    UpdatePlug();
    return m_open;
}

void SimBoard::SetPlugged(bool plugged)
{
    // Events already due must be used up first; otherwise the next call would apply them and undo
    // the state set here.
    UpdatePlug();
    m_plugged = plugged;
    if (!plugged)
        LoseHandle();
}

void SimBoard::FailWrites(int count)
{
    m_failWrites = std::max(count, 0);
}

void SimBoard::FailReads(int count)
{
    m_failReads = std::max(count, 0);
}

void SimBoard::SetNoAnswer(bool on, const std::vector<uint16_t> &codes)
{
    m_scenario.faults.noAnswer = on;
    m_scenario.faults.noAnswerCodes = on ? codes : std::vector<uint16_t>();
}

// The count is not limited to zero as in FailWrites, because a negative one means without end.
void SimBoard::SetDisagree(int count, double size)
{
    m_disagreeLeft = count;
    m_scenario.faults.disagree = count;
    m_scenario.faults.disagreeSize = std::clamp(size, Faults::MIN_DISAGREE_SIZE, Faults::MAX_DISAGREE_SIZE);
}

void SimBoard::SetSignal(Channel channel, const Signal &signal)
{
    SignalOf(channel) = signal;
}

// Replaces the whole signal, so drift and steps of the scenario end as well.
void SimBoard::SetCapacitance(Channel channel, double pF)
{
    Signal constant;
    constant.base = pF;
    SignalOf(channel) = constant;
}

double SimBoard::TrueCapacitance(Channel channel)
{
    return SignalOf(channel).At(Now());
}

uint16_t SimBoard::CalibrationConstant(Channel channel) const
{
    return State(channel).calibration;
}

uint16_t SimBoard::AdjustRegister(Channel channel) const
{
    return State(channel).adjust;
}

// Later auto-calibrations follow the new seed too, but constants already stored stay until a
// command changes them.
void SimBoard::SetSeed(uint64_t seed)
{
    m_scenario.seed = seed;
    m_rng.seed(seed);
    m_disagreeCount = 0;
}

bool SimBoard::OpenTrace(const std::string &path)
{
    return m_trace.Open(path);
}

// Relies on the events being sorted by time. The index moves past each applied event, so none is
// applied twice, and several may be caught up in one call.
void SimBoard::UpdatePlug()
{
    const double now = Now();
    const std::vector<PlugEvent> &events = m_scenario.plugEvents;
    while (m_nextPlugEvent < events.size() && events[m_nextPlugEvent].time <= now) {
        m_plugged = events[m_nextPlugEvent].plugged;
        if (!m_plugged)
            LoseHandle();
        ++m_nextPlugEvent;
    }
}

// A pulled board invalidates the open handle even if it is plugged back before the next call.
void SimBoard::LoseHandle()
{
    m_open = false;
    m_pending.clear();
}

bool SimBoard::Answers(uint16_t code) const
{
    const Faults &faults = m_scenario.faults;
    if (!faults.noAnswer)
        return true;
    if (faults.noAnswerCodes.empty())
        return false;
    return std::find(faults.noAnswerCodes.begin(), faults.noAnswerCodes.end(), code) == faults.noAnswerCodes.end();
}

// Each XY command handles Y and then falls through to share the X part. An answer carries X in its
// first word and Y in its second, even for an X-only command, where Y is the value stored before.
// The set commands return without an answer.
void SimBoard::Execute(const Report &out, double now)
{
    const uint16_t code = Word(out, 0);
    ChannelState &x = State(Channel::X);
    ChannelState &y = State(Channel::Y);
    uint16_t first = 0;
    uint16_t second = 0;
    switch (code) {
    case AUTO_CALIBRATION_XY:
        y.calibration = AutoCalibration(Channel::Y);
        [[fallthrough]];
    case AUTO_CALIBRATION_X:
        x.calibration = AutoCalibration(Channel::X);
        first = x.calibration;
        second = y.calibration;
        break;
    case SET_CALIBRATION_XY:
        y.calibration = Word(out, 4);
        [[fallthrough]];
    case SET_CALIBRATION_X:
        x.calibration = Word(out, 2);
        return;
    case AUTO_CAPACITANCE_XY:
        y.adjust = AutoAdjust(Channel::Y, (out[2] & MODE_Y_SINGLE_ENDED) != 0, now);
        [[fallthrough]];
    case AUTO_CAPACITANCE_X:
        x.adjust = AutoAdjust(Channel::X, (out[2] & MODE_X_SINGLE_ENDED) != 0, now);
        first = x.adjust;
        second = y.adjust;
        break;
    case SET_CAPACITANCE_XY:
        y.adjust = Word(out, 4);
        [[fallthrough]];
    case SET_CAPACITANCE_X:
        x.adjust = Word(out, 2);
        return;
    default: {
        // The measuring commands form one range of codes and are all served alike. Other codes are
        // ignored without an answer, though Write still reports them as sent.
        if (code < MEASURE_NORMAL_X || code > MEASURE_INTERRUPT_XY)
            return;
        // X draws its noise before Y; swapping the two would give other readings for the same
        // seed.
        first = Reading(Channel::X, now);
        second = Reading(Channel::Y, now);
        // Asked once per measurement, so both channels are pushed together and use up one count.
        if (Disagrees()) {
            first = Pushed(first);
            second = Pushed(second);
        }
        break;
    }
    }
    // The command has taken effect by now; this fault holds back the answer alone.
    if (!Answers(code))
        return;
    Report in{};
    PutWord(in, 0, first);
    PutWord(in, 2, second);
    if (m_pending.size() == MAX_PENDING)
        m_pending.pop_front();
    m_pending.push_back(in);
}

// Depends on seed and channel only, so repeating the command gives the same constant, and it takes
// nothing from the noise generator. The remainder 0 to 48 less 24 gives -24 to 24, hence 2024 to
// 2072.
uint16_t SimBoard::AutoCalibration(Channel channel) const
{
    const uint64_t hash = SplitMix(m_scenario.seed ^ (channel == Channel::X ? 0x58 : 0x59));
    const int offset = static_cast<int>(hash % (2 * CALIBRATION_SPREAD + 1)) - CALIBRATION_SPREAD;
    return static_cast<uint16_t>(ZERO_COUNTS + offset);
}

// Chooses the adjust steps that cancel the channel's capacitance as far as 63 steps reach.
uint16_t SimBoard::AutoAdjust(Channel channel, bool singleEnded, double now) const
{
    const double capacitance = SignalOf(channel).At(now);
    uint16_t word = singleEnded ? 0 : REGISTER_DIFFERENTIAL;
    // For 2.30 pF, 2.30 / 0.18 is 12.8, so 13 steps; in differential mode the word is 0xCD00. For
    // -0.75 pF it is 4 steps on the negative side, 0x8044. From 63 steps on, 11.34 pF, the rest
    // stays uncancelled.
    const long steps = std::min<long>(std::lround(std::fabs(capacitance) / PF_PER_STEP), MAX_STEPS);
    if (steps == 0)
        return word;
    if (capacitance > 0)
        word |= REGISTER_POSITIVE_ACTIVE | static_cast<uint16_t>(steps << 8);
    else
        word |= REGISTER_NEGATIVE_ACTIVE | static_cast<uint16_t>(steps);
    return word;
}

uint16_t SimBoard::Reading(Channel channel, double now)
{
    const uint16_t adjust = State(channel).adjust;
    const double countsPerPf =
        (adjust & REGISTER_DIFFERENTIAL) ? COUNTS_PER_PF_DIFFERENTIAL : COUNTS_PER_PF_SINGLE_ENDED;
    double adjustPf = 0.0;
    if (adjust & REGISTER_POSITIVE_ACTIVE)
        adjustPf -= ((adjust >> 8) & MAX_STEPS) * PF_PER_STEP;
    if (adjust & REGISTER_NEGATIVE_ACTIVE)
        adjustPf += (adjust & MAX_STEPS) * PF_PER_STEP;
    const double capacitance = SignalOf(channel).At(now);
    double counts = ZERO_COUNTS + countsPerPf * (capacitance + adjustPf);

    // Always the same draws per reading, so the sequence depends on the seed alone.
    const Noise &noise = m_scenario.noise;
    const double gaussian = Gaussian();
    const double outlierDraw = Uniform();
    const double signDraw = Uniform();
    counts += noise.sigma * gaussian;
    if (outlierDraw < noise.outlierProbability)
        counts += signDraw < 0.5 ? -noise.outlierSize : noise.outlierSize;

    return static_cast<uint16_t>(std::clamp<long>(std::lround(counts), 0, MAX_COUNTS));
}

// Every other disagreeing reading is pushed away, starting with the first: neighbours then differ
// by the full size even where the reading is clipped.
bool SimBoard::Disagrees()
{
    if (m_disagreeLeft == 0)
        return false;
    // A negative count is never lowered, so it lasts until SetDisagree replaces it.
    if (m_disagreeLeft > 0)
        --m_disagreeLeft;
    return m_disagreeCount++ % 2 == 0;
}

// Pushes up where that fits and down otherwise: with size 40, 2000 becomes 2040 and 4080 becomes
// 4040. As the size is at most 2048, a reading pushed down is at least 2048 and cannot fall below
// zero.
uint16_t SimBoard::Pushed(uint16_t raw) const
{
    const int size = static_cast<int>(std::lround(m_scenario.faults.disagreeSize));
    return static_cast<uint16_t>(raw + size <= MAX_COUNTS ? raw + size : raw - size);
}

// The top 53 bits fill a double's precision exactly; the result can be 0 but never 1.
double SimBoard::Uniform()
{
    return static_cast<double>(m_rng() >> 11) * 0x1.0p-53;
}

// Box-Muller on our own uniform draws: the standard distributions differ between libraries.
double SimBoard::Gaussian()
{
    // 1 - Uniform() is never 0, which keeps the logarithm finite. The radius has its own statement
    // so that the order of the two draws is fixed.
    const double radius = std::sqrt(-2.0 * std::log(1.0 - Uniform()));
    return radius * std::cos(TWO_PI * Uniform());
}

// Times come in seconds and are recorded in milliseconds. hasResult is false for calls that return
// nothing, such as closeDevice.
void SimBoard::Trace(double now, const char *name, std::vector<atusbhid::TraceValue> args, long result, bool hasResult)
{
    m_trace.Record(now * 1000.0, name, std::move(args), result, hasResult);
}

} // namespace qtxsim
