/*
 * Tests the measuring logic without hardware: ScriptedBoard takes the place of the transfer, hands
 * out prepared answers in order and records the buffer each call was given. The two fixtures own
 * the report buffers and pass them to the cycle under test, so the tests can check the sequence of
 * transfers as well as the result. The averaging, window, text and status functions are called
 * directly. A script needs an answer for each transfer of the run, since one too many fails the
 * test, while unused answers show only through Left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "Capacitance.h"
#include "MeasureCycle.h"
#include "MeasureReports.h"
#include "MeasureStatus.h"

namespace {

using namespace qtx;
using ::testing::ElementsAre;

// One scripted answer of the board: whether the transfer succeeds and the readings it stores.
struct Answer {
    bool ok;
    uint16_t x;
    uint16_t y;
};

// Y is 0x0800 unless given, so in scripts that name only X the second channel has nothing to
// disagree about.
Answer Ok(uint16_t x, uint16_t y = 0x0800) { return Answer{true, x, y}; }
const Answer FAIL{false, 0, 0};

// Plays the script; a failed transfer stores nothing. Running out of script is a test error.
class ScriptedBoard {
public:
    explicit ScriptedBoard(std::vector<Answer> script) : m_script(script.begin(), script.end()) {}

    // The returned function holds a pointer to this board, so the board must stay alive and in
    // place while it is used; the tests keep it as a local variable for the whole run.
    TransferFunction Transfer()
    {
        return [this](uint8_t *in) {
            // Recorded before the outcome is known, so failed transfers appear in Buffers too.
            m_buffers.push_back(in);
            if (m_script.empty()) {
                // front on an empty deque is undefined behaviour, so this call is reported and
                // then answered like a failed transfer.
                ADD_FAILURE() << "transfer beyond the script";
                return false;
            }
            const Answer answer = m_script.front();
            m_script.pop_front();
            // X goes to offset 0 of the report and Y to offset 2. After a failure the buffer keeps
            // its earlier content, which the interrupt re-read test depends on.
            if (answer.ok) {
                WriteWord(in, 0, answer.x);
                WriteWord(in, 2, answer.y);
            }
            return answer.ok;
        };
    }

    const std::vector<uint8_t *> &Buffers() const { return m_buffers; }
    size_t Left() const { return m_script.size(); }

private:
    std::deque<Answer> m_script;
    std::vector<uint8_t *> m_buffers;
};

// Each test gets a new fixture with zeroed buffers, but several Run calls within one test share
// them, so content left by one run is still there when the next begins.
class NormalCycle : public ::testing::Test {
protected:
    NormalCycleResult Run(ScriptedBoard &board, bool twoChannels)
    {
        return RunNormalCycle(board.Transfer(), twoChannels, m_in1, m_in2, m_in3);
    }

    uint8_t m_in1[REPORT_SIZE] = {};
    uint8_t m_in2[REPORT_SIZE] = {};
    uint8_t m_in3[REPORT_SIZE] = {};
};

// The bound itself still agrees: 0x0800 - 0x07F7 is 9 and passes, 0x0800 - 0x07F6 is 10 and does
// not. Wrapped to 16 bits, 0x0000 and 0xFFFF would be only 1 apart and would pass wrongly.
TEST(ReadingsAgree, WithinNineEitherWay)
{
    EXPECT_TRUE(ReadingsAgree(0x0800, 0x0809));
    EXPECT_TRUE(ReadingsAgree(0x0800, 0x07F7));
    EXPECT_FALSE(ReadingsAgree(0x0800, 0x080A));
    EXPECT_FALSE(ReadingsAgree(0x0800, 0x07F6));
    // Differences are signed 32-bit, not wrapped to 16 bits.
    EXPECT_FALSE(ReadingsAgree(0x0000, 0xFFFF));
    EXPECT_TRUE(ReadingsAgree(0xFFFF, 0xFFF6));
}

// The second and third readings are each compared with the first, not with each other: 0x0809 is 9
// above 0x0800 and 0x07F7 is 9 below it.
TEST_F(NormalCycle, AgreeingReadingsGiveTheFirst)
{
    ScriptedBoard board({Ok(0x0800), Ok(0x0809), Ok(0x07F7)}); // X2 and X3 are 18 apart
    const NormalCycleResult result = Run(board, false);
    EXPECT_EQ(result.outcome, CycleOutcome::Reading);
    EXPECT_EQ(result.x1, 0x0800);
    EXPECT_EQ(result.attempts, 1);
    EXPECT_THAT(board.Buffers(), ElementsAre(m_in1, m_in2, m_in3));
}

// All nine answers are used, so a second reading that disagrees does not cut its attempt short.
// The result is the first reading of the attempt that agreed, 0x0A00, and nothing is carried over
// from the earlier ones.
TEST_F(NormalCycle, DisagreementRepeatsTheWholeAttempt)
{
    ScriptedBoard board({Ok(0x0800), Ok(0x080A), Ok(0x0800), // X2 10 off
                         Ok(0x0900), Ok(0x0900), Ok(0x0890), // X3 off
                         Ok(0x0A00), Ok(0x0A01), Ok(0x0A02)});
    const NormalCycleResult result = Run(board, false);
    EXPECT_EQ(result.outcome, CycleOutcome::Reading);
    EXPECT_EQ(result.x1, 0x0A00);
    EXPECT_EQ(result.attempts, 3);
    EXPECT_EQ(board.Left(), 0u);
}

// A failed second or third transfer ends its attempt at once, so the three attempts take 2 + 3 + 3
// answers. The buffer list shows each one beginning again at m_in1.
TEST_F(NormalCycle, FailedSecondOrThirdTransferStartsANewAttempt)
{
    ScriptedBoard board({Ok(0x0800), FAIL,                   // no third transfer
                         Ok(0x0800), Ok(0x0800), FAIL,       //
                         Ok(0x0805), Ok(0x0800), Ok(0x0801)});
    const NormalCycleResult result = Run(board, false);
    EXPECT_EQ(result.outcome, CycleOutcome::Reading);
    EXPECT_EQ(result.x1, 0x0805);
    EXPECT_EQ(result.attempts, 3);
    EXPECT_THAT(board.Buffers(),
                ElementsAre(m_in1, m_in2, m_in1, m_in2, m_in3, m_in1, m_in2, m_in3));
}

// A failed first transfer is not retried, unlike a failed second or third one. The second script
// shows the same for a later attempt: its fourth answer is the first transfer of attempt 2.
TEST_F(NormalCycle, FailedFirstTransferEndsAtOnce)
{
    ScriptedBoard first({FAIL});
    EXPECT_EQ(Run(first, false).outcome, CycleOutcome::FirstTransferFailed);
    EXPECT_THAT(first.Buffers(), ElementsAre(m_in1));

    ScriptedBoard later({Ok(0x0800), Ok(0x0900), Ok(0x0800), FAIL});
    const NormalCycleResult result = Run(later, false);
    EXPECT_EQ(result.outcome, CycleOutcome::FirstTransferFailed);
    EXPECT_EQ(result.attempts, 2);
}

// X agrees in both attempts. With two channels the first attempt fails on Y alone, as 0x070A is 10
// above 0x0700, and the second passes with Y 9 above and 9 below. With one channel the same script
// is done after three answers.
TEST_F(NormalCycle, ChannelYCountsOnlyWithTwoChannels)
{
    const std::vector<Answer> script = {Ok(0x0800, 0x0700), Ok(0x0800, 0x070A),
                                        Ok(0x0800, 0x0700), Ok(0x0801, 0x0700),
                                        Ok(0x0801, 0x0709), Ok(0x0801, 0x06F7)};
    ScriptedBoard twoChannels(script);
    const NormalCycleResult both = Run(twoChannels, true);
    EXPECT_EQ(both.outcome, CycleOutcome::Reading);
    EXPECT_EQ(both.attempts, 2);
    EXPECT_EQ(both.x1, 0x0801);
    EXPECT_EQ(both.y1, 0x0700);

    ScriptedBoard oneChannel(script);
    const NormalCycleResult xOnly = Run(oneChannel, false);
    EXPECT_EQ(xOnly.attempts, 1);
    EXPECT_EQ(xOnly.x1, 0x0800);
}

// The scripts are exactly as long as MAX_NORMAL_ATTEMPTS requires: one attempt more would run past
// the script and fail the test, one fewer would leave answers over.
TEST_F(NormalCycle, GivesUpAfterTheBound)
{
    std::vector<Answer> neverAgree;
    for (int i = 0; i < MAX_NORMAL_ATTEMPTS; ++i) {
        neverAgree.insert(neverAgree.end(), {Ok(0x0800), Ok(0x0900), Ok(0x0800)});
    }
    ScriptedBoard disagreeing(neverAgree);
    const NormalCycleResult result = Run(disagreeing, false);
    EXPECT_EQ(result.outcome, CycleOutcome::NoAgreement);
    EXPECT_EQ(result.attempts, MAX_NORMAL_ATTEMPTS);
    EXPECT_EQ(disagreeing.Left(), 0u);

    // Attempts whose second transfer failed count as well.
    std::vector<Answer> silent;
    // Two answers for each attempt are enough, because no third transfer follows a failed second
    // one.
    for (int i = 0; i < MAX_NORMAL_ATTEMPTS; ++i) {
        silent.insert(silent.end(), {Ok(0x0800), FAIL});
    }
    ScriptedBoard mute(silent);
    EXPECT_EQ(Run(mute, false).outcome, CycleOutcome::NoAgreement);
    EXPECT_EQ(mute.Left(), 0u);

    // Agreement in the last allowed attempt still counts.
    neverAgree.resize(3 * (MAX_NORMAL_ATTEMPTS - 1));
    // The resize removed the last disagreeing attempt, so these three answers take its place and
    // the script keeps its full length.
    neverAgree.insert(neverAgree.end(), {Ok(0x0ABC), Ok(0x0ABC), Ok(0x0ABC)});
    ScriptedBoard lastChance(neverAgree);
    const NormalCycleResult last = Run(lastChance, false);
    EXPECT_EQ(last.outcome, CycleOutcome::Reading);
    EXPECT_EQ(last.x1, 0x0ABC);
    EXPECT_EQ(last.attempts, MAX_NORMAL_ATTEMPTS);
}

// Feeds `readings` as a series and returns the measure numbers that gave a result, with the
// averages.
struct SeriesResult {
    // Counted from 1, as the position of the reading that completed the group.
    std::vector<int32_t> numbers;
    std::vector<uint16_t> averagesX;
    std::vector<uint16_t> averagesY;
    // The place in its group that the next reading would take: 1 when the last group was
    // completed.
    int32_t indexAfter;
};

// index and the sums are kept here between the calls, because AddToAverage updates them in place;
// index starts at 1, the first reading of a group. Where readingsY is shorter than readingsX the
// missing values become 0, so tests with one channel can pass {}.
SeriesResult RunSeries(const std::vector<uint16_t> &readingsX, const std::vector<uint16_t> &readingsY,
                       bool twoChannels, int average)
{
    SeriesResult series{};
    int32_t index = 1;
    uint32_t sumX = 0, sumY = 0;
    for (size_t i = 0; i < readingsX.size(); ++i) {
        const uint16_t y = i < readingsY.size() ? readingsY[i] : 0;
        const AverageResult result = AddToAverage(index, sumX, sumY, readingsX[i], y, twoChannels,
                                                  average);
        if (result.complete) {
            series.numbers.push_back(static_cast<int32_t>(i + 1));
            series.averagesX.push_back(result.averageX);
            series.averagesY.push_back(result.averageY);
        }
    }
    series.indexAfter = index;
    return series;
}

TEST(Averaging, GroupsCompleteEveryAverageReadings)
{
    const std::vector<uint16_t> ten(10, 0x0800);
    EXPECT_THAT(RunSeries(ten, {}, false, 2).numbers, ElementsAre(2, 4, 6, 8, 10));
    // The fifth reading of 5/2 is left in an incomplete group.
    const SeriesResult five = RunSeries({0x0800, 0x0800, 0x0800, 0x0800, 0x0800}, {}, false, 2);
    EXPECT_THAT(five.numbers, ElementsAre(2, 4));
    EXPECT_EQ(five.indexAfter, 2);
    EXPECT_THAT(RunSeries({1, 2, 3}, {}, false, 1).numbers, ElementsAre(1, 2, 3));
}

// The division drops the remainder: 0x0801 and 0x0802 average to 0x0801, and 1 and 2 to 1. The sum
// of 15 readings of 0xFFFF is 983025, which needs more than 16 bits but fits easily into 32.
TEST(Averaging, IntegerAverages)
{
    EXPECT_THAT(RunSeries({0x0801, 0x0802}, {}, false, 2).averagesX, ElementsAre(0x0801));
    // 15 readings of 0xFFFF overflow 16 bits but not the sum.
    EXPECT_THAT(RunSeries(std::vector<uint16_t>(15, 0xFFFF), {}, false, 15).averagesX,
                ElementsAre(0xFFFF));
    const SeriesResult withY =
        RunSeries({0x0800, 0x0802, 0x0900, 0x0900}, {0xFFFF, 0xFFFE, 1, 2}, true, 2);
    EXPECT_THAT(withY.averagesX, ElementsAre(0x0801, 0x0900));
    EXPECT_THAT(withY.averagesY, ElementsAre(0xFFFE, 1));
}

// Completing a group resets the caller's variables: after 100 the index is 2 and the sum 100, and
// after 300 they are back at 1 and 0. Without that the next average would include old readings.
TEST(Averaging, GroupRestartsAfterCompletion)
{
    int32_t index = 1;
    uint32_t sumX = 0, sumY = 0;
    EXPECT_FALSE(AddToAverage(index, sumX, sumY, 100, 7, false, 2).complete);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(sumX, 100u);
    EXPECT_EQ(sumY, 0u); // Y is not summed with one channel
    EXPECT_TRUE(AddToAverage(index, sumX, sumY, 300, 7, false, 2).complete);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(sumX, 0u);
}

// There are only two buffers, as a re-read goes into m_in1 again.
class InterruptRead : public ::testing::Test {
protected:
    InterruptReadResult Run(ScriptedBoard &board, bool twoChannels)
    {
        return RunInterruptRead(board.Transfer(), twoChannels, m_in1, m_in2);
    }

    uint8_t m_in1[REPORT_SIZE] = {};
    uint8_t m_in2[REPORT_SIZE] = {};
};

// Both channels differ by exactly 9, which still agrees. The second reading serves only as
// confirmation; the values returned are those of the first.
TEST_F(InterruptRead, AgreeingPairIsTakenAsIs)
{
    ScriptedBoard board({Ok(0x0800, 0x0700), Ok(0x0809, 0x0709)});
    const InterruptReadResult result = Run(board, true);
    EXPECT_TRUE(result.firstTransferOk);
    EXPECT_FALSE(result.reread);
    EXPECT_EQ(result.x1, 0x0800);
    EXPECT_EQ(result.y1, 0x0700);
    EXPECT_THAT(board.Buffers(), ElementsAre(m_in1, m_in2));
}

// The third answer is taken without another comparison: 0x0850 is 80 away from 0x0800 and becomes
// the result all the same.
TEST_F(InterruptRead, DisagreementReadsTheFirstBufferOnceMore)
{
    ScriptedBoard board({Ok(0x0800), Ok(0x0900), Ok(0x0850)});
    const InterruptReadResult result = Run(board, false);
    EXPECT_TRUE(result.reread);
    EXPECT_EQ(result.x1, 0x0850);
    EXPECT_THAT(board.Buffers(), ElementsAre(m_in1, m_in2, m_in1));

    // The re-read's failure is not checked: what the first buffer holds is used.
    ScriptedBoard failing({Ok(0x0800), Ok(0x0900), FAIL});
    // The buffers are shared with the run above, but this run's first transfer has already
    // replaced 0x0850 by 0x0800 in m_in1, and the failed re-read leaves that in place.
    EXPECT_EQ(Run(failing, false).x1, 0x0800);
}

// X agrees in this script while Y differs by 0x100, so only the run with two channels makes the
// third transfer and returns its Y, 0x0701.
TEST_F(InterruptRead, ChannelYDecidesOnlyWithTwoChannels)
{
    const std::vector<Answer> script = {Ok(0x0800, 0x0700), Ok(0x0800, 0x0800), Ok(0x0801, 0x0701)};
    ScriptedBoard xOnly(script);
    EXPECT_FALSE(Run(xOnly, false).reread);
    ScriptedBoard both(script);
    const InterruptReadResult result = Run(both, true);
    EXPECT_TRUE(result.reread);
    EXPECT_EQ(result.y1, 0x0701);
}

// A failed first transfer ends the read before the second buffer is touched. A failed second one
// leaves the first reading valid, though unconfirmed.
TEST_F(InterruptRead, FailedTransfers)
{
    ScriptedBoard first({FAIL});
    EXPECT_FALSE(Run(first, false).firstTransferOk);
    EXPECT_THAT(first.Buffers(), ElementsAre(m_in1));

    // Without a second answer nothing is compared, so no re-read.
    ScriptedBoard second({Ok(0x0800), FAIL});
    const InterruptReadResult result = Run(second, false);
    EXPECT_TRUE(result.firstTransferOk);
    EXPECT_FALSE(result.reread);
    EXPECT_EQ(result.x1, 0x0800);
}

// 1548 and 2548 are -1.000 and 1.000 pF single-ended. A reading equal to a limit is no hit; one
// step beyond is. In the cases with one channel Y is 0, far outside the window, and must be
// ignored.
TEST(InterruptWindow, LimitsAreInside)
{
    const double low = 1548, high = 2548;
    struct Case {
        bool twoChannels;
        uint16_t x;
        uint16_t y;
        InterruptHit hit;
    };
    const Case cases[] = {
        {false, 1548, 0, InterruptHit::None},    {false, 2548, 0, InterruptHit::None},
        {false, 1547, 0, InterruptHit::X},       {false, 2549, 0, InterruptHit::X},
        {true, 2000, 1548, InterruptHit::None},  {true, 2000, 2549, InterruptHit::Y},
        {true, 1000, 3000, InterruptHit::XY},    {true, 3000, 2000, InterruptHit::X},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.twoChannels << " " << c.x << " " << c.y);
        EXPECT_EQ(EvaluateInterrupt(c.twoChannels, c.x, c.y, low, high, low, high), c.hit);
    }
    // A negative raw limit (differential, below -2.048 pF) lies below every reading.
    EXPECT_FALSE(OutsideWindow(0, LimitToRaw(-4.0, false), LimitToRaw(4.0, false)));
    // Differential limits of -4.0 and 4.0 pF become -1952 and 2048 + 4000 = 6048, so 6049 is the
    // first reading outside.
    EXPECT_TRUE(OutsideWindow(6049, LimitToRaw(-4.0, false), LimitToRaw(4.0, false)));
}

// These pair a reading with its value in one of the two modes, so the tests can mix them across
// channels. 0x0AEA is 746 steps above 0x0800 and thus 0.746 pF in the differential form.
ChannelResult Single(uint16_t raw) { return ChannelResult{raw, RawToCapacitance(raw, RAW_ZERO, false)}; }
ChannelResult Diff(uint16_t raw) { return ChannelResult{raw, RawToCapacitance(raw, RAW_ZERO, true)}; }

// A Y result is passed with one channel too and must not show up in either text. The measure
// number is padded to four digits but not cut, so 1 becomes 0001 and 12345 stays whole.
TEST(ResultLines, NormalResults)
{
    EXPECT_EQ(NormalResultLog(false, 1, Single(0x0800), Single(0x1234)),
              "Channel X - Measure 0001: 0x0800 / 0.000 pF\n");
    EXPECT_EQ(NormalResultCsv(false, 1, Single(0x0800), Single(0x1234)),
              "Measure 0001:; 0x0800; 0.000; \r\n");
    EXPECT_EQ(NormalResultLog(true, 12345, Single(0x07FF), Diff(0x0AEA)),
              "Channel X - Measure 12345: 0x07ff / -0.002 pF\n"
              "Channel Y - Measure 12345: 0x0aea / 0.746 pF\n");
    EXPECT_EQ(NormalResultCsv(true, 10, Single(0x07FF), Diff(0x0AEA)),
              "Measure 0010:; 0x07ff; -0.002; 0x0aea; 0.746; \r\n");
}

// In the CSV line a hit on Y alone leaves the two X fields empty, which keeps the Y values in the
// same columns as in an X+Y line. Without a hit both texts are empty.
TEST(ResultLines, InterruptResults)
{
    const ChannelResult x = Single(0x060B), y = Diff(0x0A00);
    EXPECT_EQ(InterruptResultLog(InterruptHit::X, x, y),
              "Interrupt on Channel X detected!\nChannel X: 0x060b / -1.002 \n");
    EXPECT_EQ(InterruptResultCsv(InterruptHit::X, x, y),
              "Interrupt on Channel X detected!; 0x060b; -1.002;\r\n");
    EXPECT_EQ(InterruptResultLog(InterruptHit::Y, x, y),
              "Interrupt on Channel Y detected!\nChannel Y: 0x0a00 / 0.512 \n");
    EXPECT_EQ(InterruptResultCsv(InterruptHit::Y, x, y),
              "Interrupt on Channel Y detected!;;; 0x0a00; 0.512;\r\n");
    EXPECT_EQ(InterruptResultLog(InterruptHit::XY, x, y),
              "Interrupt on Channel X+Y detected!\nChannel X: 0x060b / -1.002 \n"
              "Channel Y: 0x0a00 / 0.512 \n");
    EXPECT_EQ(InterruptResultCsv(InterruptHit::XY, x, y),
              "Interrupt on Channel X+Y detected!; 0x060b; -1.002; 0x0a00; 0.512;\r\n");
    EXPECT_EQ(InterruptResultLog(InterruptHit::None, x, y), "");
    EXPECT_EQ(InterruptResultCsv(InterruptHit::None, x, y), "");
}

// Interrupt mode decides first, even though the two numbers are equal in that case. In normal mode
// equal numbers give the text with the count, 0 and 0 included, while 4 and 10 give the plain one.
TEST(StatusTexts, StopTakesTheFirstRuleThatApplies)
{
    EXPECT_EQ(StopStatusText(true, 10, 10), "Status: Measurement stopped in interrupt mode!");
    EXPECT_EQ(StopStatusText(false, 4, 10), "Status: Measurement stopped");
    EXPECT_EQ(StopStatusText(false, 10, 10), "Status: Measurement stopped with Count: 10");
    EXPECT_EQ(StopStatusText(false, 0, 0), "Status: Measurement stopped with Count: 0");
    EXPECT_EQ(StartStatusText(false),
              "Status: Measurement started (Setup data loaded / Normal mode) Measure No. ");
    EXPECT_EQ(StartStatusText(true),
              "Status: Measurement started (Setup data loaded / Interrupt mode)");
}

} // namespace
