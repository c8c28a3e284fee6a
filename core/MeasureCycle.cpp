/*
 * Steps through the transfers of one polling cycle, then averages, tests and formats what was
 * read. NormalCycle and InterruptRead are small state machines: NextBuffer names the buffer for
 * the next transfer and OnTransfer moves on by its outcome, while the two Run functions merely
 * loop over them until Done. The buffers belong to the caller and must outlive the cycle object,
 * which keeps only pointers to them. The averaging sums and index also live with the caller and
 * are changed in place by AddToAverage.
 */
#include "MeasureCycle.h"

#include "MeasureReports.h"
#include "TextFormat.h"

namespace qtx {

bool ReadingsAgree(uint16_t a, uint16_t b)
{
    // Taken in signed 32 bits, the difference cannot wrap, so 0 and 65535 are far apart. 2048 and
    // 2057 agree, 2048 and 2058 do not.
    const int32_t difference = static_cast<int32_t>(a) - static_cast<int32_t>(b);
    return difference >= -AGREEMENT_TOLERANCE && difference <= AGREEMENT_TOLERANCE;
}

namespace {

bool PairAgrees(const uint8_t *first, const uint8_t *other, bool twoChannels)
{
    if (!ReadingsAgree(RawX(first), RawX(other))) {
        return false;
    }
    return !twoChannels || ReadingsAgree(RawY(first), RawY(other));
}

} // namespace

NormalCycle::NormalCycle(bool twoChannels, uint8_t *in1, uint8_t *in2, uint8_t *in3)
    : m_twoChannels(twoChannels), m_buffers{in1, in2, in3}
{
}

uint8_t *NormalCycle::NextBuffer() const
{
    // m_step is both the state and the buffer index, 0 to 2.
    return m_done ? nullptr : m_buffers[m_step];
}

void NormalCycle::OnTransfer(bool ok)
{
    if (m_done) {
        return;
    }
    if (m_step == 0) {
        // A failed first transfer ends the whole cycle, in a later attempt as well as in the
        // first, and leaves x1 and y1 at 0. Only failures of the second and third transfers are
        // retried.
        if (!ok) {
            m_result.outcome = CycleOutcome::FirstTransferFailed;
            m_done = true;
            return;
        }
        m_step = 1;
        return;
    }
    if (m_step == 1) {
        // Without a second reading there is nothing to compare: the attempt is lost.
        if (ok) {
            m_step = 2;
        } else {
            EndAttempt();
        }
        return;
    }
    // X2 is never compared with X3: both must agree with the reading that is kept.
    if (ok && PairAgrees(m_buffers[0], m_buffers[1], m_twoChannels) &&
        PairAgrees(m_buffers[0], m_buffers[2], m_twoChannels)) {
        // The old attempt count is read into the new result before the assignment replaces it, so
        // it survives. y1 is filled with one channel too, though it was not compared then.
        m_result = NormalCycleResult{CycleOutcome::Reading, RawX(m_buffers[0]), RawY(m_buffers[0]),
                                     m_result.attempts};
        m_done = true;
        return;
    }
    // Reached when the third transfer failed or when either pair disagreed.
    EndAttempt();
}

void NormalCycle::EndAttempt()
{
    // The count starts at 1, so losing attempt 100 ends the cycle, after at most 300 transfers. An
    // earlier loss starts again at the first buffer and keeps no reading from the lost attempt.
    if (m_result.attempts >= MAX_NORMAL_ATTEMPTS) {
        m_result.outcome = CycleOutcome::NoAgreement;
        m_done = true;
        return;
    }
    ++m_result.attempts;
    m_step = 0;
}

NormalCycleResult RunNormalCycle(const TransferFunction &transfer, bool twoChannels, uint8_t *in1,
                                 uint8_t *in2, uint8_t *in3)
{
    NormalCycle cycle(twoChannels, in1, in2, in3);
    while (!cycle.Done()) {
        cycle.OnTransfer(transfer(cycle.NextBuffer()));
    }
    return cycle.Result();
}

AverageResult AddToAverage(int32_t &averageIndex, uint32_t &sumX, uint32_t &sumY, uint16_t x,
                           uint16_t y, bool twoChannels, int average)
{
    sumX += x;
    if (twoChannels) {
        sumY += y;
    }
    ++averageIndex;
    // With average 4 and the index starting at 1, the fourth reading moves the index to 5 and
    // completes the group. An average below 1 never completes one, which also keeps zero out of
    // the division.
    if (average < 1 || averageIndex <= average) {
        return AverageResult{false, 0, 0};
    }
    // Integer division drops the remainder: a sum of 41 over 4 readings gives 10. The result must
    // be formed before the sums are cleared.
    const AverageResult result{true, static_cast<uint16_t>(sumX / static_cast<uint32_t>(average)),
                               static_cast<uint16_t>(sumY / static_cast<uint32_t>(average))};
    averageIndex = 1;
    sumX = 0;
    sumY = 0;
    return result;
}

InterruptRead::InterruptRead(bool twoChannels, uint8_t *in1, uint8_t *in2)
    : m_twoChannels(twoChannels), m_in1(in1), m_in2(in2)
{
}

uint8_t *InterruptRead::NextBuffer() const
{
    if (m_done) {
        return nullptr;
    }
    // Steps 0 and 2 both read into in1, so a reread overwrites the first reading.
    return m_step == 1 ? m_in2 : m_in1;
}

void InterruptRead::OnTransfer(bool ok)
{
    if (m_done) {
        return;
    }
    if (m_step == 0) {
        // Without a first answer Finish is skipped: firstTransferOk stays false and x1 and y1 stay
        // 0.
        if (!ok) {
            m_done = true;
            return;
        }
        m_result.firstTransferOk = true;
        m_step = 1;
        return;
    }
    // A failed second transfer leaves no pair to compare, so the first reading is taken without a
    // reread.
    if (m_step == 1 && ok && !PairAgrees(m_in1, m_in2, m_twoChannels)) {
        // One more look; whatever it leaves in in1 is taken, answered or not.
        m_result.reread = true;
        m_step = 2;
        return;
    }
    Finish();
}

void InterruptRead::Finish()
{
    m_result.x1 = RawX(m_in1);
    m_result.y1 = RawY(m_in1);
    m_done = true;
}

InterruptReadResult RunInterruptRead(const TransferFunction &transfer, bool twoChannels,
                                     uint8_t *in1, uint8_t *in2)
{
    InterruptRead read(twoChannels, in1, in2);
    while (!read.Done()) {
        read.OnTransfer(transfer(read.NextBuffer()));
    }
    return read.Result();
}

bool OutsideWindow(uint16_t raw, double rawLow, double rawHigh)
{
    // Limits are not confined to 16 bits: a low limit of -1952 can never be undershot. A NaN limit
    // makes its comparison false and so never counts as out.
    return raw < rawLow || raw > rawHigh;
}

InterruptHit EvaluateInterrupt(bool twoChannels, uint16_t x1, uint16_t y1, double rawLowX,
                               double rawHighX, double rawLowY, double rawHighY)
{
    const bool xOut = OutsideWindow(x1, rawLowX, rawHighX);
    // With one channel the Y window is not looked at, so stray Y bytes cannot raise a hit.
    const bool yOut = twoChannels && OutsideWindow(y1, rawLowY, rawHighY);
    if (xOut && yOut) {
        return InterruptHit::XY;
    }
    if (xOut) {
        return InterruptHit::X;
    }
    return yOut ? InterruptHit::Y : InterruptHit::None;
}

std::string NormalResultLog(bool twoChannels, int32_t measureNumber, ChannelResult x,
                            ChannelResult y)
{
    std::string text = FormatText("Channel X - Measure %04d: 0x%04x / %.3f pF\n", measureNumber,
                                  x.raw, x.pf);
    if (twoChannels) {
        text += FormatText("Channel Y - Measure %04d: 0x%04x / %.3f pF\n", measureNumber, y.raw,
                           y.pf);
    }
    return text;
}

std::string NormalResultCsv(bool twoChannels, int32_t measureNumber, ChannelResult x,
                            ChannelResult y)
{
    if (twoChannels) {
        return FormatText("Measure %04d:; 0x%04x; %.3f; 0x%04x; %.3f; \r\n", measureNumber, x.raw,
                          x.pf, y.raw, y.pf);
    }
    return FormatText("Measure %04d:; 0x%04x; %.3f; \r\n", measureNumber, x.raw, x.pf);
}

std::string InterruptResultLog(InterruptHit hit, ChannelResult x, ChannelResult y)
{
    const std::string lineX = FormatText("Channel X: 0x%04x / %.3f \n", x.raw, x.pf);
    const std::string lineY = FormatText("Channel Y: 0x%04x / %.3f \n", y.raw, y.pf);
    switch (hit) {
    case InterruptHit::X:
        return "Interrupt on Channel X detected!\n" + lineX;
    case InterruptHit::Y:
        return "Interrupt on Channel Y detected!\n" + lineY;
    case InterruptHit::XY:
        return "Interrupt on Channel X+Y detected!\n" + lineX + lineY;
    case InterruptHit::None:
        break;
    }
    return std::string();
}

std::string InterruptResultCsv(InterruptHit hit, ChannelResult x, ChannelResult y)
{
    switch (hit) {
    case InterruptHit::X:
        return FormatText("Interrupt on Channel X detected!; 0x%04x; %.3f;\r\n", x.raw, x.pf);
    case InterruptHit::Y:
        // The two extra semicolons leave the X columns empty, so the Y values land in the same
        // columns as in the X+Y line.
        return FormatText("Interrupt on Channel Y detected!;;; 0x%04x; %.3f;\r\n", y.raw, y.pf);
    case InterruptHit::XY:
        return FormatText("Interrupt on Channel X+Y detected!; 0x%04x; %.3f; 0x%04x; %.3f;\r\n",
                          x.raw, x.pf, y.raw, y.pf);
    case InterruptHit::None:
        break;
    }
    return std::string();
}

} // namespace qtx
