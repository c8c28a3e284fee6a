/*
 * Checks how scenario text becomes a Scenario and how a simulated board is set up from environment
 * variables. The SimScenario tests parse strings or fixture files into a Scenario and compare
 * fields or the exact error text. The SimScenarioEnvironment tests set variables through EnvVar,
 * capture standard error, create the board and then query it. Environment and standard error
 * belong to the whole process, so the variables must be set and the capture started before the
 * board is created.
 */
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace simtest;

namespace {

const std::string FIXTURES = QTX_SIM_FIXTURES;

// Sets an environment variable for one test and removes it afterwards.
class EnvVar {
public:
    EnvVar(const char *name, const std::string &value) : m_name(name) { qtx::os::SetEnvironment(name, value); }
    // Unsets the variable; a value it had before the test does not come back.
    ~EnvVar() { qtx::os::UnsetEnvironment(m_name); }

private:
    // Holds the pointer, not a copy, so the name must outlive the object; the string literals
    // passed here do.
    const char *m_name;
};

TEST(SimScenario, ParsesEveryKey)
{
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(qtxsim::LoadScenarioFile(FIXTURES + "/good.scenario", scenario, error)) << error;
    EXPECT_EQ(scenario.seed, 42u);
    EXPECT_DOUBLE_EQ(scenario.x.base, 1.25);
    EXPECT_DOUBLE_EQ(scenario.x.drift, 0.001);
    ASSERT_EQ(scenario.x.steps.size(), 2u);
    // Steps add to base and drift: at 15 s the drift gives 15 * 0.001 = 0.015 and only the -0.25
    // step has come, 1.015 in all.
    EXPECT_DOUBLE_EQ(scenario.x.At(15.0), 1.25 + 0.015 - 0.25);
    // By 20 s the +0.5 step counts as well, on top of the first one rather than in its place:
    // 1.52.
    EXPECT_DOUBLE_EQ(scenario.x.At(20.0), 1.25 + 0.020 - 0.25 + 0.5);
    EXPECT_DOUBLE_EQ(scenario.y.base, -0.5);
    EXPECT_DOUBLE_EQ(scenario.y.drift, qtxsim::DemoScenario().y.drift) << "keys not given keep the demo value";
    EXPECT_DOUBLE_EQ(scenario.noise.sigma, 0.75);
    EXPECT_DOUBLE_EQ(scenario.noise.outlierProbability, 0.05);
    EXPECT_DOUBLE_EQ(scenario.noise.outlierSize, 30.0);
    EXPECT_FALSE(scenario.pluggedAtStart);
    // Must hold before the events are indexed, or a shorter list would be read past its end.
    ASSERT_EQ(scenario.plugEvents.size(), 3u);
    EXPECT_TRUE(scenario.plugEvents[0].time == 2.0 && scenario.plugEvents[0].plugged) << "sorted by time";
    EXPECT_TRUE(scenario.plugEvents[1].time == 8.0 && !scenario.plugEvents[1].plugged);
    EXPECT_TRUE(scenario.plugEvents[2].time == 9.5 && scenario.plugEvents[2].plugged);
    EXPECT_EQ(scenario.faults.failWrites, 2);
    EXPECT_EQ(scenario.faults.failReads, 1);
    EXPECT_TRUE(scenario.faults.noAnswer);
    EXPECT_EQ(scenario.faults.noAnswerCodes, (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(scenario.faults.disagree, 4);
    EXPECT_DOUBLE_EQ(scenario.faults.disagreeSize, 50.0);
}

TEST(SimScenario, EmptyTextIsTheDemoBoardAndKeywordsParse)
{
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(qtxsim::ParseScenario("", scenario, error));
    const Scenario demo = qtxsim::DemoScenario();
    EXPECT_EQ(scenario.seed, demo.seed);
    EXPECT_EQ(scenario.x.base, demo.x.base);
    EXPECT_GT(demo.noise.outlierProbability, 0.0);
    EXPECT_TRUE(demo.pluggedAtStart);

    ASSERT_TRUE(qtxsim::ParseScenario("fault.no_answer all\nfault.disagree always\nplugged yes\n", scenario, error));
    EXPECT_TRUE(scenario.faults.noAnswer);
    // "all" is stored as the flag with an empty code list, whereas the fixture above fills the
    // list with 5 and 6.
    EXPECT_TRUE(scenario.faults.noAnswerCodes.empty());
    EXPECT_EQ(scenario.faults.disagree, qtxsim::Faults::DISAGREE_ALWAYS);
}

TEST(SimScenario, RejectsBadLinesNamingTheLine)
{
    const std::tuple<const char *, const char *> cases[] = {
        {"x.base", "line 1: \"x.base\" takes 1 value, found 0"},
        {"x.base 1 2", "line 1: \"x.base\" takes 1 value, found 2"},
        {"# fine\n\nx.base 1,5", "line 3: \"x.base\": \"1,5\" is not a number"},
        {"noise.outlier 1.5 20", "line 1: \"noise.outlier\": 1.5 is out of range"},
        {"noise.sigma nan", "line 1: \"noise.sigma\": nan is out of range"},
        {"noise.sigma -1", "line 1: \"noise.sigma\": -1 is out of range"},
        {"x.step -1 0.5", "line 1: \"x.step\": -1 is out of range"},
        {"plugged maybe", "line 1: \"plugged\": expected yes or no, found \"maybe\""},
        {"seed -1", "line 1: \"seed\": \"-1\" is not a whole number"},
        {"fault.fail_reads 2.5", "line 1: \"fault.fail_reads\": \"2.5\" is not a whole number"},
        {"fault.no_answer", "line 1: \"fault.no_answer\" takes \"all\" or command codes"},
        {"fault.no_answer 5 70000", "line 1: \"fault.no_answer\": 70000 is out of range"},
        {"fault.disagree 3 5", "line 1: \"fault.disagree\": 5 is out of range"},
        {"x.base 1\nplug 3\nunplugg 4", "line 3: unknown key \"unplugg\""},
    };
    for (auto [text, message] : cases) {
        Scenario scenario;
        // A value set by hand, so that a parser which overwrote its output before failing would
        // show.
        scenario.seed = 99;
        std::string error;
        EXPECT_FALSE(qtxsim::ParseScenario(text, scenario, error)) << text;
        EXPECT_EQ(error, message);
        EXPECT_EQ(scenario.seed, 99u) << "left unchanged";
    }
}

TEST(SimScenario, FileErrorsNameTheFile)
{
    // Strings rather than pointers, because the paths are joined at run time and a pointer into
    // the temporary would dangle.
    const std::tuple<std::string, std::string> cases[] = {
        {FIXTURES + "/bad_key.scenario", ":3: unknown key \"x.bsae\""},
        {FIXTURES + "/bad_number.scenario", ":3: \"noise.outlier\": \"thirty\" is not a number"},
        {FIXTURES + "/missing.scenario", ": cannot be read"},
    };
    for (const auto &[path, message] : cases) {
        Scenario scenario;
        std::string error;
        EXPECT_FALSE(qtxsim::LoadScenarioFile(path, scenario, error));
        EXPECT_EQ(error, path + message);
    }
}

TEST(SimScenarioEnvironment, BadFileGivesOneLineAndTheDemoBoard)
{
    const std::string path = FIXTURES + "/bad_key.scenario";
    EnvVar scenarioVar("QTX4720_SIM_SCENARIO", path);
    testing::internal::CaptureStderr();
    auto board = qtxsim::CreateBoardFromEnvironment([] { return 0.0; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AtUsbHid (simulated): " + path + ":3: unknown key \"x.bsae\"; using the demo board\n");
    ASSERT_TRUE(board);
    // Compared with the demo value because a valid line ahead of the bad one must not leak into
    // the fallback board.
    EXPECT_EQ(board->GetScenario().x.base, qtxsim::DemoScenario().x.base) << "line 2 is not kept either";
    EXPECT_TRUE(board->Find(0x03EB, 0x2013));
}

TEST(SimScenarioEnvironment, GoodFileAndTrace)
{
    const std::string tracePath = TempPath("env_trace.txt");
    EnvVar scenarioVar("QTX4720_SIM_SCENARIO", FIXTURES + "/good.scenario");
    EnvVar traceVar("QTX4720_SIM_TRACE", tracePath);
    testing::internal::CaptureStderr();
    {
        // The clock counts in seconds: 2.0 appears as 2000.000 in the trace. The fixture starts
        // unplugged and plugs in at 2.0, so the device being found shows that an event counts from
        // its own instant. The block destroys the board before the trace is read back.
        auto board = qtxsim::CreateBoardFromEnvironment([] { return 2.0; });
        EXPECT_EQ(board->Seed(), 42u);
        EXPECT_TRUE(board->Find(0x03EB, 0x2013));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadLines(tracePath), std::vector<std::string>{"2000.000 findHidDevice 03eb 2013 -> 1"});
    // Reached even when a comparison above fails, since those are EXPECT and not ASSERT.
    std::remove(tracePath.c_str());
}

TEST(SimScenarioEnvironment, UnwritableTraceIsReportedAndTheBoardWorks)
{
    // The directories do not exist, so the file cannot be opened for writing.
    const std::string tracePath = TempPath("no/such/dir/trace.txt");
    EnvVar traceVar("QTX4720_SIM_TRACE", tracePath);
    testing::internal::CaptureStderr();
    auto board = qtxsim::CreateBoardFromEnvironment([] { return 0.0; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AtUsbHid (simulated): " + tracePath + ": cannot be written; no trace\n");
    EXPECT_TRUE(board->Find(0x03EB, 0x2013));
}

} // namespace
