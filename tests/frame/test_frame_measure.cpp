// Measurement start, polling, Stop and Reset on the real main frame against the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScriptedReads.h"

namespace {

using qtxsim::Channel;

// The checks compare the whole status text, so the trailing blank after "Measure No." counts and
// must stay in step with what the frame writes.
const char *const NORMAL_STARTED = "Status: Measurement started (Setup data loaded / Normal mode) Measure No. ";
const char *const INTERRUPT_STARTED = "Status: Measurement started (Setup data loaded / Interrupt mode)";
// Expected when a normal series ends early, by Stop or by a lost board. A series that reaches its
// number, and a Stop with no run in progress, show this text followed by " with Count: n" instead.
const char *const STOPPED = "Status: Measurement stopped";
const char *const STOPPED_INTERRUPT = "Status: Measurement stopped in interrupt mode!";
const char *const NO_AGREEMENT = "Failure: Measurement stopped - readings did not agree";

// Renders a report as two upper-case hex digits per byte with single blanks between them, so bytes
// 0x00 0x11 become "00 11". The expected strings in the cases below are compared with this exact
// form. An empty report gives an empty string.
std::string Hex(const qtxsim::Report &report)
{
    std::string text;
    for (uint8_t byte : report) {
        if (!text.empty())
            text += ' ';
        text += wxString::Format("%02X", byte).ToStdString();
    }
    return text;
}

// Keeps the order in which the board received the reports, so an index in the result is also the
// index of the transfer.
std::vector<std::string> SentHex(const FrameHarness &h)
{
    std::vector<std::string> sent;
    for (const qtxsim::Report &report : h.Sent())
        sent.push_back(Hex(report));
    return sent;
}

// The command report each kind of start composes, as the board receives it on the first tick.
struct ReportCase {
    const char *name;
    int channelYMode;
    int channelXMode;
    std::function<void(TestFrame &)> start;
    // Written in the form that Hex produces. Byte 1 is the command code: 11 and 12 hex for a
    // normal run with one or two channels, 13 and 14 hex for an interrupt run with one or two
    // channels.
    const char *expected;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// failure output. It has to stay in the same namespace as ReportCase, otherwise GoogleTest falls
// back to a raw byte dump.
void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class MeasureReport : public ::testing::TestWithParam<ReportCase> {};

// Starts a run, ticks until the first exchange has reached the board and compares every report
// sent up to then. A quiet board needs several transfers for one reading, and they all have to
// carry the same bytes, because the reading count inside the report changes between cycles and not
// within one.
TEST_P(MeasureReport, BoardReceivesTheComposedReportInEveryTransferOfTheCycle)
{
    const ReportCase &c = GetParam();
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, c.channelYMode, c.channelXMode);
    c.start(f);
    ASSERT_TRUE(f.Engine().Measuring()) << f.m_textStatus->GetValue();
    EXPECT_TRUE(h.Sent().empty()) << "Start itself sends nothing";

    // Through the start-up and interval waits to the first exchange.
    for (int tick = 0; tick < 4 && h.Sent().empty(); ++tick)
        f.TickToDue();
    const std::vector<std::string> sent = SentHex(h);
    // Without this check the loop below would pass on an empty list, for example if the waits took
    // longer than the four ticks allowed above.
    ASSERT_FALSE(sent.empty());
    for (const std::string &report : sent)
        EXPECT_EQ(report, c.expected);
}

// In a normal report, bytes 2 and 3 hold the average in the top four bits and the number in the
// lower twelve: average 2 and number 10 give 0x200A, and 15 with 4095 gives 0xFFFF. Byte 4 is the
// interval and byte 5 the start-up time. An interrupt report has the time in bytes 2 and 3 (600 is
// 0x0258), then the raw low and high limit of channel X. The Y limits are not in it, as the last
// case shows: its Y limits are 0 and 0, yet X's -4 and 4 are sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureReport,
    ::testing::Values(
        ReportCase{"NormalXTenAverageTwoInterval3", CHANNEL_Y_OFF, SINGLE_ENDED,
                   [](TestFrame &f) { StartNormal(f, "10", "2", "3", "0"); }, "00 11 20 0A 03 00 00 00"},
        ReportCase{"NormalX4095Average15", CHANNEL_Y_OFF, SINGLE_ENDED,
                   [](TestFrame &f) { StartNormal(f, "4095", "15"); }, "00 11 FF FF 00 00 00 00"},
        ReportCase{"NormalXYStartupTwo", SINGLE_ENDED, SINGLE_ENDED,
                   [](TestFrame &f) { StartNormal(f, "10", "2", "0", "2"); }, "00 12 20 0A 00 02 00 00"},
        ReportCase{"InterruptXY600", SINGLE_ENDED, SINGLE_ENDED,
                   [](TestFrame &f) { StartInterrupt(f, "600", "-1", "1", "-1", "1"); },
                   "00 14 02 58 06 0C 09 F4"},
        ReportCase{"InterruptXOnly", CHANNEL_Y_OFF, SINGLE_ENDED,
                   [](TestFrame &f) { StartInterrupt(f, "750", "-0.003", "0.0019"); }, "00 13 02 EE 07 FF 08 00"},
        // A differential limit below -2.048 pF is a negative raw value, sent in two's complement.
        ReportCase{"InterruptXDifferentialMinus4", SINGLE_ENDED, DIFFERENTIAL,
                   [](TestFrame &f) { StartInterrupt(f, "1000", "-4", "4", "0", "0"); }, "00 14 03 E8 F8 60 17 A0"}),
    [](const ::testing::TestParamInfo<ReportCase> &info) { return std::string(info.param.name); });

// Bytes 6 and 7 of a normal report are a big-endian count of finished readings. It starts at 0 and
// has to stay the same through the three transfers of one cycle, so the twenty cycles here yield
// 60 reports with counts 0 to 19.
TEST(MeasureReport, EachCycleCarriesTheNumberOfReadingsCompletedBefore)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "20", "1");
    EXPECT_EQ(TickUntilStopped(f), 20);

    const std::vector<qtxsim::Report> sent = h.Sent();
    ASSERT_EQ(sent.size(), 60u); // a quiet board agrees at the first attempt
    for (size_t i = 0; i < sent.size(); ++i) {
        // Reports 0 to 2 belong to cycle 0, reports 3 to 5 to cycle 1, and so on. This division
        // holds because no attempt was repeated, which the size check above has established.
        const unsigned cycle = static_cast<unsigned>(i / 3);
        EXPECT_EQ(sent[i][6] * 256 + sent[i][7], cycle) << "report " << i;
    }
    // Report 57 is the first one of cycle 19, hence 0x13 in the last byte. Bytes 2 and 3 are
    // average 1 and number 20, packed as 0x1014.
    EXPECT_EQ(Hex(sent[57]), "00 11 10 14 00 00 00 13"); // the twentieth reading
}

