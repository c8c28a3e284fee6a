/*
 * Runs TransferReport against scripted write and read functions and checks its retries, the order
 * of its steps and the delay it requests. The fakes are plain functions with no context argument,
 * so they share g_script with the tests. A test sets the script first, calls Run, then inspects
 * the counters, the event list and the buffers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSleeper.h"
#include "Transfer.h"

namespace {

// A scripted board: counts calls, logs the order of calls and sleeps, answers from attempt N on.
struct Script {
    int writes = 0;
    int reads = 0;
    // Counts reads from 1 and holds from there on: with 3, reads 1 and 2 return 0 and the third
    // fills the report.
    int answerOnRead = 0; // 0: never answers
    bool writesFail = false;
    std::vector<std::string> events;
} g_script;

// Logs byte 1 of the report, which is 0x05 in m_out, hence the "write 5" entries. A failing write
// is still counted and logged.
int FakeWrite(unsigned char *report)
{
    ++g_script.writes;
    g_script.events.push_back("write " + std::to_string(report[1]));
    return g_script.writesFail ? 0x100 : 1; // 0x100: nonzero, but its lowest byte says false
}

int FakeRead(unsigned char *report)
{
    ++g_script.reads;
    g_script.events.push_back("read");
    if (g_script.answerOnRead != 0 && g_script.reads >= g_script.answerOnRead) {
        report[0] = 0x0A;
        report[1] = 0x1B;
        return 1;
    }
    return 0;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_script outlives the fixture, so without this reset counts and events would leak into
        // the next test.
        g_script = Script{};
        m_functions.writeData = FakeWrite;
        m_functions.readData = FakeRead;
        // Puts sleeps into the same list as writes and reads, which lets one comparison check
        // their relative order.
        m_sleeper.OnSleep([](unsigned int ms) { g_script.events.push_back("sleep " + std::to_string(ms)); });
    }
    bool Run(unsigned int beforeWrite, unsigned int beforeRead)
    {
        return hid::TransferReport(m_functions, m_sleeper, m_out, m_in, beforeWrite, beforeRead);
    }

    hid::HidFunctions m_functions;
    RecordingSleeper m_sleeper;
    unsigned char m_out[8] = {0x00, 0x05, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Starts with nonzero values, so an untouched buffer can be told from a cleared one.
    unsigned char m_in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(Transfer, BoardThatNeverAnswersGetsTheCommandSevenTimes)
{
    EXPECT_FALSE(Run(0, 1500));
    EXPECT_EQ(g_script.writes, 7);
    EXPECT_EQ(g_script.reads, 7);
    // The read delay is spent on the last attempt too: 7 times 1500 is 10500 ms.
    EXPECT_EQ(m_sleeper.TotalMs(), 7u * 1500u);
    // The buffer is read in place and never cleared by the transaction.
    EXPECT_EQ(m_in[0], 1);
    EXPECT_EQ(m_in[7], 8);
}

TEST_F(Transfer, EachAttemptSleepsWritesSleepsReads)
{
    g_script.answerOnRead = 3;
    EXPECT_TRUE(Run(100, 200));
    EXPECT_EQ(g_script.writes, 3);
    EXPECT_EQ(g_script.reads, 3);
    const std::vector<std::string> attempt = {"sleep 100", "write 5", "sleep 200", "read"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(g_script.events, expected);
    EXPECT_EQ(m_in[0], 0x0A);
    EXPECT_EQ(m_in[1], 0x1B);
}

TEST_F(Transfer, FailedWriteSkipsTheReadAndOnlyTheWriteDelayIsSpent)
{
    g_script.writesFail = true;
    // The first read would succeed, so the false result comes from the writes alone.
    g_script.answerOnRead = 1;
    EXPECT_FALSE(Run(100, 200));
    EXPECT_EQ(g_script.writes, 7);
    EXPECT_EQ(g_script.reads, 0);
    // 700 ms in all; spending the read delay as well would make it 2100.
    EXPECT_EQ(m_sleeper.TotalMs(), 7u * 100u);
}

TEST_F(Transfer, ZeroDelaysRunTheAttemptsBackToBack)
{
    EXPECT_FALSE(Run(0, 0));
    EXPECT_EQ(g_script.writes, 7);
    EXPECT_EQ(m_sleeper.TotalMs(), 0u);
}

TEST_F(Transfer, FirstAnswerEndsAtOnce)
{
    g_script.answerOnRead = 1;
    EXPECT_TRUE(Run(0, 20));
    EXPECT_EQ(g_script.writes, 1);
    EXPECT_EQ(m_sleeper.TotalMs(), 20u);
}

} // namespace
