// The real qtx4720-cli against the simulated board's shared library: a recorded session replayed
// gives the same file, a tampered recording is told at its line, and SIGINT mid-run leaves a
// complete file. Short runs at interval 0: these take real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "FileText.h"
#include "LoggerProcess.h"
#include "ScratchDir.h"

namespace {

std::string ReadAll(const std::string &path) { return ReadFileText(path); }

// What the program told on standard error, its lines ended by "\n" (Windows writes "\r\n").
std::string Told(const std::string &path)
{
    std::string text = ReadAll(path);
#ifdef _WIN32
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
#endif
    return text;
}

void WriteAll(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

using Program = LoggerProcess;

const char *const STILL_BOARD = "x.base 1.0\nx.drift 0\ny.base -0.5\ny.drift 0\nnoise.sigma 0.002\nnoise.outlier 0 0\n";

TEST(CliProgram, InfoAndAMeasurementThroughTheSharedLibrary)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    Program p;
    EXPECT_EQ(p.Run(dir, {"info"}, {}), 0) << ReadAll(p.err);
    EXPECT_EQ(ReadAll(p.out).rfind("Connected\nVendor ID: 0x03eb\n", 0), 0u) << ReadAll(p.out);
}

TEST(CliProgram, ARecordedSessionReplaysToTheSameFileAndATamperedOneIsToldAtItsLine)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteAll(dir.File("still.scenario"), STILL_BOARD);
    const std::vector<std::string> run = {"measure", "--y-mode", "diff", "--auto-calibration", "--count", "4"};
    Program record;
    ASSERT_EQ(record.Run(dir, run,
                         {"QTX4720_SIM_SCENARIO=" + dir.File("still.scenario"), "QTX4720_TRACE=" + dir.File("trace")}),
              0)
        << ReadAll(record.err);
    const std::string recorded = ReadAll(record.out);
    ASSERT_NE(recorded.find("Measure 0004:"), std::string::npos) << recorded;

    WriteAll(dir.File("replay.scenario"), "replay trace\n");
    Program replay;
    ASSERT_EQ(replay.Run(dir, run, {"QTX4720_SIM_SCENARIO=" + dir.File("replay.scenario")}), 0) << ReadAll(replay.err);
    EXPECT_EQ(WithoutDateAndTime(ReadAll(replay.out)), WithoutDateAndTime(recorded));
    EXPECT_EQ(ReadAll(replay.err).find("AtUsbHid"), std::string::npos) << ReadAll(replay.err);

    // The third measurement command recorded with another measure number.
    std::istringstream in(ReadAll(dir.File("trace")));
    std::string line;
    std::string tampered;
    size_t number = 0;
    size_t tamperedLine = 0;
    size_t measureWrites = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.find("writeData 00 12 ") != std::string::npos && ++measureWrites == 7) {
            line.replace(line.find("writeData 00 12 ") + 16, 2, "7f");
            tamperedLine = number;
        }
        tampered += line + "\n";
    }
    ASSERT_NE(tamperedLine, 0u);
    WriteAll(dir.File("trace"), tampered);
    Program tamperedRun;
    tamperedRun.Run(dir, run, {"QTX4720_SIM_SCENARIO=" + dir.File("replay.scenario")});
    const std::string err = ReadAll(tamperedRun.err);
    EXPECT_NE(err.find("replay " + dir.File("trace") + ":" + std::to_string(tamperedLine) + ": recorded"),
              std::string::npos)
        << err;
}

#ifndef _WIN32 // started with fork and a POSIX pipe; Windows has no SIGPIPE to stand for
// `qtx4720-cli measure ... | head -2`: the reader goes away after two lines; the logger ends
// quietly with 141, as a process ended by SIGPIPE, and -o still gets its file.
TEST(CliProgram, APipeWhoseReaderLeavesEndsQuietlyWith141)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteAll(dir.File("still.scenario"), STILL_BOARD);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string err = dir.File("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        putenv(const_cast<char *>(("QTX4720_SIM_SCENARIO=" + dir.File("still.scenario")).c_str()));
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[1], 1);
        dup2(e, 2);
        execl(QTX_CLI_PROGRAM, QTX_CLI_PROGRAM, "--library", QTX_SIM_LIBRARY, "measure", "--count", "40", "--format",
              "csv", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // As head -2: two lines, then the reader goes.
    std::string read;
    char c = 0;
    while (std::count(read.begin(), read.end(), '\n') < 2 && ::read(fds[0], &c, 1) == 1)
        read += c;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 141);
    EXPECT_EQ(read.rfind("time,elapsed_s,", 0), 0u) << read;
    EXPECT_EQ(ReadAll(err), "") << "nothing printed";
}

