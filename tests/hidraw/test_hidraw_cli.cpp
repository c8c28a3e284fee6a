// The headless logger as a user with boards runs it: `qtx4720-cli --device /dev/hidrawN ...` on
// the hidapi board library found through the library search, over emulated boards. The logger
// runs as a child process in the same testbed; this process answers its node.
#include "EmulatedBoards.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

struct Ran {
    int status = -1;
    std::string err;
};

// Runs the logger with `args` and `variables` added to this process's environment (which carries
// the testbed), standard output and error into `dir`.
Ran RunLogger(const ScratchDir &dir, std::vector<std::string> args, const std::vector<std::string> &variables = {})
{
    args.insert(args.begin(), QTX_CLI_PROGRAM);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(variables);
    for (char **variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    Ran ran;
    const std::string err = dir.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ran.err = ReadFileText(err);
    return ran;
}

const std::string HIDAPI_LIBRARY_SEARCH = "LD_LIBRARY_PATH=" QTX_HIDAPI_LIBRARY_DIR;

class HidrawLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_boards.InMockEnvironment())
            << "these tests need the emulated /sys and /dev: run them under umockdev-wrapper (ctest -L hidraw)";
        ASSERT_TRUE(m_dir.Ok());
        m_first = m_boards.Plug();
        m_second = m_boards.Plug();
        m_neighbour = m_boards.Plug(qtx::VENDOR_ID, qtx::PRODUCT_ID + 1);
    }

    hidraw::EmulatedBoards m_boards;
    ScratchDir m_dir;
    std::string m_first;
    std::string m_second;
    std::string m_neighbour;
};

TEST_F(HidrawLogger, TheNamedNodeMeasuresAsTheSimulatedBoardDoes)
{
    const std::vector<std::string> run = {"measure", "--y-mode", "diff", "--auto-calibration", "--count", "4", "-o"};
    std::vector<std::string> onBoard = {"--device", m_second};
    onBoard.insert(onBoard.end(), run.begin(), run.end());
    onBoard.push_back(m_dir.File("board.txt"));
    // The library is found by name. The variable only repeats the program's RUNPATH, which a
    // sanitizer build's dlopen interceptor hides (dlopen then searches as libasan would).
    const Ran board = RunLogger(m_dir, onBoard, {HIDAPI_LIBRARY_SEARCH});
    ASSERT_EQ(board.status, 0) << board.err;
    EXPECT_TRUE(m_boards.Writes(m_first).empty()) << "only the named board is used";
    EXPECT_FALSE(m_boards.Writes(m_second).empty());

    std::ofstream(m_dir.File("model.scenario")) << "x.base 1.0\nx.drift 0\ny.base -0.5\ny.drift 0\n"
                                                   "noise.sigma 0\nnoise.outlier 0 0\n";
    std::vector<std::string> simulated = {"--library", QTX_SIM_LIBRARY};
    simulated.insert(simulated.end(), run.begin(), run.end());
    simulated.push_back(m_dir.File("sim.txt"));
    const Ran sim = RunLogger(m_dir, simulated, {"QTX4720_SIM_SCENARIO=" + m_dir.File("model.scenario")});
    ASSERT_EQ(sim.status, 0) << sim.err;

    const std::string written = ReadFileText(m_dir.File("board.txt"));
    EXPECT_NE(written.find("Measure 0004:"), std::string::npos) << written;
    EXPECT_EQ(WithoutDateAndTime(written), WithoutDateAndTime(ReadFileText(m_dir.File("sim.txt"))));
}

TEST_F(HidrawLogger, ANodeThatIsNotTheBoardIsRefused)
{
    const Ran ran = RunLogger(m_dir, {"--device", m_neighbour, "info"}, {HIDAPI_LIBRARY_SEARCH});
    EXPECT_NE(ran.status, 0);
    EXPECT_NE(ran.err.find("AtUsbHid: " + m_neighbour +
                           " is not the board (vendor 0x03eb, product 0x2014); not opened."),
              std::string::npos)
        << ran.err;
    for (const std::string &node : {m_first, m_second, m_neighbour})
        EXPECT_TRUE(m_boards.Writes(node).empty()) << node;
}

} // namespace
