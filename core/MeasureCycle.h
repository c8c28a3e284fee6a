// One polling cycle of a run: reading agreement, averaging, the interrupt window and the texts
// each result adds to the results log and the CSV text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qtx {

// Readings agree when their signed difference is within +-9.
constexpr int AGREEMENT_TOLERANCE = 9;
// A normal cycle gives up after this many attempts without three agreeing readings.
constexpr int MAX_NORMAL_ATTEMPTS = 100;
// Wait per unit of Measure Interval before a normal cycle.
constexpr unsigned MEASURE_INTERVAL_UNIT_MS = 940;
// An interrupt cycle with nothing out waits Interrupt Time minus this.
constexpr unsigned INTERRUPT_WAIT_OFFSET_MS = 70;

bool ReadingsAgree(uint16_t a, uint16_t b);

// One write-then-read of the frame's current OUT report into `in` (8 bytes); true when an
// answer was read.
using TransferFunction = std::function<bool(uint8_t *in)>;

enum class CycleOutcome {
    Reading,             // x1/y1 hold the reading to evaluate
    FirstTransferFailed, // the board stopped answering: no reading
    NoAgreement,         // MAX_NORMAL_ATTEMPTS attempts without agreement: no reading
};

struct NormalCycleResult {
    CycleOutcome outcome;
    uint16_t x1;
    uint16_t y1;
    int attempts; // attempts made, the last one included
};

// Attempts of three transfers into in1, in2, in3 (the third only when the second worked) until
// X1 agrees with X2 and with X3 (and likewise Y with two channels). A failed second or third
// transfer costs an attempt.
NormalCycleResult RunNormalCycle(const TransferFunction &transfer, bool twoChannels, uint8_t *in1,
                                 uint8_t *in2, uint8_t *in3);

// The same cycle one transfer at a time, so that a caller can return to its event loop between
// transfers: ask NextBuffer() for where the next transfer reads to, report its outcome with
// OnTransfer(), until Done().
class NormalCycle {
public:
    NormalCycle(bool twoChannels, uint8_t *in1, uint8_t *in2, uint8_t *in3);
    uint8_t *NextBuffer() const; // null once the cycle is over
    void OnTransfer(bool ok);
    bool Done() const { return m_done; }
    const NormalCycleResult &Result() const { return m_result; }

private:
    void EndAttempt();
    bool m_twoChannels;
    uint8_t *m_buffers[3];
    int m_step = 0;
    bool m_done = false;
    NormalCycleResult m_result{CycleOutcome::Reading, 0, 0, 1};
};

// Adds one reading to the current averaging group. averageIndex is the position (from 1) of
// this reading in its group; sums are 32 bits so 15 readings of 0xFFFF stay exact. Y is added
// only with two channels. When the reading completes the group (index passes `average`), the
// index goes back to 1, the sums to 0, and the integer averages are returned.
struct AverageResult {
    bool complete;
    uint16_t averageX;
    uint16_t averageY;
};
AverageResult AddToAverage(int32_t &averageIndex, uint32_t &sumX, uint32_t &sumY, uint16_t x,
                           uint16_t y, bool twoChannels, int average);

struct InterruptReadResult {
    bool firstTransferOk;
    bool reread; // the compared pair disagreed and in1 was read once more
    uint16_t x1;
    uint16_t y1;
};

// First transfer into in1, second into in2; when the second worked and X1/X2 (and Y1/Y2 with
// two channels) disagree, one more transfer into in1, whose outcome is not checked. The reading
// is whatever in1 holds then.
InterruptReadResult RunInterruptRead(const TransferFunction &transfer, bool twoChannels,
                                     uint8_t *in1, uint8_t *in2);

// The interrupt read one transfer at a time (see NormalCycle).
class InterruptRead {
public:
    InterruptRead(bool twoChannels, uint8_t *in1, uint8_t *in2);
    uint8_t *NextBuffer() const; // null once the read is over
    void OnTransfer(bool ok);
    bool Done() const { return m_done; }
    const InterruptReadResult &Result() const { return m_result; }

private:
    void Finish();
    bool m_twoChannels;
    uint8_t *m_in1;
    uint8_t *m_in2;
    int m_step = 0;
    bool m_done = false;
    InterruptReadResult m_result{false, false, 0, 0};
};

// Out when below the low or above the high raw limit; a reading equal to a limit is inside.
bool OutsideWindow(uint16_t raw, double rawLow, double rawHigh);

enum class InterruptHit { None, X, Y, XY };
// Y counts only with two channels.
InterruptHit EvaluateInterrupt(bool twoChannels, uint16_t x1, uint16_t y1, double rawLowX,
                               double rawHighX, double rawLowY, double rawHighY);

struct ChannelResult {
    uint16_t raw;
    double pf;
};

// Averaged normal result: the log lines ("\n" each, Y line only with two channels) and the
// CSV line ("\r\n").
std::string NormalResultLog(bool twoChannels, int32_t measureNumber, ChannelResult x,
                            ChannelResult y);
std::string NormalResultCsv(bool twoChannels, int32_t measureNumber, ChannelResult x,
                            ChannelResult y);

// Detected interrupt: the log lines and the CSV line of the channel(s) that fired. None gives
// empty texts.
std::string InterruptResultLog(InterruptHit hit, ChannelResult x, ChannelResult y);
std::string InterruptResultCsv(InterruptHit hit, ChannelResult x, ChannelResult y);

} // namespace qtx
