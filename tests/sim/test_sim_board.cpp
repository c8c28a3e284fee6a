/*
 * Tests the simulated board through its C++ class: commands and answers, readings, transaction
 * rules, repeatability, plugging, injected faults and the trace. A test builds a Bench from a
 * Scenario, opens the board with Find, sends eight-byte reports with Write and takes answers with
 * Read; Transact and MeasureX wrap one such pair. The board takes its time from bench.now, so a
 * test moves the clock by assigning that field before the next call. Expected readings follow from
 * a centre of 2048 counts, 500 counts per pF single-ended or 1000 differential, and 0.18 pF per
 * adjust step.
 */
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace simtest;

namespace {

// Lies outside what two report bytes can hold (0 to 0xFFFF), so it cannot be mistaken for an
// expected value.
constexpr int ANY = -1;

// A board found and open on a quiet scenario.
struct OpenBench : Bench {
    // The result of Find is dropped here, so a scenario that starts unplugged gives a bench whose
    // board is still closed.
    explicit OpenBench(const Scenario &scenario = QuietScenario()) : Bench(scenario)
    {
        board.Find(SimBoard::VENDOR_ID, SimBoard::PRODUCT_ID);
    }
};

// One row of the command table. Each row runs on a new board, so the expected registers build on
// the starting values: 0x0800 for calibration and 0 for the adjust registers.
struct CommandCase {
    const char *name;
    Report out;
    bool answers;
    // Compared only when answers is set, and then without a test for ANY, so an answering row
    // needs real values here and in second.
    int first;  // expected IN word 0, ANY to skip
    int second; // expected IN word 1
    // Allowed difference in either word. The calibration rows use 24 around 0x0800, so 2024 to
    // 2072 passes; the other answering rows must match exactly.
    int tolerance;
    int calibX; // stored afterwards, ANY to skip
    int calibY;
    int cpx;
    int cpy;
};

// In the high byte of an adjust register bit 7 selects differential, bit 6 makes the steps count
// and the low six bits are their number; the low byte has the same bit 6 and number for negative
// steps. X rounds to 13 steps (0x0D), giving 0x4D00 single-ended or 0xCD00 differential. Y rounds
// to 4, giving 0x0044 or 0x8044.
TEST(SimBoardCommands, AnswersEveryCommandAsTheBoard)
{
    // X 2.30 pF is 12.8 steps, Y -0.75 pF is 4.2 steps.
    const CommandCase cases[] = {
        {"auto calibration X", Out(1), true, 0x0800, 0x0800, 24, ANY, 0x0800, ANY, ANY},
        {"auto calibration XY", Out(2), true, 0x0800, 0x0800, 24, ANY, ANY, ANY, ANY},
        {"set calibration X", Out(3, {0x01, 0x23}), false, ANY, ANY, 0, 0x0123, 0x0800, ANY, ANY},
        {"set calibration XY", Out(4, {0x08, 0x00, 0x01, 0x23}), false, ANY, ANY, 0, 0x0800, 0x0123, ANY, ANY},
        {"auto capacitance X single-ended", Out(5, {0x01}), true, 0x4D00, 0x0000, 0, ANY, ANY, 0x4D00, 0},
        {"auto capacitance X differential", Out(5, {0x00}), true, 0xCD00, 0x0000, 0, ANY, ANY, 0xCD00, 0},
        {"auto capacitance XY single-ended", Out(6, {0x03}), true, 0x4D00, 0x0044, 0, ANY, ANY, 0x4D00, 0x0044},
        {"auto capacitance XY, Y differential", Out(6, {0x01}), true, 0x4D00, 0x8044, 0, ANY, ANY, 0x4D00, 0x8044},
        {"set capacitance X", Out(7, {0x4A, 0x00}), false, ANY, ANY, 0, ANY, ANY, 0x4A00, 0},
        {"set capacitance XY", Out(8, {0xFF, 0x41, 0x80, 0x00}), false, ANY, ANY, 0, ANY, ANY, 0xFF41, 0x8000},
        {"measure normal X", Out(0x11, {0x20, 0x0A, 0x03, 0x00, 0x00, 0x00}), true, 3198, 1673, 0, ANY, ANY, ANY, ANY},
        {"measure normal XY", Out(0x12, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x13}), true, 3198, 1673, 0, ANY, ANY, ANY, ANY},
        {"measure interrupt X", Out(0x13, {0x02, 0x58, 0x06, 0x0C, 0x09, 0xF4}), true, 3198, 1673, 0, ANY, ANY, ANY, ANY},
        {"measure interrupt XY", Out(0x14, {0x02, 0x58, 0x06, 0x0C, 0x09, 0xF4}), true, 3198, 1673, 0, ANY, ANY, ANY, ANY},
        {"code 0", Out(0), false, ANY, ANY, 0, 0x0800, 0x0800, 0, 0},
        {"code 9", Out(9), false, ANY, ANY, 0, 0x0800, 0x0800, 0, 0},
        {"code 0x10", Out(0x10), false, ANY, ANY, 0, ANY, ANY, ANY, ANY},
        {"code 0x15", Out(0x15), false, ANY, ANY, 0, ANY, ANY, ANY, ANY},
        {"code 0x0111 (high byte set)", Out(0x0111), false, ANY, ANY, 0, ANY, ANY, ANY, ANY},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A board per row keeps registers stored by one command out of the next row's checks.
        OpenBench bench;
        SimBoard &board = bench.board;
        // Write also succeeds for codes that get no answer; the difference shows in Read.
        ASSERT_TRUE(board.Write(c.out.data()));
        Report in;
        // The fill value reveals whether a failing Read wrote to the start of the buffer.
        in.fill(0xAA);
        EXPECT_EQ(board.Read(in.data()), c.answers);
        if (c.answers) {
            EXPECT_NEAR(WordAt(in, 0), c.first, c.tolerance);
            // The second argument is a byte offset, so 2 is the second word. The high byte comes
            // first: 0c 7e is 3198.
            EXPECT_NEAR(WordAt(in, 2), c.second, c.tolerance);
            EXPECT_FALSE(board.Read(in.data())) << "one answer per command";
        } else {
            EXPECT_EQ(in[0], 0xAA) << "buffer untouched";
        }
        if (c.calibX != ANY) {
            EXPECT_EQ(board.CalibrationConstant(Channel::X), c.calibX);
        }
        if (c.calibY != ANY) {
            EXPECT_EQ(board.CalibrationConstant(Channel::Y), c.calibY);
        }
        if (c.cpx != ANY) {
            EXPECT_EQ(board.AdjustRegister(Channel::X), c.cpx);
        }
        if (c.cpy != ANY) {
            EXPECT_EQ(board.AdjustRegister(Channel::Y), c.cpy);
        }
    }
}