// Three failed reads push the first cycle past a tick's budget, so the tick returns between a
// write and its read. Stop clicked then ends the run once that cycle is done: the status is
// told then, its reading counts, and no answer is left on the board for the next run.
TEST(MeasureStop, AStopDuringAnExchangeEndsTheRunOnceTheCycleIsDone)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "100", "1");
    h.m_board.FailReads(3);
    // One timer event is delivered and the timer is then stopped, so the run stays exactly where
    // this event left it. The two assertions that follow make sure it really stands inside a
    // cycle, with one answer waiting; if it did not, the click on Stop would test the ordinary
    // stop between cycles.
    f.SendTimerEvent();
    f.StopTimer();
    ASSERT_TRUE(f.Engine().CycleInProgress());
    ASSERT_EQ(h.m_board.PendingAnswers(), 1u);
    const wxString started = f.m_textStatus->GetValue();
    guitest::Click(f.m_buttonStop);
    EXPECT_TRUE(f.Engine().Measuring()) << "until the cycle in progress is done";
    // The status line must not announce the stop while the engine is still measuring, so it still
    // shows the text from the start.
    EXPECT_EQ(f.m_textStatus->GetValue(), started);
    TickUntilStopped(f);
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped");
    EXPECT_EQ(f.Engine().MeasureCount(), 1);
    // An answer left over here would be taken by the first read of the next run and shift every
    // answer after it by one.
    EXPECT_EQ(h.m_board.PendingAnswers(), 0u);
    // Each failed read costs a fresh report: three failures and the successful fourth try make
    // four, and the second and third transfer add one each.
    EXPECT_EQ(h.Sent().size(), 6u) << "four attempts of the first read, then two; no new cycle";
    EXPECT_NE(f.m_textResults->GetValue().Find("Measure 0001"), wxNOT_FOUND) << f.m_textResults->GetValue();
}

// A complete series: the result lines in the log and the CSV text, and how it ends.
struct SeriesCase {
    const char *name;
    int channelYMode;
    int channelXMode;
    double xPf;
    double yPf;
    // Number and average are kept as text because they are typed into the fields; the test
    // converts the number itself when it needs to count.
    const char *number;
    const char *average;
    // One line per channel for each completed group, ended by a bare line feed. The CSV text has
    // one line per group with both channels in it, ended by carriage return and line feed. Both
    // are compared character by character, including the blank after the last semicolon.
    std::string log;
    std::string csv;
    const char *status;
};

void PrintTo(const SeriesCase &c, std::ostream *os) { *os << c.name; }

class MeasureSeries : public ::testing::TestWithParam<SeriesCase> {};

// Runs a series to its natural end and checks the log, the CSV text, the status and the traffic
// against each other. The readings taken are counted apart from the results written: five readings
// at average 2 give a count of 5 but only two result lines.
TEST_P(MeasureSeries, WritesOneResultPerGroupAndStopsWithTheCount)
{
    const SeriesCase &c = GetParam();
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, c.channelYMode, c.channelXMode);
    h.m_board.SetCapacitance(Channel::X, c.xPf);
    h.m_board.SetCapacitance(Channel::Y, c.yPf);
    StartNormal(f, c.number, c.average);
    EXPECT_EQ(f.m_textStatus->GetValue(), NORMAL_STARTED);

    const int number = std::stoi(c.number);
    EXPECT_EQ(TickUntilStopped(f), number) << "one reading per tick, the last tick ends the run";
    EXPECT_EQ(f.m_textResults->GetValue(), c.log);
    EXPECT_EQ(f.Engine().CsvResults(), c.csv);
    EXPECT_EQ(f.m_textStatus->GetValue(), c.status);
    EXPECT_EQ(f.Engine().MeasureCount(), number);
    // Three transfers per reading, since the undisturbed board agrees at the first attempt.
    EXPECT_EQ(h.Sent().size(), 3u * number);

    // The history is emptied first so that the reports of the finished run cannot hide one sent by
    // the idle tick.
    h.m_board.ClearHistory();
    f.Tick();
    EXPECT_TRUE(h.Sent().empty()) << "an idle tick sends nothing";
}

