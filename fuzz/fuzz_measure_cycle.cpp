// The polling cycle fed with fuzz bytes as the board's answers: each transfer takes one byte
// (answered or not) and, when answered, eight bytes of IN report. With `wrap` the bytes repeat
// for ever, so only the cycle's own attempt bound can end a board that keeps disagreeing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "MeasureCycle.h"
#include "MeasureReports.h"

namespace {

// One transfer as the code under test made it. The buffer's address tells which report was asked
// for, and the copied bytes outlive a later transfer into that same buffer.
struct Call {
    const uint8_t *buffer;
    bool answered;
    uint8_t bytes[8]; // what the buffer held after the call
};

class ScriptedBoard {
public:
    ScriptedBoard(const uint8_t *data, size_t size, bool wrap) : m_data(data), m_size(size), m_wrap(wrap) {}

    // The low bit of one script byte decides the answer: 0x01 takes eight more bytes as the
    // report, 0x02 takes none and leaves the buffer as it was. Both kinds are recorded.
    bool Transfer(uint8_t *in)
    {
        const bool answered = Next() & 1;
        if (answered)
            for (int i = 0; i < qtx::REPORT_SIZE; ++i)
                in[i] = Next();
        Call call{in, answered, {}};
        std::memcpy(call.bytes, in, sizeof call.bytes);
        m_calls.push_back(call);
        return answered;
    }

    const std::vector<Call> &Calls() const { return m_calls; }
    // Drops only the record. The script position stays, so the next check goes on where the last
    // one stopped.
    void Clear() { m_calls.clear(); }

private:
    // Without wrap an exhausted script reads as zero bytes: no answer.
    uint8_t Next()
    {
        if (m_pos >= m_size) {
            // The size test keeps an empty script from reading m_data[0] after the wrap.
            if (!m_wrap || m_size == 0)
                return 0;
            m_pos = 0;
        }
        return m_data[m_pos++];
    }

