// A simulated QTX4720 board: answers the 8-byte reports as the board does, from a sensor model
// with noise, a plug timeline and injected faults. The AtUsbHid entry points of this library
// reach the active board; tests may also drive a SimBoard directly.
#pragma once

#include "Replay.h"
#include "Protocol.h"
#include "Scenario.h"
#include "Trace.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qtxsim {

using Report = std::array<uint8_t, 8>;

// Seconds; must not run backwards.
using Clock = std::function<double()>;

// Seconds since this library was loaded, from a monotonic clock.
Clock MonotonicClock();

enum class Channel { X, Y };

struct CallCounts {
    unsigned finds = 0;
    unsigned closes = 0;
    unsigned writes = 0;
    unsigned reads = 0;
};

enum class Call { Find, Write, Read };

// Asked before every find, write and read, with the call's number as Counts() will show it (from
// 1). True makes that call fail: a find opens nothing, a write is not received, a read returns
// nothing and loses the oldest unread answer (as FailReads).
using FaultHook = std::function<bool(Call call, unsigned number)>;

class SimBoard {
public:
    static constexpr unsigned VENDOR_ID = qtx::VENDOR_ID;
    static constexpr unsigned PRODUCT_ID = qtx::PRODUCT_ID;
    static constexpr int REPORT_LENGTH = qtx::REPORT_SIZE;
    // Lengths as the board library reports them: the report-ID byte is counted, as the hidapi
    // library does, so both show the same figures on the Info page.
    static constexpr int REPORTED_LENGTH = REPORT_LENGTH + 1;
    // Every report goes through the interrupt endpoints; the board has no feature reports.
    static constexpr int FEATURE_REPORT_LENGTH = 0;
    static constexpr double PF_PER_STEP = 0.18;
    static constexpr int ZERO_COUNTS = 2048;
    static constexpr int MAX_COUNTS = 4095;
    // Answers not read yet are kept up to this many, like a HID input queue; older ones are dropped.
    static constexpr size_t MAX_PENDING = 32;

    explicit SimBoard(const Scenario &scenario = DemoScenario(), Clock clock = MonotonicClock());
    ~SimBoard();
    SimBoard(const SimBoard &) = delete;
    SimBoard &operator=(const SimBoard &) = delete;

    // The calls of the C interface, each traced.
    bool Find(unsigned vendorId, unsigned productId);
    void Close();
    bool Write(const uint8_t *report);
    bool Read(uint8_t *report); // leaves `report` untouched when nothing is pending
    int InputReportLength();
    int OutputReportLength();
    int FeatureReportLength();
    bool SetFeature(const uint8_t *report);
    bool RegisterNotification(void *window);
    void UnregisterNotification(void *window);
    bool IsMyNotification(unsigned long value);

    // Reports received by the board (failed writes are not), and all calls made.
    const std::vector<Report> &OutReports() const { return m_outReports; }
    const CallCounts &Counts() const { return m_counts; }
    void ClearHistory();
    size_t PendingAnswers() const { return m_pending.size(); }

    // Plug state now, after the scenario's timeline up to the clock's time.
    bool IsPlugged();
    bool IsOpen();
    // Plugs or pulls the board now; later timeline events still apply. Pulling it loses the handle.
    void SetPlugged(bool plugged);

    void FailWrites(int count);
    void FailReads(int count); // a failed read loses the oldest pending answer
    void SetFaultHook(FaultHook hook) { m_faultHook = std::move(hook); } // empty: none
    void SetNoAnswer(bool on, const std::vector<uint16_t> &codes = {}); // no codes: all commands
    void SetDisagree(int count, double size = Faults::DEFAULT_DISAGREE_SIZE); // Faults::DISAGREE_ALWAYS
    void SetNoise(const Noise &noise) { m_scenario.noise = noise; }
    void SetSignal(Channel channel, const Signal &signal);
    void SetCapacitance(Channel channel, double pF); // constant from now on

    double TrueCapacitance(Channel channel);
    uint16_t CalibrationConstant(Channel channel) const;
    uint16_t AdjustRegister(Channel channel) const;
    const Scenario &GetScenario() const { return m_scenario; }

    uint64_t Seed() const { return m_scenario.seed; }
    void SetSeed(uint64_t seed); // restarts the noise sequence

    // One line per call into `path` (truncated), in the trace format both libraries write.
    // False when it cannot be opened.
    bool OpenTrace(const std::string &path);
    // True while the board answers from the scenario's recording.
    bool IsReplaying() const { return m_replay && m_replay->Active(); }

private:
    struct ChannelState {
        uint16_t calibration = ZERO_COUNTS;
        uint16_t adjust = 0;
    };

    double Now() const { return m_clock(); }
    void UpdatePlug();
    void LoseHandle();
    bool Answers(uint16_t code) const;
    void Execute(const Report &out, double now);
    uint16_t AutoCalibration(Channel channel) const;
    uint16_t AutoAdjust(Channel channel, bool singleEnded, double now) const;
    uint16_t Reading(Channel channel, double now);
    bool Disagrees();
    bool HookFails(Call call, unsigned number) const { return m_faultHook && m_faultHook(call, number); }
    uint16_t Pushed(uint16_t raw) const;
    double Uniform();
    double Gaussian();
    ChannelState &State(Channel channel) { return m_channels[channel == Channel::X ? 0 : 1]; }
    const ChannelState &State(Channel channel) const { return m_channels[channel == Channel::X ? 0 : 1]; }
    Signal &SignalOf(Channel channel) { return channel == Channel::X ? m_scenario.x : m_scenario.y; }
    const Signal &SignalOf(Channel channel) const { return channel == Channel::X ? m_scenario.x : m_scenario.y; }
    void Trace(double now, const char *name, std::vector<atusbhid::TraceValue> args, long result, bool hasResult = true);

    Scenario m_scenario;
    Clock m_clock;
    std::mt19937_64 m_rng;
    size_t m_nextPlugEvent = 0;
    bool m_plugged = true;
    bool m_open = false;
    std::array<ChannelState, 2> m_channels;
    std::deque<Report> m_pending;
    int m_failWrites = 0;
    int m_failReads = 0;
    FaultHook m_faultHook;
    int m_disagreeLeft = 0;
    unsigned m_disagreeCount = 0;
    std::vector<Report> m_outReports;
    CallCounts m_counts;
    atusbhid::TraceWriter m_trace;
    std::unique_ptr<Replay> m_replay;
};

// The board the AtUsbHid entry points talk to. Without one set, they create the default board
// on first use: the scenario named by QTX4720_SIM_SCENARIO (the demo board without it or when it
// is faulty, with one line on standard error), traced to QTX4720_TRACE (or its older name
// QTX4720_SIM_TRACE) when set, on the monotonic clock. SetActiveBoard(nullptr) returns to the default board; the caller keeps
// ownership of the board it sets and must reset it before destroying that board.
void SetActiveBoard(SimBoard *board);
SimBoard &ActiveBoard();

// The default board as the entry points create it.
std::unique_ptr<SimBoard> CreateBoardFromEnvironment(Clock clock = MonotonicClock());

} // namespace qtxsim