// Raw values are centred on 2048 (0x0800). A single-ended count is 0.002 pF, so 1.0 pF is 2048 +
// 500 = 0x09f4. A differential count is 0.001 pF, so -0.5 pF is 2048 - 500 = 0x060c and 0.3 pF is
// 2048 + 300 = 0x092c. The number in a result line is the count of readings when the group was
// completed, which is why average 2 gives 0002, 0004 and so on.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureSeries,
    ::testing::Values(
        SeriesCase{"TenAverageTwo", CHANNEL_Y_OFF, SINGLE_ENDED, 1.0, 0.0, "10", "2",
                   "Channel X - Measure 0002: 0x09f4 / 1.000 pF\n"
                   "Channel X - Measure 0004: 0x09f4 / 1.000 pF\n"
                   "Channel X - Measure 0006: 0x09f4 / 1.000 pF\n"
                   "Channel X - Measure 0008: 0x09f4 / 1.000 pF\n"
                   "Channel X - Measure 0010: 0x09f4 / 1.000 pF\n",
                   "Measure 0002:; 0x09f4; 1.000; \r\n"
                   "Measure 0004:; 0x09f4; 1.000; \r\n"
                   "Measure 0006:; 0x09f4; 1.000; \r\n"
                   "Measure 0008:; 0x09f4; 1.000; \r\n"
                   "Measure 0010:; 0x09f4; 1.000; \r\n",
                   "Status: Measurement stopped with Count: 10"},
        // The fifth reading is taken but its group never completes.
        SeriesCase{"FiveAverageTwo", CHANNEL_Y_OFF, SINGLE_ENDED, 0.0, 0.0, "5", "2",
                   "Channel X - Measure 0002: 0x0800 / 0.000 pF\n"
                   "Channel X - Measure 0004: 0x0800 / 0.000 pF\n",
                   "Measure 0002:; 0x0800; 0.000; \r\n"
                   "Measure 0004:; 0x0800; 0.000; \r\n",
                   "Status: Measurement stopped with Count: 5"},
        // Each channel converts with its own stored mode: X single-ended, Y differential.
        SeriesCase{"TwoChannelsYDifferential", DIFFERENTIAL, SINGLE_ENDED, 1.0, -0.5, "2", "1",
                   "Channel X - Measure 0001: 0x09f4 / 1.000 pF\n"
                   "Channel Y - Measure 0001: 0x060c / -0.500 pF\n"
                   "Channel X - Measure 0002: 0x09f4 / 1.000 pF\n"
                   "Channel Y - Measure 0002: 0x060c / -0.500 pF\n",
                   "Measure 0001:; 0x09f4; 1.000; 0x060c; -0.500; \r\n"
                   "Measure 0002:; 0x09f4; 1.000; 0x060c; -0.500; \r\n",
                   "Status: Measurement stopped with Count: 2"},
        SeriesCase{"XDifferential", CHANNEL_Y_OFF, DIFFERENTIAL, 0.3, 0.0, "1", "1",
                   "Channel X - Measure 0001: 0x092c / 0.300 pF\n", "Measure 0001:; 0x092c; 0.300; \r\n",
                   "Status: Measurement stopped with Count: 1"}),
    [](const ::testing::TestParamInfo<SeriesCase> &info) { return std::string(info.param.name); });

// The count starts again with each run while the CSV text is kept, so the label "Measure 0001"
// appears twice. The capacitance is changed between the runs to tell the two lines apart.
TEST(MeasureSeries, LaterRunsAppendToTheResultsOfEarlierOnes)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "1", "1");
    TickUntilStopped(f);
    h.m_board.SetCapacitance(Channel::X, 1.0);
    StartNormal(f, "1", "1");
    TickUntilStopped(f);
    EXPECT_EQ(f.Engine().CsvResults(), "Measure 0001:; 0x0800; 0.000; \r\nMeasure 0001:; 0x09f4; 1.000; \r\n");
}

// Readings the sensor model does not produce: exact values per transfer.
struct ReadingsCase {
    const char *name;
    int channelYMode;
    const char *average;
    std::vector<std::pair<int, int>> answers; // X, Y per read; X < 0 makes that read fail
    // Reports the board receives in the whole run, including those whose read failed and those of
    // attempts that were thrown away.
    size_t expectedSent;
    std::string csv;
};

void PrintTo(const ReadingsCase &c, std::ostream *os) { *os << c.name; }

class MeasureAgreement : public ::testing::TestWithParam<ReadingsCase> {};

// Feeds exact answers to the engine and checks which value survives. Three transfers make an
// attempt; the second and third are each compared with the first, and a difference of 10 or more
// discards the attempt and starts another. The value kept is the first of the attempt that agreed.
TEST_P(MeasureAgreement, KeepsTheFirstOfThreeAgreeingReadings)
{
    const ReadingsCase &c = GetParam();
    FrameHarness h;
    ScriptedReads::Install(h);
    TestFrame &f = ConfirmSetup(h, c.channelYMode);
    // The answers are queued after the setup has been confirmed, so its traffic cannot use them up
    // and the first entry meets the first transfer of the run.
    for (const auto &answer : c.answers) {
        if (answer.first < 0)
            ScriptedReads::AddFailure();
        else
            ScriptedReads::Add(static_cast<uint16_t>(answer.first), static_cast<uint16_t>(answer.second));
    }
    const int average = std::stoi(c.average);
    // The same value is used for number and average, so the run completes exactly one group and
    // writes a single CSV line.
    StartNormal(f, c.average, c.average);
    // Repeated attempts happen within the same tick, so the number of ticks equals the number of
    // readings no matter how many transfers they took.
    EXPECT_EQ(TickUntilStopped(f), average);

    EXPECT_EQ(h.Sent().size(), c.expectedSent);
    EXPECT_EQ(f.Engine().CsvResults(), c.csv);
    // A leftover answer would mean the engine accepted a reading earlier than the case intends,
    // even if the CSV text happened to match.
    EXPECT_TRUE(ScriptedReads::Script().empty()) << "every scripted answer was read";
    EXPECT_EQ(f.m_textStatus->GetValue(), wxString::Format("Status: Measurement stopped with Count: %d", average));
}

// Gives count copies of one answer; count must not be negative, because it is converted to the
// unsigned size of the vector.
std::vector<std::pair<int, int>> Times(std::pair<int, int> answer, int count)
{
    return std::vector<std::pair<int, int>>(count, answer);
}