    const uint8_t *m_data;
    size_t m_size;
    bool m_wrap;
    size_t m_pos = 0;
    std::vector<Call> m_calls;
};

// Inclusive tolerance of 9 counts either way: 100 agrees with 109 but not with 110. The int
// parameters let the difference go negative instead of wrapping. Y counts only with two channels.
bool Agree(const uint8_t *a, const uint8_t *b, bool twoChannels)
{
    const auto near = [](int p, int q) { return p - q >= -9 && p - q <= 9; };
    return near(qtx::RawX(a), qtx::RawX(b)) && (!twoChannels || near(qtx::RawY(a), qtx::RawY(b)));
}

void CheckNormalCycle(ScriptedBoard &board, bool twoChannels)
{
    uint8_t in1[8] = {}, in2[8] = {}, in3[8] = {};
    board.Clear();
    const qtx::NormalCycleResult result = qtx::RunNormalCycle(
        [&board](uint8_t *in) { return board.Transfer(in); }, twoChannels, in1, in2, in3);
    const std::vector<Call> &calls = board.Calls();
    FUZZ_CHECK(result.attempts >= 1 && result.attempts <= qtx::MAX_NORMAL_ATTEMPTS);
    // An attempt makes at most three transfers, one for each buffer.
    FUZZ_CHECK(!calls.empty() && calls.size() <= size_t(3) * qtx::MAX_NORMAL_ATTEMPTS);
    const Call &last = calls.back();
    switch (result.outcome) {
    case qtx::CycleOutcome::Reading:
        // A reading must rest on the last three transfers, all answered and in the order in1, in2,
        // in3, so no report of an earlier attempt is mixed in.
        FUZZ_CHECK(calls.size() >= 3 && last.buffer == in3 && last.answered);
        FUZZ_CHECK(calls[calls.size() - 2].buffer == in2 && calls[calls.size() - 2].answered);
        FUZZ_CHECK(calls[calls.size() - 3].buffer == in1 && calls[calls.size() - 3].answered);
        // The second and third reports are each held against the first, not against each other:
        // 100, 91 and 109 pass although the last two are 18 apart.
        FUZZ_CHECK(Agree(in1, in2, twoChannels) && Agree(in1, in3, twoChannels));
        FUZZ_CHECK(result.x1 == qtx::RawX(in1) && result.y1 == qtx::RawY(in1));
        break;
    case qtx::CycleOutcome::FirstTransferFailed:
        FUZZ_CHECK(last.buffer == in1 && !last.answered);
        break;
    case qtx::CycleOutcome::NoAgreement:
        FUZZ_CHECK(result.attempts == qtx::MAX_NORMAL_ATTEMPTS);
        // An unanswered first transfer has its own outcome, so an attempt that counts here got at
        // least as far as in2.
        FUZZ_CHECK(calls.size() >= size_t(2) * qtx::MAX_NORMAL_ATTEMPTS);
        break;
    }
}

void CheckInterruptRead(ScriptedBoard &board, bool twoChannels)
{
    uint8_t in1[8] = {}, in2[8] = {};
    board.Clear();
    const qtx::InterruptReadResult result = qtx::RunInterruptRead(
        [&board](uint8_t *in) { return board.Transfer(in); }, twoChannels, in1, in2);
    const std::vector<Call> &calls = board.Calls();
    FUZZ_CHECK(!calls.empty() && calls.size() <= 3);
    FUZZ_CHECK(result.firstTransferOk == calls[0].answered);
    if (!result.firstTransferOk) {
        FUZZ_CHECK(calls.size() == 1);
        return;
    }
    FUZZ_CHECK(calls.size() == (result.reread ? 3u : 2u));
    FUZZ_CHECK(calls[1].buffer == in2);
    // A reread needs an answered second report that disagrees with the first. The saved bytes are
    // compared because the third transfer may have overwritten in1. An unanswered second transfer
    // allows no reread and asks for no agreement.
    if (result.reread)
        FUZZ_CHECK(calls[2].buffer == in1 && calls[1].answered &&
                   !Agree(calls[0].bytes, calls[1].bytes, twoChannels));
    else if (calls[1].answered)
        FUZZ_CHECK(Agree(in1, in2, twoChannels));
    // If the reread goes unanswered, in1 still holds the first report and the values come from
    // that.
    FUZZ_CHECK(result.x1 == qtx::RawX(in1) && result.y1 == qtx::RawY(in1));
}

// Every reading the answers hold goes through the averaging, checked against a plain model.
void CheckAveraging(const uint8_t *data, size_t size, bool twoChannels, int average)
{
    int32_t index = 1;
    uint32_t sumX = 0, sumY = 0;
    uint64_t modelX = 0, modelY = 0;
    int inGroup = 0;
    // Each reading takes four bytes, and a shorter rest is ignored.
    for (size_t pos = 0; pos + 4 <= size; pos += 4) {
        const uint16_t x = qtx::RawX(data + pos);
        const uint16_t y = qtx::RawY(data + pos);
        modelX += x;
        modelY += twoChannels ? y : 0;
        ++inGroup;
        // With average 3 and x values 10, 20 and 31, index goes to 2, then 3, while sumX goes to
        // 10, then 30. The third call completes the group with 61 / 3 = 20, the fraction dropped,
        // and resets index to 1 and the sums to 0.
        const qtx::AverageResult result = qtx::AddToAverage(index, sumX, sumY, x, y, twoChannels, average);
        FUZZ_CHECK(index >= 1 && index <= average);
        FUZZ_CHECK(result.complete == (inGroup == average));
        if (result.complete) {
            FUZZ_CHECK(result.averageX == modelX / uint64_t(average));
            FUZZ_CHECK(!twoChannels || result.averageY == modelY / uint64_t(average));
            FUZZ_CHECK(index == 1 && sumX == 0 && sumY == 0);
            modelX = modelY = 0;
            inGroup = 0;
        } else {
            FUZZ_CHECK(index == inGroup + 1 && sumX == modelX && sumY == modelY);
        }
        const std::string csv = qtx::NormalResultCsv(twoChannels, int32_t(pos), {x, 0.5}, {y, -0.5});
        FUZZ_CHECK(csv.size() >= 2 && csv.compare(csv.size() - 2, 2, "\r\n") == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const bool twoChannels = flags & 1;
    const bool wrap = flags & 2;
    // Gives 1 to 15, never a zero divisor: a high nibble of 14 makes 15, while 15 wraps round to
    // 1.
    const int average = 1 + (flags >> 4) % 15;
    ScriptedBoard board(data + 1, size - 1, wrap);
    CheckNormalCycle(board, twoChannels);
    CheckInterruptRead(board, twoChannels);
    // Reads the script bytes again from their start, whatever the two board checks used up.
    CheckAveraging(data + 1, size - 1, twoChannels, average);
    return 0;
}