// Ctrl+C reaches a Windows console program from its console only: tests/windows sends it.
TEST(CliProgram, SigintMidRunLeavesACompleteFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteAll(dir.File("still.scenario"), STILL_BOARD);
    const std::string file = dir.File("night.txt");
    Program p;
    p.Start(dir, {"measure", "--count", "4095", "-o", file}, {"QTX4720_SIM_SCENARIO=" + dir.File("still.scenario")});
    // Until the second result is on disk, at most a few seconds.
    for (int i = 0; i < 500 && ReadAll(file + ".part").find("Measure 0002:") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(p.pid, SIGINT);
    EXPECT_EQ(p.Wait(), 130) << ReadAll(p.err);
    const std::string text = ReadAll(file);
    EXPECT_EQ(ReadAll(file + ".part"), "");
    EXPECT_EQ(text.rfind("QTX4720 v1.0\r\n", 0), 0u);
    EXPECT_NE(text.find("Measure 0002:"), std::string::npos);
    EXPECT_EQ(text.find("Measure 0100:"), std::string::npos);
    EXPECT_EQ(text.compare(text.size() - 4, 4, "\r\n\r\n"), 0) << "the tail";
    EXPECT_NE(ReadAll(p.err).find("Status: Measurement stopped\n"), std::string::npos) << ReadAll(p.err);
}
#endif

// Ends a logger that a failed assertion left running.
struct EndsWithTheTest {
    Program &program;
    ~EndsWithTheTest()
    {
        if (program.Running()) {
            program.Kill();
            program.Wait();
        }
    }
};

// Until `file` holds `text`, at most a few seconds.
bool WaitForText(const std::string &file, const std::string &text)
{
    for (int i = 0; i < 1000; ++i) {
        if (ReadAll(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Two loggers given the same -o: the second is refused and the first's file holds its own run,
// every result once and in order.
TEST(CliProgram, ASecondLoggerOnTheSameOutputIsRefused)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteAll(dir.File("still.scenario"), STILL_BOARD);
    ScratchDir second;
    ASSERT_TRUE(second.Ok());
    const std::string file = dir.File("shared.csv");
    const std::vector<std::string> variables = {"QTX4720_SIM_SCENARIO=" + dir.File("still.scenario")};
    Program first;
    first.Start(dir, {"measure", "--count", "4095", "--format", "csv", "-o", file}, variables);
    EndsWithTheTest ending{first};
    ASSERT_TRUE(WaitForText(file + ".part", ",3,"));
    Program other;
    EXPECT_EQ(other.Run(second, {"measure", "--count", "20", "--format", "csv", "-o", file}, variables), 2);
    EXPECT_EQ(Told(other.err), "qtx4720-cli: " + file + ".part is being written by another qtx4720-cli: give this "
                                  "run another -o FILE\n");
#ifdef _WIN32
    // No Ctrl+C to send from here (see above): the results so far are in the part file.
    first.Kill();
    first.Wait();
    std::istringstream rows(ReadAll(file + ".part"));
#else
    kill(first.pid, SIGINT);
    EXPECT_EQ(first.Wait(), 130) << ReadAll(first.err);
    std::istringstream rows(ReadAll(file));
#endif
    std::string row;
    std::getline(rows, row);
    int measure = 0;
    while (std::getline(rows, row))
        EXPECT_EQ(row.substr(row.find(',', row.find(',') + 1) + 1).rfind(std::to_string(++measure) + ",", 0), 0u)
            << row;
    EXPECT_GE(measure, 3);
}

// kill -9 leaves FILE.part with the results so far; the next run with the same -o keeps it as
// it is and says so.
TEST(CliProgram, APartFileLeftByAKilledRunIsNeverTruncated)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteAll(dir.File("still.scenario"), STILL_BOARD);
    const std::string file = dir.File("night.txt");
    const std::vector<std::string> variables = {"QTX4720_SIM_SCENARIO=" + dir.File("still.scenario")};
    Program killed;
    killed.Start(dir, {"measure", "--count", "4095", "-o", file}, variables);
    EndsWithTheTest ending{killed};
    ASSERT_TRUE(WaitForText(file + ".part", "Measure 0002:"));
    killed.Kill();
    EXPECT_EQ(killed.Wait(), Program::KILLED);
    const std::string results = ReadAll(file + ".part");
    ASSERT_NE(results.find("Measure 0002:"), std::string::npos);

    Program next;
    EXPECT_EQ(next.Run(dir, {"measure", "--count", "2", "-o", file}, variables), 2);
    EXPECT_NE(ReadAll(next.err).find(file + ".part is there already"), std::string::npos) << ReadAll(next.err);
    EXPECT_EQ(ReadAll(file + ".part"), results);
    EXPECT_EQ(ReadAll(file), "");
}

} // namespace