// Puts the parts one after the other in the order given, which is the order in which the reads
// will consume them.
std::vector<std::pair<int, int>> Join(std::initializer_list<std::vector<std::pair<int, int>>> parts)
{
    std::vector<std::pair<int, int>> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The loops that fill the script test for a negative X and then ignore Y, so the 0 has no meaning.
const std::pair<int, int> FAIL{-1, 0};

// The tolerance is 9 counts: 0x080A is 10 above 0x0800 and repeats, while 0x0809 and 0x07F7 pass.
// All three transfers are made before a difference discards the attempt, so one repeat gives 3 + 3
// = 6 reports. With a failing second transfer the sum is 1 + 7 + 3 = 11. In the averaging case
// 2049 and 2050 sum to 4099, and 4099 / 2 gives 2049, which is 0x0801.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureAgreement,
    ::testing::Values(
        // +9 and -9 from the first agree, though the second and third are 18 apart.
        ReadingsCase{"NineEitherWayAgrees", CHANNEL_Y_OFF, "1", {{0x0800, 0}, {0x0809, 0}, {0x07F7, 0}}, 3,
                     "Measure 0001:; 0x0800; 0.000; \r\n"},
        ReadingsCase{"TenAboveRepeats", CHANNEL_Y_OFF, "1",
                     {{0x0800, 0}, {0x080A, 0}, {0x0800, 0}, {0x0805, 0}, {0x0805, 0}, {0x0805, 0}}, 6,
                     "Measure 0001:; 0x0805; 0.010; \r\n"},
        ReadingsCase{"ThirdTenBelowRepeats", CHANNEL_Y_OFF, "1",
                     {{0x0800, 0}, {0x0800, 0}, {0x07F6, 0}, {0x0801, 0}, {0x0801, 0}, {0x0801, 0}}, 6,
                     "Measure 0001:; 0x0801; 0.002; \r\n"},
        ReadingsCase{"TwoChannelsYTenApartRepeats", SINGLE_ENDED, "1",
                     {{0x0800, 0x0900}, {0x0800, 0x090A}, {0x0800, 0x0900},
                      {0x0801, 0x0901}, {0x0801, 0x0901}, {0x0801, 0x0901}},
                     6, "Measure 0001:; 0x0801; 0.002; 0x0901; 0.514; \r\n"},
        // Code 17 looks at channel X only, whatever the Y bytes hold.
        ReadingsCase{"OneChannelIgnoresY", CHANNEL_Y_OFF, "1", {{0x0800, 0x0100}, {0x0800, 0x0F00}, {0x0800, 0x0500}},
                     3, "Measure 0001:; 0x0800; 0.000; \r\n"},
        // A second transfer that fails all 7 times costs the attempt.
        ReadingsCase{"FailedSecondTransferRepeats", CHANNEL_Y_OFF, "1",
                     Join({{{0x0700, 0}}, Times(FAIL, 7), Times({0x0803, 0}, 3)}), 11,
                     "Measure 0001:; 0x0803; 0.006; \r\n"},
        // 4099 / 2: the remainder is dropped.
        ReadingsCase{"AverageDropsTheRemainder", CHANNEL_Y_OFF, "2",
                     Join({Times({0x0801, 0}, 3), Times({0x0802, 0}, 3)}), 6, "Measure 0002:; 0x0801; 0.002; \r\n"},
        // Fifteen readings of 0xF000 / 0xFFFF sum far beyond 16 bits.
        ReadingsCase{"FifteenLargeReadingsAverageExactly", SINGLE_ENDED, "15", Times({0xF000, 0xFFFF}, 45), 45,
                     "Measure 0015:; 0xf000; 118.784; 0xffff; 126.974; \r\n"}),
    [](const ::testing::TestParamInfo<ReadingsCase> &info) { return std::string(info.param.name); });

TEST(MeasureAgreement, BoardDisagreeingBy10IsReadAgain)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    h.m_board.SetDisagree(2, 10); // the first reading is pushed by 10, the second is not
    StartNormal(f, "1", "1");
    f.Tick();
    // The first attempt of three transfers is discarded and a second one follows in the same tick.
    // The CSV line then has to show the undisturbed 0x0800 and not the value raised by 10.
    EXPECT_EQ(h.Sent().size(), 6u);
    EXPECT_EQ(f.Engine().CsvResults(), "Measure 0001:; 0x0800; 0.000; \r\n");
}

// Readings that never agree end the run after 100 attempts instead of holding the GUI thread.
struct BoundCase {
    const char *name;
    // Applied in the middle of the run, after two good readings. It either changes the board or
    // queues answers in the script.
    std::function<void(FrameHarness &)> fault;
    // Includes the repeats of a failing transfer, so the total expected in the last tick is 100
    // times this number: 300, 800 or 900 reports.
    size_t reportsPerAttempt;
};

void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

class MeasureBound : public ::testing::TestWithParam<BoundCase> {};

// Takes two good readings, brings in the fault and expects the next tick to use up all its
// attempts and end the run. The collected results and the count of 2 must survive, and no partial
// reading may be added to them.
TEST_P(MeasureBound, StopsAfter100AttemptsAndKeepsWhatWasCollected)
{
    const BoundCase &c = GetParam();
    FrameHarness h;
    ScriptedReads::Install(h);
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "10", "1");
    // The script is still empty here and the reads return 0x0800, the board's value for 0 pF.
    // These two readings give the later checks something that could be lost.
    f.Tick();
    f.Tick();
    const wxString logBefore = f.m_textResults->GetValue();
    const std::string csvBefore = f.Engine().CsvResults();
    ASSERT_EQ(csvBefore, "Measure 0001:; 0x0800; 0.000; \r\nMeasure 0002:; 0x0800; 0.000; \r\n");

    c.fault(h);
    h.m_board.ClearHistory();
    f.Tick();
    EXPECT_EQ(h.Sent().size(), 100 * c.reportsPerAttempt);
    EXPECT_FALSE(f.Engine().Measuring());
    // A failure after the first transfer, or readings that disagree, do not count as a lost board.
    // That is what separates this ending from a first transfer that fails all its tries, after
    // which the engine is no longer connected.
    EXPECT_TRUE(f.Engine().Connected()) << "the board still answers";
    EXPECT_EQ(f.m_textStatus->GetValue(), NO_AGREEMENT);
    EXPECT_EQ(f.Engine().MeasureCount(), 2);
    EXPECT_EQ(f.m_textResults->GetValue(), logBefore);
    EXPECT_EQ(f.Engine().CsvResults(), csvBefore);

    h.m_board.ClearHistory();
    f.Tick();
    EXPECT_TRUE(h.Sent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureBound,
    ::testing::Values(
        BoundCase{"BoardAlwaysDisagrees",
                  [](FrameHarness &h) { h.m_board.SetDisagree(qtxsim::Faults::DISAGREE_ALWAYS, 10); }, 3},
        BoundCase{"SecondTransferNeverAnswers",
                  [](FrameHarness &) {
                      // The script has to cover all 100 attempts: a good first transfer followed
                      // by seven failures, which is every try the second transfer has. With fewer
                      // failures the next good answer would be taken as the second transfer and
                      // the rest of the script would slip.
                      for (int attempt = 0; attempt < 100; ++attempt) {
                          ScriptedReads::Add(0x0800);
                          for (int i = 0; i < 7; ++i)
                              ScriptedReads::AddFailure();
                      }
                  },
                  8},
        BoundCase{"ThirdTransferNeverAnswers",
                  [](FrameHarness &) {
                      // The first two transfers agree, so the third is reached and its seven tries
                      // all fail. That makes 1 + 1 + 7 = 9 reports per attempt.
                      for (int attempt = 0; attempt < 100; ++attempt) {
                          ScriptedReads::Add(0x0800);
                          ScriptedReads::Add(0x0800);
                          for (int i = 0; i < 7; ++i)
                              ScriptedReads::AddFailure();
                      }
                  },
                  9}),
    [](const ::testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.name); });