TEST(SimBoardCommands, AutomaticCalibrationIsStoredAndFixedBySeed)
{
    OpenBench bench;
    auto first = Transact(bench.board, Out(2));
    // A repeat on the same board must give the same constants, so the second run may not draw
    // fresh random values.
    auto again = Transact(bench.board, Out(2));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(bench.board.CalibrationConstant(Channel::X), WordAt(*first, 0));
    EXPECT_EQ(bench.board.CalibrationConstant(Channel::Y), WordAt(*first, 2));

    // Some other seed gives another chip.
    bool differs = false;
    // One other seed could hit the same constant by chance, so up to 19 are tried, stopping at the
    // first that differs.
    for (uint64_t seed = 1; seed < 20 && !differs; ++seed) {
        Scenario other = QuietScenario();
        other.seed = seed;
        OpenBench otherBench(other);
        auto answer = Transact(otherBench.board, Out(2));
        ASSERT_TRUE(answer);
        differs = WordAt(*answer, 0) != WordAt(*first, 0);
    }
    EXPECT_TRUE(differs);
}

struct ReadingCase {
    double capacitance;
    uint16_t cpx;
    // 2048 plus the capacitance left after adjustment times the counts per pF. For 2.0 pF with
    // 0x4A00, ten steps take off 1.8 pF and 0.2 x 500 gives 2148; with 0xCA00 the factor is 1000
    // and gives 2248.
    int raw;
};

