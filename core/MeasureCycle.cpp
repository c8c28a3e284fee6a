#include "MeasureCycle.h"

#include "MeasureReports.h"
#include "TextFormat.h"

namespace qtx {

bool ReadingsAgree(uint16_t a, uint16_t b)
{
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

NormalCycleResult RunNormalCycle(const TransferFunction &transfer, bool twoChannels, uint8_t *in1,
                                 uint8_t *in2, uint8_t *in3)
{
    for (int attempt = 1; attempt <= MAX_NORMAL_ATTEMPTS; ++attempt) {
        if (!transfer(in1)) {
            return NormalCycleResult{CycleOutcome::FirstTransferFailed, 0, 0, attempt};
        }
        const bool readAll = transfer(in2) && transfer(in3);
        // X2 is never compared with X3: both must agree with the reading that is kept.
        if (readAll && PairAgrees(in1, in2, twoChannels) && PairAgrees(in1, in3, twoChannels)) {
            return NormalCycleResult{CycleOutcome::Reading, RawX(in1), RawY(in1), attempt};
        }
    }
    return NormalCycleResult{CycleOutcome::NoAgreement, 0, 0, MAX_NORMAL_ATTEMPTS};
}

AverageResult AddToAverage(int32_t &averageIndex, uint32_t &sumX, uint32_t &sumY, uint16_t x,
                           uint16_t y, bool twoChannels, int average)
{
    sumX += x;
    if (twoChannels) {
        sumY += y;
    }
    ++averageIndex;
    if (average < 1 || averageIndex <= average) {
        return AverageResult{false, 0, 0};
    }
    const AverageResult result{true, static_cast<uint16_t>(sumX / static_cast<uint32_t>(average)),
                               static_cast<uint16_t>(sumY / static_cast<uint32_t>(average))};
    averageIndex = 1;
    sumX = 0;
    sumY = 0;
    return result;
}

InterruptReadResult RunInterruptRead(const TransferFunction &transfer, bool twoChannels,
                                     uint8_t *in1, uint8_t *in2)
{
    InterruptReadResult result{false, false, 0, 0};
    if (!transfer(in1)) {
        return result;
    }
    result.firstTransferOk = true;
    if (transfer(in2) && !PairAgrees(in1, in2, twoChannels)) {
        // One more look; whatever it leaves in in1 is taken, answered or not.
        transfer(in1);
        result.reread = true;
    }
    result.x1 = RawX(in1);
    result.y1 = RawY(in1);
    return result;
}

bool OutsideWindow(uint16_t raw, double rawLow, double rawHigh)
{
    return raw < rawLow || raw > rawHigh;
}

InterruptHit EvaluateInterrupt(bool twoChannels, uint16_t x1, uint16_t y1, double rawLowX,
                               double rawHighX, double rawLowY, double rawHighY)
{
    const bool xOut = OutsideWindow(x1, rawLowX, rawHighX);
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