// A first transfer that fails all 7 times: the board counts as lost and the run ends.
TEST(MeasureBoardLost, FirstTransferFailureStopsEitherKindOfRun)
{
    // The frame and board are created anew for each kind of run, because the first pass leaves its
    // engine disconnected.
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupt" : "normal");
        FrameHarness h;
        TestFrame &f = ConfirmSetup(h);
        if (interrupt)
            StartInterrupt(f, "600", "-1", "1");
        else
            StartNormal(f, "10", "1");
        // A good cycle comes first, so that the loss happens in a run that is under way. In the
        // normal run it also leaves one CSV line that must be kept; the interrupt run has none,
        // since its reading lies inside the limits.
        f.Tick();
        const std::string csvBefore = f.Engine().CsvResults();
        // Seven failures use up exactly the tries of one transfer, so the next cycle cannot get
        // past its first transfer and the board receives seven reports.
        h.m_board.FailReads(7);
        h.m_board.ClearHistory();
        // The interrupt run waits before its next cycle.
        TickUntilStopped(f);
        EXPECT_EQ(h.Sent().size(), 7u);
        EXPECT_FALSE(f.Engine().Measuring());
        EXPECT_FALSE(f.Engine().InterruptMode());
        EXPECT_FALSE(f.Engine().Connected());
        EXPECT_EQ(f.m_textStatus->GetValue(), interrupt ? STOPPED_INTERRUPT : STOPPED);
        EXPECT_EQ(f.Engine().CsvResults(), csvBefore) << "the failed cycle yields no reading";
    }
}

// Interrupt mode with both channels, limits -1 and 1 pF single-ended (raw 1548 and 2548).
struct InterruptCase {
    const char *name;
    int channelYMode;
    double xPf;
    double yPf;
    std::string log; // empty: nothing is out and the run goes on
    std::string csv;
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.name; }

class MeasureInterrupt : public ::testing::TestWithParam<InterruptCase> {};

// Sets the capacitances, runs one cycle and checks either that the run goes on silently or that it
// ends with the lines of the channels that are out. An interrupt cycle compares two readings where
// a normal one compares three, hence the two reports.
TEST_P(MeasureInterrupt, ReadingOutsideTheWindowEndsTheRunWithItsLines)
{
    const InterruptCase &c = GetParam();
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, c.channelYMode);
    h.m_board.SetCapacitance(Channel::X, c.xPf);
    h.m_board.SetCapacitance(Channel::Y, c.yPf);
    if (c.channelYMode == CHANNEL_Y_OFF)
        StartInterrupt(f, "600", "-1", "1");
    else
        StartInterrupt(f, "600", "-1", "1", "-1", "1");
    EXPECT_EQ(f.m_textStatus->GetValue(), INTERRUPT_STARTED);

    f.Tick();
    EXPECT_EQ(h.Sent().size(), 2u) << "two agreeing readings";
    EXPECT_EQ(f.m_textResults->GetValue(), c.log);
    EXPECT_EQ(f.Engine().CsvResults(), c.csv);
    // Interrupt cycles are not counted as measurements, whether or not a channel is out.
    EXPECT_EQ(f.Engine().MeasureCount(), 0);
    // A case without a log text lies inside the window, so the run must still be going and the
    // checks for an ended run do not apply.
    if (c.log.empty()) {
        EXPECT_TRUE(f.Engine().Measuring());
        EXPECT_EQ(f.m_textStatus->GetValue(), INTERRUPT_STARTED);
        return;
    }
    EXPECT_FALSE(f.Engine().Measuring());
    EXPECT_FALSE(f.Engine().InterruptMode());
    EXPECT_EQ(f.m_textStatus->GetValue(), STOPPED_INTERRUPT);
    h.m_board.ClearHistory();
    f.Tick();
    EXPECT_TRUE(h.Sent().empty());
}

// All values are single-ended with 500 counts per pF: 1.2 pF is 2048 + 600 = 0x0a58 and -1.2 pF is
// 0x05a8. The limit of -1 pF is 1548 and counts as inside; -1.002 pF is 1547 and is out. When Y
// alone is out, the CSV line keeps the two X columns empty, which gives the three semicolons in a
// row and leaves the Y values in their usual columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureInterrupt,
    ::testing::Values(
        InterruptCase{"XOut", SINGLE_ENDED, 1.2, 0.0, "Interrupt on Channel X detected!\nChannel X: 0x0a58 / 1.200 \n",
                      "Interrupt on Channel X detected!; 0x0a58; 1.200;\r\n"},
        InterruptCase{"YOut", SINGLE_ENDED, 0.0, -1.2, "Interrupt on Channel Y detected!\nChannel Y: 0x05a8 / -1.200 \n",
                      "Interrupt on Channel Y detected!;;; 0x05a8; -1.200;\r\n"},
        InterruptCase{"BothOut", SINGLE_ENDED, -1.2, 1.2,
                      "Interrupt on Channel X+Y detected!\nChannel X: 0x05a8 / -1.200 \nChannel Y: 0x0a58 / 1.200 \n",
                      "Interrupt on Channel X+Y detected!; 0x05a8; -1.200; 0x0a58; 1.200;\r\n"},
        // A reading equal to a limit is inside.
        InterruptCase{"OnTheLimitsInside", SINGLE_ENDED, -1.0, 1.0, "", ""},
        InterruptCase{"OneCountBelowOut", SINGLE_ENDED, -1.002, 0.0,
                      "Interrupt on Channel X detected!\nChannel X: 0x060b / -1.002 \n",
                      "Interrupt on Channel X detected!; 0x060b; -1.002;\r\n"},
        // Code 19 never looks at the Y bytes.
        InterruptCase{"XOnlyIgnoresY", CHANNEL_Y_OFF, 0.0, 3.0, "", ""},
        InterruptCase{"XOnlyOut", CHANNEL_Y_OFF, 1.2, 0.0,
                      "Interrupt on Channel X detected!\nChannel X: 0x0a58 / 1.200 \n",
                      "Interrupt on Channel X detected!; 0x0a58; 1.200;\r\n"}),
    [](const ::testing::TestParamInfo<InterruptCase> &info) { return std::string(info.param.name); });