TEST(SimBoardReadings, FollowTheAdjustRegisterAndMode)
{
    // The last rows leave the 12-bit range: 4.2 pF would be 2048 + 2100 = 4148 and is held at
    // 4095, -4.2 pF would be -52 and is held at 0.
    const ReadingCase cases[] = {
        {1.0, 0x0000, 2548},  // single-ended, 500 counts/pF
        {1.0, 0x8000, 3048},  // differential, 1000 counts/pF
        {2.0, 0x4A00, 2148},  // positive 10 steps (1.8 pF) subtracts
        {2.0, 0xCA00, 2248},  // the same, differential
        {-1.0, 0x0045, 1998}, // negative 5 steps (0.9 pF) adds
        {1.0, 0x0A05, 2548},  // steps without their active bits count nothing
        {0.0, 0x7FFF, 2048},  // 63 up and 63 down cancel; bit 7 is ignored
        {4.0, 0x0000, 4048},
        {4.2, 0x0000, 4095}, // limited to 12 bits
        {-4.2, 0x0000, 0},
        {-9.0, 0x8000, 0},
    };
    for (const ReadingCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacitance << " pF, CPX " << std::hex << c.cpx);
        OpenBench bench;
        bench.board.SetCapacitance(Channel::X, c.capacitance);
        ASSERT_TRUE(bench.board.Write(Out(7, {uint8_t(c.cpx >> 8), uint8_t(c.cpx & 0xFF)}).data()));
        EXPECT_EQ(MeasureX(bench.board), c.raw);
    }
}

// X keeps register 0 and its single-ended 3198, which shows that Y's mode bit and steps do not
// leak into it. Y has -1.0 + 0.9 = -0.1 pF left, at 1000 counts per pF.
TEST(SimBoardReadings, ChannelYFollowsItsOwnRegister)
{
    OpenBench bench;
    bench.board.SetCapacitance(Channel::Y, -1.0);
    ASSERT_TRUE(bench.board.Write(Out(8, {0x00, 0x00, 0x80, 0x45}).data())); // Y differential, -0.9 pF
    auto in = Transact(bench.board, Out(0x12));
    ASSERT_TRUE(in);
    EXPECT_EQ(WordAt(*in, 0), 3198);
    EXPECT_EQ(WordAt(*in, 2), 2048 - 100);
}

// Rounding to the nearest step leaves at most half of 0.18 pF, which is 45 counts single-ended or
// 90 differential. For 0.1 pF one step is chosen and -0.08 pF remains, 40 counts single-ended.
TEST(SimBoardReadings, AutomaticDeterminationBringsChannelsNearZero)
{
    for (double capacitance : {-11.3, -3.0, -0.08, 0.0, 0.1, 2.3, 7.77, 11.34}) {
        for (uint8_t modes : {uint8_t(0x00), uint8_t(0x03)}) {
            SCOPED_TRACE(testing::Message() << capacitance << " pF, modes " << int(modes));
            OpenBench bench;
            bench.board.SetCapacitance(Channel::X, capacitance);
            // With opposite signs on the two channels, the list exercises positive and negative
            // steps on both.
            bench.board.SetCapacitance(Channel::Y, -capacitance);
            ASSERT_TRUE(Transact(bench.board, Out(6, {modes})));
            auto in = Transact(bench.board, Out(0x12));
            ASSERT_TRUE(in);
            // Modes 0x03 makes both channels single-ended and 0x00 both differential, and the
            // measurement afterwards still uses that mode.
            const double countsPerPf = modes ? 500.0 : 1000.0;
            const double halfStep = 0.09 * countsPerPf;
            EXPECT_LE(std::abs(WordAt(*in, 0) - 2048), halfStep);
            EXPECT_LE(std::abs(WordAt(*in, 2) - 2048), halfStep);
        }
    }
}

