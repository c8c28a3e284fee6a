// A trace written by this library replays on the simulated board: one format for both.
#include "FakeHid.h"
#include "HidapiBoard.h"
#include "SimBoard.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using fakehid::Bytes;

// Reports no device change on any call, so nothing in this test asks for a second look at the
// device list.
class NeverChanges : public atusbhid::ChangeSource {
public:
    bool Changed() override { return false; }
};

TEST(HidapiTrace, ReplaysOnTheSimulatedBoard)
{
    auto backend = std::make_shared<fakehid::Backend>();
    auto node = backend->AddBoard("/dev/hidraw0");
    // Answers the first command late (the read gives up), the rest at once.
    node->onWrite = [](fakehid::Node &n, const Bytes &sent) {
        n.Answer(n.written.size() == 1 ? 150 : 3, {0x0C, sent[2], 0x06, sent[3], 0x00, 0x00, 0x00, 0x00});
    };
    atusbhid::HidapiBoard board(backend, std::make_unique<NeverChanges>(), [](const std::string &) {}, "/nonexistent");
    const std::string path = ::testing::TempDir() + "hidapi_session.trace";
    ASSERT_TRUE(board.OpenTrace(path));

    struct Step {
        Bytes out;
        int reads;
    };
    // Four reads for three commands: the second command gets two, which leaves room in the session
    // for the late answer to the first one.
    const std::vector<Step> steps = {{{0, 0x11, 1, 0, 0, 0, 0, 0}, 1},
                                     {{0, 0x11, 2, 0, 0, 0, 0, 0}, 2},
                                     {{0, 0x12, 3, 0, 0, 0, 0, 0}, 1}};
    // Every result and stored report of a session on either board.
    auto session = [&steps](auto &b) {
        // Fixed order of entries: 0 is Find, 1 the input length, 2 the first Write, 3 the first
        // Read's result, 4 that read's buffer. The check on recorded[3] depends on it.
        std::vector<Bytes> answers;
        answers.push_back({static_cast<unsigned char>(b.Find(0x03EB, 0x2013))});
        answers.push_back({static_cast<unsigned char>(b.InputReportLength())});
        for (const Step &step : steps) {
            answers.push_back({static_cast<unsigned char>(b.Write(step.out.data()))});
            for (int i = 0; i < step.reads; ++i) {
                // The 0xAB filling shows whether a read touched the buffer: one that leaves it
                // alone must do so on both boards for the sessions to compare equal.
                Bytes in(8, 0xAB);
                answers.push_back({static_cast<unsigned char>(b.Read(in.data()))});
                answers.push_back(in);
            }
        }
        b.Close();
        return answers;
    };
    const auto recorded = session(board);
    board.Close();

    qtxsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(qtxsim::ParseScenario("replay " + path, scenario, error)) << error;
    qtxsim::SimBoard sim(scenario, [] { return 0.0; });
    // Whatever the replay prints to stderr is held back here and must turn out empty, so a
    // complaint fails the test even if the answers match.
    testing::internal::CaptureStderr();
    EXPECT_EQ(session(sim), recorded);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sim.IsReplaying());
    EXPECT_EQ(recorded[3], Bytes{0}) << "the late answer is part of the recording";
    std::remove(path.c_str());
}

} // namespace