// Follows the two-reading comparison of an interrupt cycle when the pair disagrees or a read
// fails. Unlike a normal cycle it does not start over: a third reading replaces a disagreeing
// pair, and if that one cannot be had, the first reading is used.
TEST(MeasureInterrupt, DisagreeingPairIsReadOnceMoreAndThatReadingCounts)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> answers;
        size_t sent;
        bool fired;
    };
    // In the cases that fire, the value 0x0a58 stands where the deciding reading is expected, and
    // the other readings lie inside the window or are failures. Taking the wrong one would
    // therefore leave the run going. The report counts are 2 + 1 = 3 with a third reading, 2 + 7 =
    // 9 when the third fails and 1 + 7 = 8 when the second fails.
    const Case cases[] = {
        {"agreeing pair", {{0x0800, 0}, {0x0809, 0}}, 2, false},
        {"disagreeing pair, third out", {{0x0800, 0}, {0x0900, 0}, {0x0a58, 0}}, 3, true},
        {"disagreeing pair, third fails, first kept", {{0x0a58, 0}, {0x0800, 0}, FAIL, FAIL, FAIL, FAIL, FAIL, FAIL, FAIL},
         9, true},
        {"second fails, no comparison", {{0x0a58, 0}, FAIL, FAIL, FAIL, FAIL, FAIL, FAIL, FAIL}, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        ScriptedReads::Install(h);
        TestFrame &f = ConfirmSetup(h);
        for (const auto &answer : c.answers) {
            if (answer.first < 0)
                ScriptedReads::AddFailure();
            else
                ScriptedReads::Add(static_cast<uint16_t>(answer.first));
        }
        StartInterrupt(f, "600", "-1", "1");
        f.Tick();
        EXPECT_EQ(h.Sent().size(), c.sent);
        EXPECT_EQ(f.Engine().Measuring(), !c.fired);
        EXPECT_EQ(f.Engine().CsvResults(), c.fired ? "Interrupt on Channel X detected!; 0x0a58; 1.200;\r\n" : "");
    }
}

// Start's checks, in the order it makes them: each case fails at exactly one of them.
struct StartCase {
    const char *name;
    int channelYMode;
    bool interrupt;
    std::vector<const char *> values; // normal: number, average, startup, interval; interrupt: time, limits
    const char *status;               // null: left as it was
    const char *box;                  // message box with caption "Message", or null
    bool starts;
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class MeasureStartChecks : public ::testing::TestWithParam<StartCase> {};

// Fills the page, presses Start and checks where the complaint appears: range errors go to the
// status line, limits in the wrong order go to a message box and leave the status line alone. A
// refused start must also leave the command unchanged and the board without traffic.
TEST_P(MeasureStartChecks, ReportsTheFirstFailingCheckAndStartsNothing)
{
    const StartCase &c = GetParam();
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, c.channelYMode);
    std::vector<wxString> v(c.values.begin(), c.values.end());
    // Cases list just the values they need. The missing ones become empty strings, so the indexes
    // up to v[4] below are valid.
    v.resize(5);
    // The normal values are listed as start-up before interval, but FillNormal takes the interval
    // first, hence v[3] before v[2].
    if (c.interrupt)
        FillInterrupt(f, v[0], v[1], v[2], v[3], v[4]);
    else
        FillNormal(f, v[0], v[1], v[3], v[2]);
    // A marker that the frame itself never writes in these cases, so a null status can be checked
    // as "still unchanged".
    f.m_textStatus->SetValue("before");
    const uint16_t commandBefore = f.Engine().MeasureCommand();
    guitest::Click(f.m_buttonStart);

    EXPECT_EQ(f.m_textStatus->GetValue(), c.status ? c.status : "before");
    if (c.box) {
        ASSERT_EQ(h.m_messages.size(), 1u);
        EXPECT_EQ(h.m_messages[0].message, c.box);
        EXPECT_EQ(h.m_messages[0].caption, "Message");
        EXPECT_EQ(h.m_messages[0].style, wxOK | wxCENTRE);
    } else {
        EXPECT_TRUE(h.m_messages.empty());
    }
    EXPECT_EQ(f.Engine().Measuring(), c.starts);
    if (!c.starts) {
        EXPECT_EQ(f.Engine().MeasureCommand(), commandBefore);
        f.Tick();
        EXPECT_TRUE(h.Sent().empty());
    }
}