// 63 steps cancel 11.34 pF, so 12.0 pF is out of reach. The register then holds the active bit and
// the full count, 0x40 + 0x3F = 0x7F, and the rest reads as 0.66 x 500 = 330 counts.
TEST(SimBoardReadings, AutomaticDeterminationStopsAtSixtyThreeSteps)
{
    OpenBench bench;
    bench.board.SetCapacitance(Channel::X, 12.0);
    auto answer = Transact(bench.board, Out(5, {0x01}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(WordAt(*answer, 0), 0x7F00);
    EXPECT_EQ(MeasureX(bench.board), 2048 + 330); // 0.66 pF left over
}

// The signal is base + drift x time plus the steps reached so far, and a step counts from its own
// instant: just before 10 s about 1.1 pF gives 2598, at 10 s 1.6 pF gives 2848.
TEST(SimBoardReadings, SignalFollowsDriftAndStepsOnTheClock)
{
    Scenario scenario = QuietScenario();
    scenario.x.base = 1.0;
    scenario.x.drift = 0.01;
    scenario.x.steps = {{10.0, 0.5}};
    OpenBench bench(scenario);
    const std::pair<double, int> timeline[] = {{0.0, 2548}, {5.0, 2573}, {9.999, 2598}, {10.0, 2848}, {20.0, 2898}};
    for (auto [time, raw] : timeline) {
        bench.now = time;
        EXPECT_EQ(MeasureX(bench.board), raw) << "at " << time << " s";
    }
}

TEST(SimBoardTransactions, ReadWithNothingPendingFailsAtOnceAndLeavesTheBuffer)
{
    OpenBench bench;
    Report in;
    in.fill(0x5A);
    EXPECT_FALSE(bench.board.Read(in.data()));
    Report expected;
    expected.fill(0x5A);
    EXPECT_EQ(in, expected);
}

// A reading is taken when its command is written, not when the answer is read. The capacitance
// changes between the two writes, yet each answer keeps its own value, 2048 + 500 and 2048 + 1000.
TEST(SimBoardTransactions, AnswersQueueOnePerCommandInOrder)
{
    OpenBench bench;
    SimBoard &board = bench.board;
    board.SetCapacitance(Channel::X, 1.0);
    ASSERT_TRUE(board.Write(Out(0x11).data()));
    ASSERT_TRUE(board.Write(Out(7, {0, 0}).data())); // unanswered commands queue nothing
    board.SetCapacitance(Channel::X, 2.0);
    ASSERT_TRUE(board.Write(Out(0x11).data()));
    Report in{};
    ASSERT_TRUE(board.Read(in.data()));
    EXPECT_EQ(WordAt(in, 0), 2548) << "the oldest answer first";
    ASSERT_TRUE(board.Read(in.data()));
    EXPECT_EQ(WordAt(in, 0), 3048);
    EXPECT_FALSE(board.Read(in.data()));

    // Writes beyond the limit still succeed; the queue just stops growing.
    for (size_t i = 0; i < SimBoard::MAX_PENDING + 5; ++i)
        ASSERT_TRUE(board.Write(Out(0x11).data()));
    EXPECT_EQ(board.PendingAnswers(), SimBoard::MAX_PENDING);
}

// Counts() includes failed calls, while OutReports() holds the reports received. Of the four
// writes here two meet a closed board, so writes is 4 and the history has 2. Both run on across
// closing and reopening until ClearHistory.
TEST(SimBoardTransactions, WritesAndReadsNeedAnOpenBoard)
{
    Bench bench;
    SimBoard &board = bench.board;
    Report in{};
    EXPECT_FALSE(board.Write(Out(0x11).data())) << "before findHidDevice";
    EXPECT_TRUE(board.OutReports().empty());

    ASSERT_TRUE(board.Find(0x03EB, 0x2013));
    ASSERT_TRUE(board.Write(Out(0x11).data()));
    board.Close();
    EXPECT_FALSE(board.Read(in.data())) << "closing drops unread answers";
    EXPECT_FALSE(board.Write(Out(0x11).data()));

    ASSERT_TRUE(board.Find(0x03EB, 0x2013));
    // MeasureX makes one Write and, if that succeeds, one Read, and returns -1 when either fails.
    EXPECT_GE(MeasureX(board), 0);
    EXPECT_EQ(board.OutReports().size(), 2u);
    EXPECT_EQ(board.OutReports().front(), Out(0x11));
    EXPECT_EQ(board.Counts().finds, 2u);
    EXPECT_EQ(board.Counts().closes, 1u);
    EXPECT_EQ(board.Counts().writes, 4u);
    EXPECT_EQ(board.Counts().reads, 2u);

    board.ClearHistory();
    EXPECT_TRUE(board.OutReports().empty());
    EXPECT_EQ(board.Counts().writes, 0u);
}

// 0x103EB matches the vendor number in its low 16 bits, so the comparison may not cut the argument
// down. The swapped pair catches exchanged arguments.
TEST(SimBoardTransactions, FindsOnlyItsOwnIdentifiers)
{
    const std::tuple<unsigned, unsigned, bool> cases[] = {
        {0x03EB, 0x2013, true}, {0x03EB, 0x2014, false}, {0x03EC, 0x2013, false},
        {0x2013, 0x03EB, false}, {0x103EB, 0x2013, false}, {0, 0, false},
    };
    for (auto [vendor, product, found] : cases) {
        Bench bench;
        EXPECT_EQ(bench.board.Find(vendor, product), found) << std::hex << vendor << ":" << product;
        EXPECT_EQ(bench.board.IsOpen(), found);
    }
}

TEST(SimBoardTransactions, ReportLengthsAndHarmlessExtras)
{
    Bench bench;
    SimBoard &board = bench.board;
    // One more than the eight bytes of a Report.
    EXPECT_EQ(board.InputReportLength(), 9);
    EXPECT_EQ(board.OutputReportLength(), 9);
    EXPECT_EQ(board.FeatureReportLength(), 0);
    Report feature{};
    EXPECT_FALSE(board.SetFeature(feature.data()));
    EXPECT_TRUE(board.RegisterNotification(nullptr));
    board.UnregisterNotification(nullptr);
    EXPECT_FALSE(board.IsMyNotification(0x8004));
}

// Opens the board and makes 200 exchanges, calibrating at 0, 50, 100 and 150 and measuring
// otherwise. A lost answer is stored as an all-zero report, so the list keeps its length and the
// loss shows in a comparison.
std::vector<Report> Session(SimBoard &board)
{
    std::vector<Report> answers;
    board.Find(SimBoard::VENDOR_ID, SimBoard::PRODUCT_ID);
    for (int i = 0; i < 200; ++i) {
        auto in = Transact(board, Out(i % 50 == 0 ? 2 : 0x12));
        answers.push_back(in ? *in : Report{});
    }
    return answers;
}

TEST(SimBoardDeterminism, SameSeedSameAnswers)
{
    Bench a(qtxsim::DemoScenario());
    Bench b(qtxsim::DemoScenario());
    const auto first = Session(a.board);
    EXPECT_EQ(first, Session(b.board));

    b.board.SetSeed(a.board.Seed() + 1);
    EXPECT_NE(first, Session(b.board));

    Bench c(qtxsim::DemoScenario());
    // Uses up part of the random sequence, so the match below needs SetSeed to start it again.
    Session(c.board);
    c.board.SetSeed(qtxsim::DemoScenario().seed);
    EXPECT_EQ(first, Session(c.board)) << "SetSeed restarts the sequence";
}

TEST(SimBoardNoise, DemoNoiseHasRareOutliersAndOtherwiseAgrees)
{
    Scenario scenario = qtxsim::DemoScenario();
    // Without drift the signal stays level and the spread around the median is noise alone.
    scenario.x.drift = 0.0;
    OpenBench bench(scenario);
    std::vector<int> readings;
    for (int i = 0; i < 1000; ++i)
        readings.push_back(MeasureX(bench.board));
    std::vector<int> sorted = readings;
    // Puts just position 500 in its sorted place, which is enough for the median.
    std::nth_element(sorted.begin(), sorted.begin() + 500, sorted.end());
    const int median = sorted[500];
    const auto outliers =
        std::count_if(readings.begin(), readings.end(), [&](int raw) { return std::abs(raw - median) > 9; });
    EXPECT_GT(outliers, 0) << "the program's re-reads must get exercised";
    EXPECT_LT(outliers, 40) << "most readings agree within 9 counts";
}

// An event takes effect at its own instant: at 0.999 s the board is still absent, at 1.0 s it is
// found.
TEST(SimBoardPlugging, FollowsTheScenarioTimeline)
{
    Scenario scenario = QuietScenario();
    scenario.pluggedAtStart = false;
    scenario.plugEvents = {{1.0, true}, {3.0, false}, {5.0, true}};
    Bench bench(scenario);
    SimBoard &board = bench.board;
    Report in{};

    EXPECT_FALSE(board.Find(0x03EB, 0x2013));
    bench.now = 0.999;
    EXPECT_FALSE(board.Find(0x03EB, 0x2013));
    bench.now = 1.0;
    EXPECT_TRUE(board.Find(0x03EB, 0x2013));
    bench.now = 2.0;
    EXPECT_TRUE(board.Write(Out(0x11).data()));
    bench.now = 3.0;
    EXPECT_FALSE(board.Read(in.data())) << "the answer is lost with the board";
    EXPECT_FALSE(board.Write(Out(0x11).data()));
    EXPECT_FALSE(board.Find(0x03EB, 0x2013));
    bench.now = 5.0;
    EXPECT_TRUE(board.Find(0x03EB, 0x2013));
    EXPECT_GE(MeasureX(board), 0);
}

// Both events fall between two calls, so the board is plugged in at either call. It has to work
// through the events in turn; taking just the latest state would leave the old handle usable.
TEST(SimBoardPlugging, PullingAndReplugBetweenCallsLosesTheHandle)
{
    Scenario scenario = QuietScenario();
    scenario.plugEvents = {{3.0, false}, {4.0, true}};
    Bench bench(scenario);
    SimBoard &board = bench.board;
    ASSERT_TRUE(board.Find(0x03EB, 0x2013));
    bench.now = 10.0;
    EXPECT_TRUE(board.IsPlugged());
    EXPECT_EQ(MeasureX(board), -1);
    ASSERT_TRUE(board.Find(0x03EB, 0x2013));
    EXPECT_GE(MeasureX(board), 0);
}

// SetPlugged needs no clock change. As with timed events, an open handle is lost for good and a
// new Find is needed.
TEST(SimBoardPlugging, SetPluggedActsAtOnce)
{
    Bench bench;
    SimBoard &board = bench.board;
    ASSERT_TRUE(board.Find(0x03EB, 0x2013));
    board.SetPlugged(false);
    EXPECT_EQ(MeasureX(board), -1);
    EXPECT_FALSE(board.Find(0x03EB, 0x2013));
    board.SetPlugged(true);
    EXPECT_EQ(MeasureX(board), -1) << "plugging back does not reopen";
    EXPECT_TRUE(board.Find(0x03EB, 0x2013));
    EXPECT_GE(MeasureX(board), 0);
}

// A failed write counts as a call but reaches neither the registers nor the history: three writes,
// one report.
TEST(SimBoardFaults, FailedWritesAreNotReceived)
{
    OpenBench bench;
    SimBoard &board = bench.board;
    board.FailWrites(2);
    EXPECT_FALSE(board.Write(Out(7, {0x4A, 0x00}).data()));
    EXPECT_FALSE(board.Write(Out(7, {0x4A, 0x00}).data()));
    EXPECT_EQ(board.AdjustRegister(Channel::X), 0);
    EXPECT_TRUE(board.Write(Out(7, {0x4A, 0x00}).data()));
    EXPECT_EQ(board.AdjustRegister(Channel::X), 0x4A00);
    EXPECT_EQ(board.OutReports().size(), 1u);
    EXPECT_EQ(board.Counts().writes, 3u);
}

// A failed read uses up its answer. If the answer stayed queued, the third MeasureX would return
// the first reading, 2048 + 0.5 x 500 = 2298, instead of 2798.
TEST(SimBoardFaults, FailedReadsLoseTheirAnswer)
{
    OpenBench bench;
    SimBoard &board = bench.board;
    board.FailReads(2);
    // Three attempts as the program makes them: only the third answer arrives, nothing stale.
    std::vector<int> readings;
    for (double capacitance : {0.5, 1.0, 1.5}) {
        board.SetCapacitance(Channel::X, capacitance);
        readings.push_back(MeasureX(board));
    }
    EXPECT_EQ(readings, (std::vector<int>{-1, -1, 2798}));
    EXPECT_EQ(board.PendingAnswers(), 0u);
}

TEST(SimBoardFaults, NoAnswerForAllOrSomeCommands)
{
    OpenBench bench;
    SimBoard &board = bench.board;
    board.SetNoAnswer(true);
    for (uint16_t code : {1, 2, 5, 6, 0x11, 0x14}) {
        EXPECT_TRUE(board.Write(Out(code, {0x01}).data())) << code;
        EXPECT_EQ(board.PendingAnswers(), 0u) << code;
    }
    // With a list, just the codes named stay silent, so the measurement below still gets its
    // answer.
    board.SetNoAnswer(true, {5, 6});
    EXPECT_FALSE(Transact(board, Out(6, {0x03})));
    EXPECT_EQ(board.AdjustRegister(Channel::X), 0x4D00) << "carried out all the same";
    EXPECT_GE(MeasureX(board), 0);
    board.SetNoAnswer(false);
    EXPECT_TRUE(Transact(board, Out(6, {0x03})));
}

// Neighbouring readings must differ by more than 9 counts three times running, then settle. At
// 4095 an offset that only went upwards would be clipped away and the readings would agree, hence
// the second capacitance.
TEST(SimBoardFaults, DisagreeingReadingsThenAgreement)
{
    for (double capacitance : {0.0, 4.2}) { // 4.2 pF is clipped at 4095
        SCOPED_TRACE(capacitance);
        OpenBench bench;
        bench.board.SetCapacitance(Channel::X, capacitance);
        bench.board.SetDisagree(3);
        const int r1 = MeasureX(bench.board), r2 = MeasureX(bench.board), r3 = MeasureX(bench.board);
        EXPECT_GT(std::abs(r1 - r2), 9);
        EXPECT_GT(std::abs(r2 - r3), 9);
        const int r4 = MeasureX(bench.board), r5 = MeasureX(bench.board);
        EXPECT_EQ(r4, r5);
    }
}

TEST(SimBoardFaults, DisagreeingForGood)
{
    OpenBench bench;
    // An offset of 12 is small but still above the 9 counts tested. Since neighbours are compared,
    // the readings have to keep changing; a single lasting shift would not do.
    bench.board.SetDisagree(qtxsim::Faults::DISAGREE_ALWAYS, 12);
    int previous = MeasureX(bench.board);
    for (int i = 0; i < 100; ++i) {
        const int raw = MeasureX(bench.board);
        ASSERT_GT(std::abs(raw - previous), 9) << "reading " << i;
        previous = raw;
    }
}

// The failed write never reaches the board and uses up no disagreeing reading, but the failed read
// does. Two of the three are left, 3198 and 3238, and the next reading is plain again.
TEST(SimBoardFaults, ScenarioFaultsApplyFromTheStart)
{
    Scenario scenario = QuietScenario();
    scenario.faults.failWrites = 1;
    scenario.faults.failReads = 1;
    scenario.faults.disagree = 3;
    OpenBench bench(scenario);
    SimBoard &board = bench.board;
    EXPECT_EQ(MeasureX(board), -1) << "write fails";
    EXPECT_EQ(MeasureX(board), -1) << "read fails, losing the first disagreeing reading";
    EXPECT_EQ(MeasureX(board), 3198);
    EXPECT_EQ(MeasureX(board), 3198 + 40);
    EXPECT_EQ(MeasureX(board), 3198);
}

// Numbers start at 1 for each kind of call. A failed write ends MeasureX before its read, which is
// why write 2 is followed directly by write 3 in the expected list.
TEST(SimBoardFaults, HookFailsTheCallsItNamesByTheirNumber)
{
    Bench bench;
    SimBoard &board = bench.board;
    std::vector<std::pair<qtxsim::Call, unsigned>> asked;
    board.SetFaultHook([&](qtxsim::Call call, unsigned number) {
        asked.emplace_back(call, number);
        return (call == qtxsim::Call::Find && number == 1) || (call == qtxsim::Call::Write && number == 2) ||
               (call == qtxsim::Call::Read && number == 2);
    });
    EXPECT_FALSE(board.Find(SimBoard::VENDOR_ID, SimBoard::PRODUCT_ID));
    EXPECT_FALSE(board.IsOpen());
    EXPECT_TRUE(board.Find(SimBoard::VENDOR_ID, SimBoard::PRODUCT_ID));
    EXPECT_EQ(MeasureX(board), 3198);
    EXPECT_EQ(MeasureX(board), -1) << "write 2 is not received";
    EXPECT_EQ(board.OutReports().size(), 1u);
    // Queues an answer that is not read here, so the next MeasureX has two waiting: its failing
    // read drops this older one and leaves its own.
    board.Write(Out(0x11, {0x10, 0x01, 0, 0, 0, 0}).data());
    EXPECT_EQ(MeasureX(board), -1) << "read 2 fails and loses the oldest answer";
    EXPECT_EQ(board.PendingAnswers(), 1u);
    const std::vector<std::pair<qtxsim::Call, unsigned>> expected = {
        {qtxsim::Call::Find, 1}, {qtxsim::Call::Find, 2}, {qtxsim::Call::Write, 1}, {qtxsim::Call::Read, 1},
        {qtxsim::Call::Write, 2}, {qtxsim::Call::Write, 3}, {qtxsim::Call::Write, 4}, {qtxsim::Call::Read, 2}};
    EXPECT_EQ(asked, expected);

    // Numbers follow Counts(), so they start again after ClearHistory; an empty hook fails nothing.
    board.ClearHistory();
    asked.clear();
    EXPECT_EQ(MeasureX(board), 3198) << "the answer left over from before";
    EXPECT_EQ(asked.front(), std::make_pair(qtxsim::Call::Write, 1u));
    board.SetFaultHook(nullptr);
    EXPECT_EQ(MeasureX(board), 3198);
}

// Times are milliseconds with three decimals, so 1.5 s is written as 1500.000. A failed read shows
// its result without bytes, and closeDevice, which returns nothing, shows a dash.
TEST(SimBoardTrace, OneLinePerCall)
{
    const std::string path = TempPath("trace.txt");
    {
        // The block destroys the board, and with it the open trace, before the file is read back.
        Bench bench;
        SimBoard &board = bench.board;
        ASSERT_TRUE(board.OpenTrace(path));
        bench.now = 1.5;
        Report in{};
        board.Find(0x03EB, 0x2013);
        board.Write(Out(0x11, {0x20, 0x0A, 0x03, 0x00, 0x00, 0x00}).data());
        board.Read(in.data());
        board.Read(in.data());
        bench.now = 2.0000004; // below the last digit written
        board.OutputReportLength();
        board.IsMyNotification(0x8004);
        board.Close();
    }
    const std::vector<std::string> expected = {
        "1500.000 findHidDevice 03eb 2013 -> 1",
        "1500.000 writeData 00 11 20 0a 03 00 00 00 -> 1",
        "1500.000 readData 0c 7e 06 89 00 00 00 00 -> 1",
        "1500.000 readData -> 0",
        "2000.000 getOutputReportLength -> 9",
        "2000.000 isMyDeviceNotification 8004 -> 0",
        "2000.000 closeDevice -> -",
    };
    EXPECT_EQ(ReadLines(path), expected);
    std::remove(path.c_str());

    Bench bench;
    // Missing directories make OpenTrace fail; it does not create them.
    EXPECT_FALSE(bench.board.OpenTrace(TempPath("no/such/dir/trace.txt")));
}

} // namespace