// Several cases hold more than one bad value, and the message shows which check came first. For a
// normal run the order is number, average, number against average, start-up, interval. For an
// interrupt run it is time, X range, Y range, X order, Y order. The limits may reach 2 pF either
// way with channel Y off and 4 pF with it on, so 2.5 is refused in one case and accepted in
// another.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureStartChecks,
    ::testing::Values(
        StartCase{"NumberZeroFirst", CHANNEL_Y_OFF, false, {"0", "16", "300", "300"},
                  "Violation: Number of Measurements must be between 1 and 4095!", nullptr, false},
        StartCase{"Number4096", CHANNEL_Y_OFF, false, {"4096", "1", "0", "0"},
                  "Violation: Number of Measurements must be between 1 and 4095!", nullptr, false},
        StartCase{"AverageSixteen", CHANNEL_Y_OFF, false, {"10", "16", "300", "300"},
                  "Violation: Average must be between 1 and 15!", nullptr, false},
        StartCase{"NumberBelowAverageBeforeStartup", CHANNEL_Y_OFF, false, {"4", "5", "300", "300"},
                  "Failure: Number of Measurements have to be bigger or equal Average!", nullptr, false},
        StartCase{"StartupTooLong", CHANNEL_Y_OFF, false, {"5", "5", "256", "256"},
                  "Violation: StartUp Time must be between 0 and 255!", nullptr, false},
        StartCase{"IntervalTooLong", CHANNEL_Y_OFF, false, {"5", "5", "0", "256"},
                  "Violation: Time Intervall must be between 0 and 255!", nullptr, false},
        StartCase{"NumberEqualToAverageStarts", CHANNEL_Y_OFF, false, {"5", "5", "0", "0"}, NORMAL_STARTED, nullptr,
                  true},
        StartCase{"InterruptTime599", CHANNEL_Y_OFF, true, {"599", "9", "9"},
                  "Violation: Interrupt Time must be between 600 and 1000!", nullptr, false},
        StartCase{"InterruptTime1001", CHANNEL_Y_OFF, true, {"1001", "0", "0"},
                  "Violation: Interrupt Time must be between 600 and 1000!", nullptr, false},
        StartCase{"XLimitBeyondTwoWithoutY", CHANNEL_Y_OFF, true, {"600", "2.5", "3"},
                  "Violation: X Low Limits must be between -2.000 and 2.000 pF!", nullptr, false},
        StartCase{"XHighLimitBeyondTwoWithoutY", CHANNEL_Y_OFF, true, {"600", "-1", "2.5"},
                  "Violation: X High Limits must be between -2.000 and 2.000 pF!", nullptr, false},
        StartCase{"XLimitBeyondTwoWithYStarts", SINGLE_ENDED, true, {"1000", "2.5", "3", "0", "0"}, INTERRUPT_STARTED,
                  nullptr, true},
        StartCase{"YLimitCheckedBeforeXOrder", SINGLE_ENDED, true, {"600", "1", "0.5", "-5", "0"},
                  "Violation: Y Low Limits must be between -4.000 and 4.000 pF!", nullptr, false},
        StartCase{"YHighLimit", SINGLE_ENDED, true, {"600", "0", "1", "0", "4.5"},
                  "Violation: Y High Limits must be between -4.000 and 4.000 pF!", nullptr, false},
        StartCase{"XOrder", CHANNEL_Y_OFF, true, {"600", "1", "0.5"}, nullptr,
                  "Channel X: Lower Limit is bigger than Upper Limit!", false},
        StartCase{"XOrderBeforeYOrder", SINGLE_ENDED, true, {"600", "1", "0.5", "1", "0.5"}, nullptr,
                  "Channel X: Lower Limit is bigger than Upper Limit!", false},
        StartCase{"YOrder", SINGLE_ENDED, true, {"600", "0", "0.5", "1", "0.5"}, nullptr,
                  "Channel Y: Lower Limit is bigger than Upper Limit!", false},
        StartCase{"EqualLimitsStart", CHANNEL_Y_OFF, true, {"600", "0.5", "0.5"}, INTERRUPT_STARTED, nullptr, true}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

TEST(MeasureStartChecks, SetupThenRunningAreCheckedFirst)
{
    FrameHarness h;
    // Connected but without a confirmed setup, which is the state the first check is about.
    TestFrame &f = h.Connect();
    StartNormal(f, "10", "1");
    EXPECT_EQ(f.m_textStatus->GetValue(), "Failure: Measurement could not start - no Setup data!");
    EXPECT_FALSE(f.Engine().Measuring());

    ConfirmAndFinish(f);
    StartNormal(f, "10", "1");
    f.Tick();
    h.m_board.ClearHistory();

    // A second Start changes nothing but the status line, even with bad values.
    StartNormal(f, "0", "3");
    EXPECT_EQ(f.m_textStatus->GetValue(), "Failure: Measurement is still running could not start another!");
    // The fields now hold 0 and 3, but the running series keeps the values it was started with.
    EXPECT_EQ(f.Engine().MeasureTarget(), 10);
    f.Tick();
    ASSERT_FALSE(h.Sent().empty());
    // The run continues with number 10 and average 1, packed as 0x100A, and the last byte says
    // that one reading was completed before.
    EXPECT_EQ(Hex(h.Sent()[0]), "00 11 10 0A 00 00 00 01");

    // The setup check comes before the running check.
    guitest::Click(f.m_buttonClear);
    // Clearing the setup does not stop the run, so both reasons to refuse a start now hold at
    // once. The message after the click shows which of the two is tested first.
    ASSERT_FALSE(f.Engine().Setup().loaded);
    guitest::Click(f.m_buttonStart);
    EXPECT_EQ(f.m_textStatus->GetValue(), "Failure: Measurement could not start - no Setup data!");
    EXPECT_TRUE(f.Engine().Measuring());
}

TEST(MeasureInterruptFields, CheckingPreparesThePageUncheckingKeepsTheTexts)
{
    for (bool channelY : {false, true}) {
        SCOPED_TRACE(channelY ? "channel Y on" : "channel Y off");
        FrameHarness h;
        TestFrame &f = ConfirmSetup(h, channelY ? SINGLE_ENDED : CHANNEL_Y_OFF);
        wxTextCtrl *normal[] = {f.m_textNumMeasurements, f.m_textStartupTime, f.m_textMeasureInterval,
                                f.m_textAverage};
        // Any value other than 600 will do here; it proves that checking the box overwrites the
        // field.
        f.m_textInterruptTime->SetValue("850");

        guitest::Toggle(f.m_checkInterruptMode, true);
        EXPECT_EQ(f.m_textInterruptTime->GetValue(), "600");
        EXPECT_TRUE(f.m_textInterruptTime->IsEnabled());
        EXPECT_TRUE(f.m_textLowerLimitX->IsEnabled());
        EXPECT_TRUE(f.m_textUpperLimitX->IsEnabled());
        // The Y limits open up only when channel Y is in use, while the X limits are enabled in
        // both passes.
        EXPECT_EQ(f.m_textLowerLimitY->IsEnabled(), channelY);
        EXPECT_EQ(f.m_textUpperLimitY->IsEnabled(), channelY);
        for (wxTextCtrl *field : normal)
            EXPECT_FALSE(field->IsEnabled());

        // Entered while the box is checked, to show further down that unchecking disables the
        // fields but leaves their texts.
        f.m_textInterruptTime->SetValue("900");
        f.m_textLowerLimitX->SetValue("-1");
        guitest::Toggle(f.m_checkInterruptMode, false);
        for (wxTextCtrl *field :
             {f.m_textInterruptTime, f.m_textLowerLimitX, f.m_textUpperLimitX, f.m_textLowerLimitY, f.m_textUpperLimitY})
            EXPECT_FALSE(field->IsEnabled());
        EXPECT_EQ(f.m_textInterruptTime->GetValue(), "900");
        EXPECT_EQ(f.m_textLowerLimitX->GetValue(), "-1");
        for (wxTextCtrl *field : normal)
            EXPECT_TRUE(field->IsEnabled());

        guitest::Toggle(f.m_checkInterruptMode, true);
        EXPECT_EQ(f.m_textInterruptTime->GetValue(), "600") << "every time the box is checked";
    }
}

// Start turns the limits into raw counts, cutting fractions off toward zero, and writes the result
// back into the fields. For X in single-ended mode -0.003 pF is -1.5 counts and becomes -1, shown
// as -0.002, and 0.0019 pF is less than one count and becomes 0.
TEST(MeasureInterruptFields, StartShowsTheQuantisedLimitsInTheModesOfTheChoices)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    // The choices at Start decide, not the modes stored by Confirm.
    guitest::Choose(f.m_choiceModeY, DIFFERENTIAL);
    StartInterrupt(f, "600", "-0.003", "0.0019", "-1.2345", "1.2345");
    ASSERT_TRUE(f.Engine().Measuring()) << f.m_textStatus->GetValue();
    EXPECT_EQ(f.m_textLowerLimitX->GetValue(), "-0.002");
    EXPECT_EQ(f.m_textUpperLimitX->GetValue(), "0.000");
    EXPECT_EQ(f.m_textLowerLimitY->GetValue(), "-1.234");
    EXPECT_EQ(f.m_textUpperLimitY->GetValue(), "1.234");
    // The displayed 1.234 cannot tell the modes apart, because single-ended rounding gives 617
    // counts and the same text. The raw value can: 1234 counts from the centre means that Y was
    // converted as differential.
    EXPECT_EQ(f.Engine().InterruptLimits().rawLowY, 2048 - 1234);
    EXPECT_EQ(f.Engine().InterruptLimits().rawHighY, 2048 + 1234);
    EXPECT_FALSE(f.Engine().InterruptLimits().ySingleEnded) << "the plot shows the band in this mode";
}

TEST(MeasureStop, StatusTellsHowTheRunEnded)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    guitest::Click(f.m_buttonStop);
    // Stop is accepted with no run in progress and reports the last count, which is still 0.
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped with Count: 0") << "before any run";

    StartNormal(f, "10", "1");
    for (int i = 0; i < 4; ++i)
        f.Tick();
    guitest::Click(f.m_buttonStop);
    EXPECT_EQ(f.m_textStatus->GetValue(), STOPPED);
    EXPECT_FALSE(f.Engine().Measuring());
    // Four of the ten readings were taken, and stopping early keeps them, each with its own CSV
    // line because the average is 1.
    EXPECT_EQ(f.Engine().MeasureCount(), 4);
    h.m_board.ClearHistory();
    f.Tick();
    EXPECT_TRUE(h.Sent().empty()) << "the board simply hears nothing more";
    EXPECT_EQ(std::count(f.Engine().CsvResults().begin(), f.Engine().CsvResults().end(), '\n'), 4);

    // The interrupt box decides the text, even for a normal series.
    StartNormal(f, "10", "1");
    f.Tick();
    // The box is checked while a normal series is running. It does not change the series, but it
    // selects the text that Stop shows.
    guitest::Toggle(f.m_checkInterruptMode, true);
    guitest::Click(f.m_buttonStop);
    EXPECT_EQ(f.m_textStatus->GetValue(), STOPPED_INTERRUPT);
}

// Fills every field with something other than its default, presses Reset during a run and then
// lets the run finish. Reset touches the page and the collected results; the engine keeps its
// count, its target and its running state.
TEST(MeasureReset, RestoresTheDefaultsAndEmptiesTheResultsWithoutStoppingTheRun)
{
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h);
    StartNormal(f, "10", "1", "0", "0");
    f.Tick();
    f.Tick();
    guitest::Toggle(f.m_checkInterruptMode, true);
    FillInterrupt(f, "700", "-1", "1", "-2", "2");
    f.m_textNumMeasurements->SetValue("33");

    guitest::Click(f.m_buttonReset);
    const std::pair<wxTextCtrl *, const char *> defaults[] = {
        {f.m_textNumMeasurements, "1"}, {f.m_textStartupTime, "0"}, {f.m_textMeasureInterval, "0"}, {f.m_textAverage, "1"}};
    for (const auto &field : defaults) {
        EXPECT_EQ(field.first->GetValue(), field.second);
        EXPECT_TRUE(field.first->IsEnabled());
    }
    EXPECT_FALSE(f.m_checkInterruptMode->GetValue());
    for (wxTextCtrl *field :
         {f.m_textInterruptTime, f.m_textLowerLimitX, f.m_textUpperLimitX, f.m_textLowerLimitY, f.m_textUpperLimitY}) {
        // Checking the box by hand writes 600 into the time field, so an empty field here shows
        // that Reset's own change of the box did not go through that path.
        EXPECT_TRUE(field->GetValue().empty()) << "unchecking sent no event that would fill in 600";
        EXPECT_FALSE(field->IsEnabled());
    }
    EXPECT_TRUE(f.m_textResults->GetValue().empty());
    EXPECT_TRUE(f.Engine().CsvResults().empty());
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Reset performed");

    // The run goes on into the emptied results.
    EXPECT_TRUE(f.Engine().Measuring());
    f.Tick();
    // The first line after Reset is numbered 0003 because the two readings taken before it still
    // count, although their lines are gone.
    EXPECT_EQ(f.m_textResults->GetValue(), "Channel X - Measure 0003: 0x0800 / 0.000 pF\n");
    EXPECT_EQ(f.Engine().CsvResults(), "Measure 0003:; 0x0800; 0.000; \r\n");
    // The run goes on to its original ten readings, even though the number field has shown 1 since
    // the Reset.
    TickUntilStopped(f);
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped with Count: 10");

    // Reset leaves the count: Stop still reports the last run.
    guitest::Click(f.m_buttonReset);
    // No run is in progress at this point, so Stop answers with the kept count, just as it gave 0
    // before any run.
    guitest::Click(f.m_buttonStop);
    EXPECT_EQ(f.m_textStatus->GetValue(), "Status: Measurement stopped with Count: 10");
}

} // namespace
