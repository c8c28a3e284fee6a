// The headless logger in-process against the simulated board on a virtual clock: bad arguments,
// the exit codes, the three formats, results written as they arrive, signals, a pulled board and
// a full disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "CliRig.h"
#include "MeasureStatus.h"
#include "ResultsFile.h"
#include "ScratchDir.h"
#include "Version.h"

namespace {

using Args = std::vector<std::string>;

// Binary keeps the \r\n line ends that the tests compare. A file that cannot be opened gives an
// empty string, the same as an empty file, so tests that care about the difference ask Exists as
// well.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Found out by opening the file for reading, which follows links: a link whose target is missing
// counts as not there. IsLink is for the link itself.
bool Exists(const std::string &path) { return std::ifstream(path).good(); }

// The search goes on one character after each hit, so overlapping hits count too: "aa" is in "aaa"
// twice. An empty text gives 0.
size_t Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A refusal must come before any side effect: the exit code and the message are checked together
// with a library that was not opened, a board that got no report and an empty standard output.
TEST(CliArguments, BadOnesExitWithTwoTheirTextAndNothingSent)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string badToml = dir.File("bad.toml");
    // The wrong mode stands on the second line of the file, which is what the ":2:" in the
    // expected message refers to.
    std::ofstream(badToml) << "[channel_x]\nmode = \"sideways\"\n";
    // --setup reads only a regular file of at most 1 MiB, and never waits on a FIFO's writer.
#ifndef _WIN32 // no FIFOs on Windows
    const std::string fifo = dir.File("fifo.toml");
    // Nothing opens this FIFO for writing, so a plain blocking open of it for reading would hang
    // the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    const std::string huge = dir.File("huge.toml");
    // 1048576 characters and a newline make 1048577 bytes, one more than the bound. The content is
    // one long TOML comment, so the size is the one thing left to refuse.
    std::ofstream(huge) << std::string(1024 * 1024, '#') << "\n";
    const struct {
        Args args;
        // Looked for as a part of the text, so a short entry such as "--x-low" asks just that the
        // message names the option.
        std::string expected; // in standard error
    } cases[] = {
        {{"measure", "--count", "0"}, "Violation: Number of Measurements must be between 1 and 4095!"},
        {{"measure", "--count", "abc"}, "--count: \"abc\" is not a whole number"},
        {{"measure", "--count", "10", "--average", "16"}, "Violation: Average must be between 1 and 15!"},
        {{"measure", "--count", "4", "--average", "5"}, qtx::STATUS_AVERAGE_ABOVE_NUMBER},
        {{"measure", "--startup", "256"}, "Violation: StartUp Time must be between 0 and 255!"},
        {{"measure", "--interval", "256"}, "Violation: Time Intervall must be between 0 and 255!"},
        {{"watch", "--time", "599", "--x-low", "0", "--x-high", "1"},
         "Violation: Interrupt Time must be between 600 and 1000!"},
        {{"watch", "--x-low", "2.5", "--x-high", "3"}, "Violation: X Low Limits must be between -2.000 and 2.000 pF!"},
        {{"watch", "--x-low=-1", "--x-high", "4.5", "--y-mode", "se", "--y-low", "0", "--y-high", "1"},
         "Violation: X High Limits must be between -4.000 and 4.000 pF!"},
        {{"watch", "--x-low", "1", "--x-high", "0.5"}, qtx::LIMIT_ORDER_X},
        {{"watch", "--y-mode", "se", "--x-low", "0", "--x-high", "1", "--y-low", "1", "--y-high", "0"},
         qtx::LIMIT_ORDER_Y},
        {{"watch", "--y-mode", "se", "--x-low", "0", "--x-high", "1"}, "give --y-low and --y-high"},
        {{"watch", "--x-low", "0", "--x-high", "1", "--y-low", "0", "--y-high", "1"}, "need channel Y"},
        {{"watch", "--x-high", "1"}, "--x-low"},
        {{"setup", "--x-pos", "12"}, "Violation: Positive Capacitance Channel X must be between 0.000 and 11.340 pF!"},
        {{"setup", "--y-mode", "diff", "--y-neg", "-0.1"},
         "Violation: Negative Capacitance Channel Y must be between 0.000 and 11.340 pF!"},
        {{"setup", "--x-calib", "4096"}, "Violation: CalibX must be between 0 and 4095!"},
        {{"measure", "--y-mode", "se", "--y-calib", "0x1000"}, "Violation: CalibY must be between 0 and 4095!"},
        {{"setup", "--x-mode", "sideways"}, "--x-mode"},
        {{"setup", "--auto-calibration", "--x-calib", "1"}, "excludes"},
        {{"setup", "--auto-adjust", "--x-pos", "1"}, "excludes"},
        {{"setup", "--y-calib", "5"}, "need channel Y"},
        {{"setup", "--x-neg", "1"}, "--x-neg needs --x-mode diff"},
        {{"setup", "--setup", dir.File("missing.toml")}, "Cannot read " + dir.File("missing.toml")},
        {{"setup", "--setup", badToml}, badToml + ":2:"},
#ifdef _WIN32
        {{"setup", "--setup", "NUL"}, "Cannot read NUL: not a regular file"},
#else
        {{"setup", "--setup", "/dev/zero"}, "Cannot read /dev/zero: not a regular file"},
        {{"setup", "--setup", fifo}, "Cannot read " + fifo + ": not a regular file"},
#endif
        {{"setup", "--setup", dir.File("")}, "Is a directory"},
        {{"setup", "--setup", huge}, "Cannot read " + huge + ": larger than 1 MiB"},
        {{"measure", "--format", "xml"}, "--format"},
        {{}, "a command is needed"},
        {{"frobnicate"}, "frobnicate"},
    };
    for (const auto &c : cases) {
        // The joined arguments go into the trace, since a failure inside the loop would otherwise
        // not show which case it belongs to.
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // A new rig for each case: the untouched "(not opened)" and the empty report list then
        // speak for this case alone.
        CliRig rig;
        EXPECT_EQ(rig.Run(c.args), qtxcli::EXIT_BAD_ARGUMENTS);
        EXPECT_NE(rig.Err().find(c.expected), std::string::npos) << rig.Err();
        EXPECT_EQ(rig.m_openedLibrary, "(not opened)") << "checked before the library is loaded";
        EXPECT_TRUE(rig.m_board.OutReports().empty());
        EXPECT_TRUE(rig.Out().empty());
    }
}

// A watch on both channels needs all four limits: a missing one is named, and nothing is sent
// (it used to be read as an empty field, i.e. 0 pF).
// The window reads "1e3" as 1 and "4095abc" as 4095 in its fields; on the command line a number
// is whole or refused, and a huge one is refused rather than clamped.
TEST(CliArguments, NumbersAreReadWholeOrRefused)
{
    // The two wordings tell the kinds of option apart: counts, times and IDs are whole numbers,
    // limits and capacitances may have a fraction.
    const char *const NOT_WHOLE = "is not a whole number";
    const char *const NOT_A_NUMBER = "is not a number";
    // The cases go through the number options one by one, with trailing text, exponents, decimal
    // commas, blanks, empty values, lone signs and overflow. Where the expected text is just the
    // option's name, the wording is left open and the refusal is what counts.
    const struct {
        Args args;
        std::string expected;
    } cases[] = {
        {{"measure", "--count", "1e3"}, "--count: \"1e3\" " + std::string(NOT_WHOLE)},
        {{"measure", "--count", "4095abc"}, "--count: \"4095abc\" " + std::string(NOT_WHOLE)},
        {{"measure", "--count", "0x10"}, NOT_WHOLE},
        {{"measure", "--count", " 5"}, NOT_WHOLE},
        {{"measure", "--count", "5 "}, NOT_WHOLE},
        {{"measure", "--count", "--5"}, NOT_WHOLE},
        {{"measure", "--count", ""}, NOT_WHOLE},
        {{"measure", "--count", "99999999999999999999"}, "--count: \"99999999999999999999\" is out of range"},
        {{"measure", "--interval", "1e2"}, "--interval: \"1e2\" " + std::string(NOT_WHOLE)},
        {{"measure", "--startup", "1.0"}, "--startup: \"1.0\" " + std::string(NOT_WHOLE)},
        {{"measure", "--average", "2x"}, "--average"},
        {{"watch", "--time", "7e2", "--x-low", "0", "--x-high", "1"}, "--time"},
        {{"watch", "--x-low", "1,5", "--x-high", "2"}, "--x-low: \"1,5\" " + std::string(NOT_A_NUMBER)},
        {{"watch", "--x-low", "0", "--x-high", "1pF"}, "--x-high"},
        {{"watch", "--x-low", "0", "--x-high", "nan"}, "--x-high"},
        {{"watch", "--x-low", "0", "--x-high", "inf"}, "--x-high"},
        {{"watch", "--x-low", "0", "--x-high", "0x1p0"}, "--x-high"},
        {{"watch", "--x-low", "0", "--x-high", "1e999"}, "--x-high: \"1e999\" is out of range"},
        {{"watch", "--y-mode", "se", "--x-low", "0", "--x-high", "1", "--y-low", "-1", "--y-high", "1e"}, "--y-high"},
        {{"watch", "--y-mode", "se", "--x-low", "0", "--x-high", "1", "--y-low", ".", "--y-high", "1"}, "--y-low"},
        {{"setup", "--x-pos", "0.9abc"}, "--x-pos"},
        {{"setup", "--x-mode", "diff", "--x-neg", "1,5"}, "--x-neg"},
        {{"setup", "--y-mode", "diff", "--y-pos", "+"}, "--y-pos"},
        {{"setup", "--y-mode", "diff", "--y-neg", "1..5"}, "--y-neg"},
        {{"setup", "--x-calib", "2032abc"}, "--x-calib"},
        {{"setup", "--x-calib", "0x7g0"}, "--x-calib"},
        {{"setup", "--x-calib", "0x"}, "--x-calib"},
        {{"setup", "--y-mode", "se", "--y-calib", "2e3"}, "--y-calib"},
        {{"measure", "--publish", "mqtt://127.0.0.1/lab", "--publish-timeout", "1s"}, "--publish-timeout"},
        {{"measure", "--publish", "mqtt://127.0.0.1/lab", "--publish-timeout", "nan"}, "--publish-timeout"},
        {{"runs", "show", "99999999999999999999"}, "ID: \"99999999999999999999\" is out of range"},
        {{"runs", "export", "4x"}, "ID"},
        {{"runs", "delete", "1e3"}, "ID"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        CliRig rig;
        EXPECT_EQ(rig.Run(c.args), qtxcli::EXIT_BAD_ARGUMENTS);
        EXPECT_NE(rig.Err().find(c.expected), std::string::npos) << rig.Err();
        // Also true of the publish and runs cases: their numbers are checked before a library is
        // opened.
        EXPECT_EQ(rig.m_openedLibrary, "(not opened)");
        EXPECT_TRUE(rig.m_board.OutReports().empty());
    }

    // A whole number goes on as the decimal it says: 010 is ten readings, not the octal eight the
    // window's field would read; a calibration constant may be hex.
    CliRig rig;
    // Ten readings averaged in pairs give the results 2, 4, 6, 8 and 10, hence the five lines
    // counted below; read as octal, 010 would be eight readings and four lines. 0x07F0 comes back
    // in lower case in the head of the output.
    ASSERT_EQ(rig.Run({"measure", "--count", "010", "--average", "+2", "--x-calib", "0x07F0"}), 0) << rig.Err();
    EXPECT_NE(rig.Err().find("Count: 10\n"), std::string::npos) << rig.Err();
    EXPECT_EQ(Count(rig.Out(), "Measure 0"), 5u) << rig.Out();
    EXPECT_NE(rig.Out().find("Calibration Constant:;0x07f0;"), std::string::npos) << rig.Out();
    CliRig negative;
    // A value that starts with a minus sign is joined to its option with "=" here. The limits are
    // -0.5 and 0.15 pF, and the still board's 1.0 pF on X lies above them, so there is something
    // to detect and the run can end with 0.
    ASSERT_EQ(negative.Run({"watch", "--x-low=-.5", "--x-high", "+1.5e-1", "--format", "csv"}), 0) << negative.Err();
}

TEST(CliArguments, AWatchOnBothChannelsNeedsAllFourLimits)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string channelY = dir.File("y.toml");
    // Channel Y can be switched on by a setup file as well as by --y-mode, so the check has to
    // look at the settings after both were read. The fourth case below covers this way.
    std::ofstream(channelY) << "[channel_y]\nactive = true\nmode = \"single-ended\"\n";
    // X has both its limits in every case, so what a message asks for can be about Y alone.
    const Args x = {"watch", "--x-low", "-0.5", "--x-high", "0.5"};
    const struct {
        Args more;
        std::string err;
    } cases[] = {
        {{"--y-mode", "se", "--y-low", "-1"}, "qtx4720-cli: channel Y is active: give --y-high\n"},
        {{"--y-mode", "diff", "--y-high", "1"}, "qtx4720-cli: channel Y is active: give --y-low\n"},
        {{"--y-mode", "se"}, "qtx4720-cli: channel Y is active: give --y-low and --y-high\n"},
        {{"--setup", channelY, "--y-low", "-1"}, "qtx4720-cli: channel Y is active: give --y-high\n"},
        {{"--y-low", "-1"}, "qtx4720-cli: --y-low and --y-high need channel Y: give --y-mode\n"},
    };
    for (const auto &c : cases) {
        Args args = x;
        // The extra arguments follow the X limits, so each case is a full watch command with just
        // its Y part varied.
        args.insert(args.end(), c.more.begin(), c.more.end());
        std::string line;
        for (const std::string &a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        CliRig rig;
        EXPECT_EQ(rig.Run(args), qtxcli::EXIT_BAD_ARGUMENTS);
        // The whole of standard error is compared, not a part: the one line names exactly the
        // limits that are missing and nothing else is printed.
        EXPECT_EQ(rig.Err(), c.err);
        EXPECT_EQ(rig.m_openedLibrary, "(not opened)");
        EXPECT_TRUE(rig.m_board.OutReports().empty());
        EXPECT_TRUE(rig.Out().empty());
    }
    CliRig rig;
    // X stays inside its -0.5 to 0.5 window and Y lies above its upper limit of 1, so the
    // detection can come from channel Y alone. That shows the Y limits given on the command line
    // are in use.
    rig.m_board.SetCapacitance(qtxsim::Channel::X, 0.2);
    rig.m_board.SetCapacitance(qtxsim::Channel::Y, 1.5);
    Args all = x;
    all.insert(all.end(), {"--y-mode", "se", "--y-low", "-1", "--y-high", "1", "--format", "csv"});
    EXPECT_EQ(rig.Run(all), 0) << rig.Err();
    // y_pf is the last column of a row, so the value is looked for right before the line end.
    EXPECT_NE(rig.Out().find(",1.500\n"), std::string::npos) << rig.Out();
}

// One rig serves all these runs: Run empties the texts each time, while the board keeps its
// reports, so the single check at the end covers every run of the test.
TEST(CliArguments, HelpAndVersion)
{
    CliRig rig;
    EXPECT_EQ(rig.Run({"--version"}), 0);
    EXPECT_EQ(rig.Out(), std::string("qtx4720-cli ") + QTX_VERSION + "\n");
    for (const char *command : {"info", "setup", "measure", "watch"}) {
        EXPECT_EQ(rig.Run({command, "--help"}), 0) << command;
        EXPECT_NE(rig.Out().find("--"), std::string::npos) << command;
    }
    EXPECT_EQ(rig.Run({"measure", "--help"}), 0);
    // Each option must be in the help text, so one that is renamed or dropped has to be changed
    // here too.
    for (const char *option : {"--count", "--startup", "--interval", "--average", "--setup", "--x-mode", "-o",
                               "--format", "--quiet"})
        EXPECT_NE(rig.Out().find(option), std::string::npos) << option;
    EXPECT_TRUE(rig.m_board.OutReports().empty());
}

TEST(CliExitCodes, NoBoardNoLibraryAndAnUnwritableOutput)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    {
        SCOPED_TRACE("no board");
        CliRig rig;
        // Unplugged before the run starts: the library opens, but finds no device, which is a
        // different case from the missing library below although the exit code is the same.
        rig.m_board.SetPlugged(false);
        EXPECT_EQ(rig.Run({"--device", "/dev/hidraw3", "measure"}), qtxcli::EXIT_NO_BOARD);
        EXPECT_NE(rig.Err().find("no board found at /dev/hidraw3"), std::string::npos) << rig.Err();
        // --device reaches the library through this variable. The copy taken when the library was
        // opened is checked, because a variable set afterwards would be in m_variables just the
        // same.
        EXPECT_EQ(rig.m_variablesAtOpen["QTX4720_DEVICE"], "/dev/hidraw3") << "set before the library is loaded";
        EXPECT_EQ(rig.Run({"info"}), qtxcli::EXIT_NO_BOARD);
    }
    {
        SCOPED_TRACE("no library");
        CliRig rig;
        // The opener now returns null, but notes the file name first, so the test can see that the
        // path given with --library was the one tried.
        rig.m_libraryMissing = true;
        EXPECT_EQ(rig.Run({"--library", "/nowhere/libAtUsbHid.so", "info"}), qtxcli::EXIT_NO_BOARD);
        EXPECT_EQ(rig.m_openedLibrary, "/nowhere/libAtUsbHid.so");
        EXPECT_NE(rig.Err().find("Could not load: /nowhere/libAtUsbHid.so"), std::string::npos) << rig.Err();
    }
    {
        SCOPED_TRACE("output in a directory that is not there");
        CliRig rig;
        const std::string path = dir.File("no-such-dir/run.txt");
        // The output is opened before the board is sent anything, so a wrong path costs no
        // measurement. Both the path and the system's reason have to be in the message.
        EXPECT_EQ(rig.Run({"measure", "-o", path}), qtxcli::EXIT_OUTPUT_FAILED);
        EXPECT_NE(rig.Err().find(path), std::string::npos) << rig.Err();
        EXPECT_NE(rig.Err().find("No such file or directory"), std::string::npos) << rig.Err();
        EXPECT_TRUE(rig.m_board.OutReports().empty()) << "nothing sent for an output that cannot be written";
    }
    {
        SCOPED_TRACE("info");
        CliRig rig;
        EXPECT_EQ(rig.Run({"info"}), 0);
        // Compared as a whole, because scripts may read this text: a changed label, order or line
        // end shows up here.
        EXPECT_EQ(rig.Out(), "Connected\nVendor ID: 0x03eb\nProduct ID: 0x2013\nIN: 9 Byte\nOUT: 9 Byte\nFeature: 0 Byte\n");
        EXPECT_TRUE(rig.m_board.OutReports().empty());
    }
}

TEST(CliFormats, TheThreeFormatsOfOneRun)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Five readings averaged in pairs give results after readings 2 and 4. The fifth has no
    // partner and gives no row, yet the status line still counts it.
    const Args run = {"measure", "--y-mode", "diff", "--count", "5", "--average", "2"};
    struct Case {
        const char *format;
        std::string expected;
    };
    // The raw values are the same numbers in both notations: 0x09f4 is 2548 and 0x060c is 1548.
    // Time and elapsed_s move together: 12:05:00.130 less 0.130 s is a start at 12:05:00.000 UTC.
    const Case cases[] = {
        {"qtx", "MEASUREMENT RESULTS; ChannelX [hex]; ChannelX [pF]; ChannelY [hex]; ChannelY [pF];\r\n"
                "Measure 0002:; 0x09f4; 1.000; 0x060c; -0.500; \r\n"
                "Measure 0004:; 0x09f4; 1.000; 0x060c; -0.500; \r\n"
                "\r\n"},
        {"csv", "time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf\n"
                "2010-09-22T12:05:00.130Z,0.130,2,2548,1.000,1548,-0.500\n"
                "2010-09-22T12:05:00.270Z,0.270,4,2548,1.000,1548,-0.500\n"},
        {"jsonl", "{\"time\":\"2010-09-22T12:05:00.130Z\",\"elapsed_s\":0.130,\"measure\":2,\"x_raw\":2548,"
                  "\"x_pf\":1.000,\"y_raw\":1548,\"y_pf\":-0.500}\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Each format is written once to standard output and once to a file and held against the
        // same expected text, so the two ways out cannot drift apart unnoticed.
        for (bool toFile : {false, true}) {
            CliRig rig;
            Args args = run;
            args.insert(args.end(), {"--format", c.format});
            // The name ends in the format, so the three files do not meet in the one directory.
            const std::string path = dir.File(std::string("run.") + c.format);
            if (toFile)
                args.insert(args.end(), {"-o", path});
            ASSERT_EQ(rig.Run(args), 0) << rig.Err();
            const std::string text = toFile ? ReadAll(path) : rig.Out();
            if (toFile) {
                EXPECT_TRUE(rig.Out().empty());
                // Results go to FILE.part during the run; after a good end just FILE is left.
                EXPECT_FALSE(Exists(path + ".part"));
            }
            // A csv output is the header and the rows and nothing else, so it can be compared
            // whole. The qtx format has a head before this piece and jsonl has more lines after
            // it, so there the piece is looked for.
            if (std::string(c.format) == "csv")
                EXPECT_EQ(text, c.expected);
            else
                EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        }
    }
    // The summary: on standard error always, as the last JSON line with jsonl.
    CliRig rig;
    Args args = run;
    // --quiet is given on purpose: the status and the summary must reach standard error even then.
    args.insert(args.end(), {"--format", "jsonl", "--quiet"});
    ASSERT_EQ(rig.Run(args), 0);
    // Two results and the summary make three lines.
    EXPECT_EQ(Count(rig.Out(), "\n"), 3u);
    // The count in the summary is that of the averaged results, 2, and not that of the five
    // readings.
    EXPECT_NE(rig.Out().find("\n{\"summary\":{\"x\":{\"count\":2,\"mean_pf\":1.000000"), std::string::npos)
        << rig.Out();
    EXPECT_EQ(rig.Out().compare(rig.Out().size() - 3, 3, "}}\n"), 0) << "the summary comes last";
    EXPECT_NE(rig.Err().find("Status: Measurement stopped with Count: 5"), std::string::npos);
    EXPECT_NE(rig.Err().find("Channel X: count 2, mean 1.000000 pF"), std::string::npos) << rig.Err();
    EXPECT_NE(rig.Err().find("Channel Y: count 2, mean -0.500000 pF"), std::string::npos) << rig.Err();
    EXPECT_EQ(rig.Err().find('\r'), std::string::npos) << "no progress line when standard error is no terminal";
}

TEST(CliOutput, AProgressLineOnATerminalUnlessQuiet)
{
    CliRig rig;
    // The rig's standard error is a string stream, so the run has to be told that it is a
    // terminal.
    rig.m_env.progressTerminal = true;
    ASSERT_EQ(rig.Run({"measure", "--count", "3", "--interval", "1"}), 0);
    // One line, rewritten in place, and gone before the summary.
    EXPECT_NE(rig.Err().find("\r1/3 readings, elapsed 00:00:0"), std::string::npos) << rig.Err();
    EXPECT_NE(rig.Err().find("\r3/3 readings, elapsed 00:00:0"), std::string::npos) << rig.Err();
    EXPECT_NE(rig.Err().find(", left 00:00:0"), std::string::npos) << rig.Err();
    // The carriage return goes back to the start of the progress line and ESC [K clears it to its
    // end. Without both, the rest of a longer progress line would stay behind the status text.
    EXPECT_NE(rig.Err().find("\r\x1b[KStatus: Measurement stopped with Count: 3\n"), std::string::npos) << rig.Err();
    ASSERT_EQ(rig.Run({"measure", "--count", "3", "--quiet"}), 0);
    // progressTerminal is still set on this rig, so it is --quiet alone that keeps the progress
    // line away.
    EXPECT_EQ(rig.Err().find('\r'), std::string::npos);
}

TEST(CliFormats, AWatchWritesTheDetectionOnly)
{
    CliRig rig;
    // Inside the window for a while, then out of it.
    rig.m_board.SetCapacitance(qtxsim::Channel::X, 0.2);
    // The jump comes at the 40th sleep, so that several readings fall inside the window first. A
    // value outside from the start would not show that those readings are left out of the output.
    int sleeps = 0;
    rig.m_onSleep = [&] {
        if (++sleeps == 40)
            rig.m_board.SetCapacitance(qtxsim::Channel::X, 1.5);
    };
    ASSERT_EQ(rig.Run({"watch", "--x-low", "-1", "--x-high", "1.0019", "--format", "csv"}), 0) << rig.Err();
    const std::string out = rig.Out();
    // The header and one row: the readings inside the window were measured, as the report count
    // below shows, but not written.
    EXPECT_EQ(Count(out, "\n"), 2u) << out;
    // The row has measure 0, as a detection has no reading number, and its two Y columns are empty
    // because Y is off. 1.5 pF reads 2798 here and 1.0 pF reads 2548 elsewhere, which is 500
    // counts per pF on X.
    EXPECT_NE(out.find(",0,2798,1.500,,\n"), std::string::npos) << out;
    EXPECT_NE(rig.Err().find("Status: Measurement stopped in interrupt mode!"), std::string::npos) << rig.Err();
    EXPECT_GT(rig.MeasureReports(), 4u);

    CliRig qtx;
    qtx.m_board.SetCapacitance(qtxsim::Channel::X, 1.5);
    // With 500 counts per pF a step is 0.002 pF. The limit 1.0019 lies just short of the step
    // 1.002 and is shown as 1.000, so it is cut down to the step below and not rounded to the
    // nearest.
    ASSERT_EQ(qtx.Run({"watch", "--x-low", "-1", "--x-high", "1.0019"}), 0) << qtx.Err();
    // The limit fields show the quantised values, as the window rewrites them.
    EXPECT_NE(qtx.Out().find("Lower Interrupt Limit;-1.000 pF; not active\r\n"
                             "Upper Interrupt Limit;1.000 pF; not active\r\n"),
              std::string::npos)
        << qtx.Out();
    // 0x0aee is 2798, the same reading as in the csv row above. The empty line after it is the
    // tail of the format.
    EXPECT_NE(qtx.Out().find("Interrupt on Channel X detected!; 0x0aee; 1.500;\r\n\r\n"), std::string::npos);
}

// The file is looked at from inside the run, through the sleep hook, because that is the one place
// where a test can see the state between two readings.
TEST(CliOutput, ResultsAreInTheFileAsTheyArrive)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("night.csv");
    CliRig rig;
    std::vector<std::string> seen;
    rig.m_onSleep = [&] {
        // Every fourth sleep takes a copy of the part file, which gives several states between an
        // empty file and a nearly full one without reading it at each sleep.
        if (rig.m_sleeper.Requests().size() % 4 == 0)
            seen.push_back(ReadAll(path + ".part"));
    };
    // The output on its own: with the store, a reading is shown once committed, and the virtual
    // clock outruns any disk.
    ASSERT_EQ(rig.Run({"measure", "--count", "6", "-o", path, "--no-store"}), 0) << rig.Err();
    const std::string final = ReadAll(path);
    EXPECT_FALSE(Exists(path + ".part"));
    ASSERT_GE(seen.size(), 3u);
    size_t lines = 0;
    for (const std::string &part : seen) {
        // Each copy must be the beginning of the finished file. Text that was rewritten, reordered
        // or taken back later would break this.
        EXPECT_EQ(final.compare(0, part.size(), part), 0) << "the part file grows by whole pieces";
        EXPECT_GE(Count(part, "Measure 0"), lines);
        lines = Count(part, "Measure 0");
    }
    // After the loop, lines belongs to the last copy: more than none shows that results were not
    // held back to the end, and fewer than six shows that the copy was taken during the run.
    EXPECT_GT(lines, 0u) << "results reach the disk while the run goes on";
    EXPECT_LT(lines, 6u);
    EXPECT_EQ(final.compare(final.size() - 4, 4, "\r\n\r\n"), 0) << "the tail at the end";
    EXPECT_EQ(Count(final, "Measure 0"), 6u);
}

#ifndef _WIN32
// lstat looks at the name itself and does not follow it, so a link is recognised even when its
// target does not exist.
bool IsLink(const std::string &path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
#endif

// FILE.part that is already there is never truncated, followed or written: it may be a killed
// run's results, the file another logger writes now, or a link put there to make the logger
// overwrite its target. The run is refused with 2 before the board library is loaded.
TEST(CliOutputFile, APartFileAlreadyThereIsKeptAndTheRunRefused)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Stands for the results of a run that was killed; compared byte by byte at the end to show
    // that the refused run left them alone.
    const std::string leftBehind = "QTX4720 v1.0\r\nMeasure 0001:; 0x09f4; 1.000; \r\n";
    const char *const THERE = " is there already (a run that did not end leaves it, with its results): it is kept "
                              "as it is; move it away or give another -o FILE";
    // Outlives the prepare function, because the file has to stay open, and on POSIX locked, while
    // the run tries to use it. -1 means that a case holds nothing.
    int lockHolder = -1;
    struct Case {
        const char *name;
        // Puts the obstacle at the part file's path before the run. The reference captures reach
        // the directory, the old content and lockHolder.
        std::function<void(const std::string &part)> prepare;
        const char *told;
    };
    const std::vector<Case> cases = {
        {"left by a killed run",
         [&](const std::string &part) { std::ofstream(part, std::ios::binary) << leftBehind; }, THERE},
#ifndef _WIN32 // Windows has no FIFOs, and links only for administrators
        {"a link to another file",
         [&](const std::string &part) {
             // The link's target has content that opening with truncation through the link would
             // destroy; it is read again after the loop.
             std::ofstream(dir.File("victim")) << "precious";
             ASSERT_EQ(symlink(dir.File("victim").c_str(), part.c_str()), 0);
         },
         THERE},
        {"a link to nothing yet",
         [&](const std::string &part) { ASSERT_EQ(symlink(dir.File("planted").c_str(), part.c_str()), 0); },
         THERE},
        {"a FIFO", [&](const std::string &part) { ASSERT_EQ(mkfifo(part.c_str(), 0600), 0); }, THERE},
#endif
        {"being written by another logger",
         [&](const std::string &part) {
             // The content is the same as in the first case, so it is the open or locked file, and
             // not what is in it, that changes the message.
             std::ofstream(part, std::ios::binary) << leftBehind;
#ifdef _WIN32
             // A writer on Windows is told by the file being open for writing.
             lockHolder = open(part.c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(lockHolder, 0);
#else
             // A flock lock belongs to the opened file, not to the process, so the run in this
             // same process meets it as if another program held it. A descriptor open for reading
             // is enough to take it.
             lockHolder = open(part.c_str(), O_RDONLY | O_CLOEXEC);
             // LOCK_NB makes a lock that cannot be had fail the assertion instead of waiting for
             // it.
             ASSERT_EQ(flock(lockHolder, LOCK_EX | LOCK_NB), 0);
#endif
         },
         " is being written by another qtx4720-cli: give this run another -o FILE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".txt");
        const std::string part = path + ".part";
        c.prepare(part);
        CliRig rig;
        EXPECT_EQ(rig.Run({"measure", "--count", "3", "-o", path}), qtxcli::EXIT_BAD_ARGUMENTS);
        // The message names the part file and not FILE, since that is what the user has to move.
        EXPECT_EQ(rig.Err(), "qtx4720-cli: " + part + c.told + "\n");
        EXPECT_EQ(rig.m_openedLibrary, "(not opened)");
        EXPECT_EQ(rig.MeasureReports(), 0u);
        // The refusal must not leave an empty FILE behind either.
        EXPECT_FALSE(Exists(path));
        // Closing the descriptor also gives up the lock, so the next round starts with nothing
        // held.
        if (lockHolder >= 0)
            close(lockHolder);
        lockHolder = -1;
    }
    EXPECT_EQ(ReadAll(dir.File("left by a killed run.txt.part")), leftBehind);
#ifndef _WIN32
    EXPECT_EQ(ReadAll(dir.File("victim")), "precious");
    EXPECT_TRUE(IsLink(dir.File("a link to another file.txt.part")));
    // Creating the part file through the dangling link would have made this target. Exists follows
    // links and IsLink does not, so together they show that nothing of that name appeared, not
    // even a link.
    EXPECT_FALSE(Exists(dir.File("planted")));
    EXPECT_FALSE(IsLink(dir.File("planted")));
#endif

    // Once the old part file is moved away, the same -o works.
    ASSERT_EQ(rename(dir.File("left by a killed run.txt.part").c_str(), dir.File("kept.part").c_str()), 0);
    CliRig rig;
    EXPECT_EQ(rig.Run({"measure", "--count", "3", "-o", dir.File("left by a killed run.txt")}), 0) << rig.Err();
    EXPECT_EQ(Count(ReadAll(dir.File("left by a killed run.txt")), "Measure 0"), 3u);
}

// The part file is made before the board is touched; when no board is there, it goes again.
TEST(CliOutputFile, NoBoardLeavesNoPartFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    CliRig rig;
    rig.m_board.SetPlugged(false);
    EXPECT_EQ(rig.Run({"measure", "-o", dir.File("run.txt")}), qtxcli::EXIT_NO_BOARD);
    // The whole directory is checked, so neither FILE nor FILE.part may stay, nor a helper file of
    // another name.
    EXPECT_TRUE(dir.Empty());
}

#ifndef _WIN32 // a Windows file has no permission bits but read-only
TEST(CliOutputFile, AReplacedFileKeepsItsPermissionBits)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // With the common umask 022 a new file gets 0644, which is none of these, so a match cannot
    // come from the default.
    for (const mode_t mode : {0600, 0640, 0604, 0664}) {
        SCOPED_TRACE(mode);
        // to_string writes the mode in decimal, so 0600 gives run384.txt. Each mode thus has a
        // file of its own.
        const std::string path = dir.File("run" + std::to_string(mode) + ".txt");
        std::ofstream(path) << "an earlier run";
        // The umask does not apply to chmod, so the file has exactly this mode before the run.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        CliRig rig;
        ASSERT_EQ(rig.Run({"measure", "--count", "2", "-o", path}), 0) << rig.Err();
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // st_mode also holds the file type, which the mask takes off before the comparison.
        EXPECT_EQ(info.st_mode & 0777, mode);
        // Two results show that the earlier content was replaced; with the bits alone, a file left
        // untouched would pass as well.
        EXPECT_EQ(Count(ReadAll(path), "Measure 0"), 2u);
    }
}
#endif

// A stop in the middle of a run: the cycle in progress is finished, nothing more is sent, and
// the output holds every result with the tail.
TEST(CliStops, SignalsABoardPulledAndAFullDisk)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char *name;
        int exitCode;
        std::function<void(CliRig &)> interrupt; // called once, after the fourth reading
        const char *message;
    };
    // The signal cases store the number that a handler would store. Their message is empty, which
    // is found in any text, so for them that check asks nothing.
    const Case cases[] = {
        {"SIGINT", qtxcli::EXIT_SIGINT, [](CliRig &rig) { rig.m_stop = SIGINT; }, ""},
        {"SIGTERM", qtxcli::EXIT_SIGTERM, [](CliRig &rig) { rig.m_stop = SIGTERM; }, ""},
        {"board pulled", qtxcli::EXIT_BOARD_LOST, [](CliRig &rig) { rig.m_board.SetPlugged(false); },
         "the board was lost during the run"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CliRig rig;
        const std::string path = dir.File(std::string(c.name) + ".txt");
        // A reading takes three measurement reports, so four readings are 12 and the 13th opens
        // the fifth. Several sleeps may see a count of 13; done makes the interruption happen
        // once.
        bool done = false;
        rig.m_onSleep = [&] {
            // Mid-exchange: the first sleep of the fifth cycle.
            if (!done && rig.MeasureReports() == 13) {
                done = true;
                c.interrupt(rig);
            }
        };
        // A hundred readings are far more than the interruption allows, so the run cannot reach
        // its own end first.
        EXPECT_EQ(rig.Run({"measure", "--count", "100", "-o", path}), c.exitCode) << rig.Err();
        const std::string file = ReadAll(path);
        EXPECT_FALSE(Exists(path + ".part"));
        // The head, the results and the tail must be there even after an interruption, and the
        // file has its final name.
        EXPECT_EQ(file.compare(0, 14, "QTX4720 v1.0\r\n"), 0);
        EXPECT_EQ(file.compare(file.size() - 4, 4, "\r\n\r\n"), 0) << "complete, with the tail";
        EXPECT_NE(rig.Err().find(c.message), std::string::npos) << rig.Err();
        EXPECT_NE(rig.Err().find("Status: Measurement stopped\n"), std::string::npos) << rig.Err();
        if (c.exitCode != qtxcli::EXIT_BOARD_LOST) {
            // 15 reports are five readings of three: the interrupted fifth was finished and a
            // sixth was not begun.
            EXPECT_EQ(rig.MeasureReports(), 15u) << "the cycle in progress ends, no new one starts";
            EXPECT_EQ(Count(file, "Measure 0"), 5u);
            EXPECT_NE(file.find("Measure 0005:"), std::string::npos);
        } else {
            // A board that is gone cannot answer the rest of the fifth reading, so the four
            // finished ones are what is left to keep.
            EXPECT_EQ(Count(file, "Measure 0"), 4u);
        }
    }
}

TEST(CliStops, ASignalWhileTheBoardDeterminesLeavesNoFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("run.txt");
    CliRig rig;
    rig.m_board.SetNoAnswer(true); // the determination waits for answers that never come
    rig.m_onSleep = [&] {
        // The signal comes after two virtual seconds, well inside the wait. The bound of 3000
        // checked below leaves room for the sleep in progress, but not for waiting out the
        // determination.
        if (rig.m_clock.NowMs() > 2000)
            rig.m_stop = SIGTERM;
    };
    EXPECT_EQ(rig.Run({"measure", "--auto-adjust", "-o", path}), qtxcli::EXIT_SIGTERM);
    EXPECT_LT(rig.m_clock.NowMs(), 3000) << "not held for the determination's 10 s";
    EXPECT_NE(rig.Err().find("stopped during the setup"), std::string::npos) << rig.Err();
    // No reading was made, so there is nothing to keep: unlike a stop in the middle of a run, this
    // one leaves neither FILE nor FILE.part.
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
    EXPECT_EQ(rig.MeasureReports(), 0u);
}

TEST(CliStops, ASetupTheBoardDoesNotAnswerIsToldAndLeavesNoFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("run.txt");
    CliRig rig;
    // Here no signal comes: the wait has to run out by itself, which takes no real time on the
    // virtual clock.
    rig.m_board.SetNoAnswer(true);
    EXPECT_EQ(rig.Run({"measure", "--auto-calibration", "-o", path}), qtxcli::EXIT_BOARD_LOST);
    // Compared whole: the failed read is told once, with no status or summary line after it for a
    // run that did not begin.
    EXPECT_EQ(rig.Err(), "Failure during USB read operation (Calibration)\n");
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
    EXPECT_EQ(rig.MeasureReports(), 0u);
}

// Writes that fail from the n-th on, as a disk that fills up.
class FillingDisk : public qtx::FileCalls {
public:
    explicit FillingDisk(int failFrom) : m_failFrom(failFrom) {}
    ssize_t Write(int fd, const void *data, size_t size) override
    {
        // Counted over the life of the object: with failFrom 4, calls 1 to 3 go to the real file
        // and from the 4th on each one fails. The error is given as write gives it, -1 with errno
        // set, since the run's message is made from it.
        if (++m_writes >= m_failFrom) {
            errno = ENOSPC;
            return -1;
        }
        return qtx::FileCalls::Write(fd, data, size);
    }

private:
    int m_failFrom;
    int m_writes = 0;
};

TEST(CliStops, AFullDiskEndsTheRunNamingTheFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("full.txt");
    CliRig rig;
    // Writes 1 to 3 take the head and results 1 and 2, and the 4th, for result 3, fails. This
    // counts on one write for the head and one for each result.
    FillingDisk disk(4); // the head and two results fit
    rig.m_env.fileCalls = &disk;
    // The output on its own: with the store, a reading is shown once committed, and the virtual
    // clock outruns any disk.
    EXPECT_EQ(rig.Run({"measure", "--count", "100", "-o", path, "--no-store"}), qtxcli::EXIT_OUTPUT_FAILED);
    EXPECT_NE(rig.Err().find(path), std::string::npos) << rig.Err();
    EXPECT_NE(rig.Err().find("No space left on device"), std::string::npos) << rig.Err();
    // Three readings of three reports: the third was measured before its write failed, and a
    // fourth was not started.
    EXPECT_EQ(rig.MeasureReports(), 9u) << "nothing more is measured for a file that takes nothing";
    // The part file keeps its name when the run fails, so an incomplete file is not taken for a
    // finished one.
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(Count(ReadAll(path + ".part"), "Measure 0"), 2u) << "what was written is kept";
}

// Standard output whose reader goes away after `room` bytes, as `| head` does: writes then fail
// with EPIPE (SIGPIPE is ignored by the program).
class ClosingPipe : public std::streambuf {
public:
    explicit ClosingPipe(size_t room) : m_room(room) {}
    const std::string &Received() const { return m_received; }

protected:
    std::streamsize xsputn(const char *data, std::streamsize size) override
    {
        // All or nothing: a piece that does not fit is refused whole, so Received holds complete
        // pieces. Returning fewer characters than asked makes the stream set its bad state, and
        // errno tells the program the reason.
        if (m_received.size() + static_cast<size_t>(size) > m_room) {
            errno = EPIPE;
            return 0;
        }
        m_received.append(data, static_cast<size_t>(size));
        return size;
    }
    // The buffer has no put area, so single characters arrive here. Sending them through xsputn
    // makes them count against the same room.
    int_type overflow(int_type c) override
    {
        const char one = traits_type::to_char_type(c);
        return xsputn(&one, 1) == 1 ? c : traits_type::eof();
    }

private:
    size_t m_room;
    std::string m_received;
};

TEST(CliStops, AReaderThatGoesAwayEndsTheRunQuietlyWith141)
{
    const std::string header = "time,elapsed_s,measure,x_raw,x_pf,y_raw,y_pf\n";
    // Later rows have the same length, for example 0.140 and 2 in place of 0.070 and 1, so the
    // room can be worked out from this one.
    const std::string row = "2010-09-22T12:05:00.070Z,0.070,1,2548,1.000,,\n";
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "progress line on a terminal" : "no terminal");
        CliRig rig;
        rig.m_env.progressTerminal = terminal;
        // Room for exactly the header and two rows: the third row is the first piece that is
        // refused.
        ClosingPipe pipe(header.size() + 2 * row.size());
        std::ostream out(&pipe);
        // RunCli is called directly, since CliRig::Run would write to its own string streams and
        // not to the pipe. The rig still supplies the board, the clock and the environment.
        std::ostringstream err;
        // The output on its own: with the store, a reading is shown once committed, and the virtual
        // clock outruns any disk.
        EXPECT_EQ(qtxcli::RunCli({"measure", "--count", "40", "--format", "csv", "--no-store"}, out, err, rig.m_env),
                  qtxcli::EXIT_BROKEN_PIPE);
        // Three line ends are the header and two rows; no part of the third row got through.
        EXPECT_EQ(Count(pipe.Received(), "\n"), 3u) << pipe.Received();
        EXPECT_EQ(rig.MeasureReports(), 9u) << "the run ends after the cycle whose row found no reader";
        // On a terminal the progress line has been written to standard error before the pipe
        // closes, so there the test can ask just for the missing status line, and elsewhere for
        // complete silence.
        if (terminal)
            EXPECT_EQ(err.str().find("Status"), std::string::npos) << err.str();
        else
            EXPECT_EQ(err.str(), "") << "nothing printed";
    }
}

TEST(CliSetup, ASetupFileOfExactlyTheBoundIsRead)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string head = "[channel_y]\nactive = true\nmode = \"differential\"\n";
    // The head, the filling and the newline add up to 1048576 bytes, the largest size that is
    // read; one byte more is refused, as the test of bad arguments shows. The channel's mode in
    // the output proves that the head was really parsed.
    std::ofstream(dir.File("full.toml"), std::ios::binary)
        << head << std::string(1024 * 1024 - head.size() - 1, '#') << "\n";
    CliRig rig;
    ASSERT_EQ(rig.Run({"setup", "--setup", dir.File("full.toml")}), 0) << rig.Err();
    EXPECT_NE(rig.Out().find("mode = \"differential\""), std::string::npos) << rig.Out();
}

TEST(CliSetup, PrintsThePageItSentAsASetupFileThatReadsBack)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    CliRig rig;
    ASSERT_EQ(rig.Run({"setup", "--y-mode", "diff", "--auto-calibration", "--auto-adjust"}), 0) << rig.Err();
    EXPECT_NE(rig.Err().find("Setup data loaded"), std::string::npos);
    // A copy, to be held against the second board's reports further down.
    const std::vector<qtxsim::Report> sent = rig.m_board.OutReports();
    // One report for the adjust capacitances and one for the calibration constants, in this order.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][1], 6) << "both adjust capacitances determined";
    EXPECT_EQ(sent[1][1], 2) << "both calibration constants determined";
    const std::string determined = dir.File("determined.toml");
    // Standard output holds the setup file and nothing else, as messages go to standard error;
    // otherwise this file could not be read back.
    std::ofstream(determined) << rig.Out();
    // The output keeps the request for a determination, so the second run asks its board for one
    // again.
    EXPECT_NE(rig.Out().find("auto_calibration = true"), std::string::npos) << rig.Out();

    // Sent again from the file: the same reports.
    CliRig again;
    ASSERT_EQ(again.Run({"setup", "--setup", determined}), 0) << again.Err();
    // Both boards are built from the same scenario, so the same page must lead to the same
    // reports, in the same order.
    EXPECT_EQ(again.m_board.OutReports(), sent);
    // Printing, reading and printing again changes nothing, so no setting is lost or rounded on
    // the way.
    EXPECT_EQ(again.Out(), rig.Out());
}

} // namespace

#ifndef _WIN32 // reads the mappings in /proc
// The MQTT library, and the TLS libraries it brings, cost a run nothing until it publishes.
TEST(CliPublish, TheMqttLibraryIsLoadedOnlyByARunThatPublishes)
{
    // Linux lists the files mapped into the process in /proc/self/maps, and a loaded shared
    // library is among them by its path. Part of the name is enough, so the version in the file
    // name does not matter.
    const auto mapped = [](const std::string &library) {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find(library) != std::string::npos)
                return true;
        return false;
    };
    CliRig rig;
    // The run without publishing has to come first: a library that an earlier run in this process
    // loaded may stay mapped and would spoil the two checks that follow.
    ASSERT_EQ(rig.Run({"measure", "--count", "3", "--no-store"}), 0) << rig.Err();
    EXPECT_FALSE(mapped("libmosquitto"));
    EXPECT_FALSE(mapped("libssl"));
    // No broker listens on port 1 of this machine: the run is whole, the messages unsent.
    EXPECT_EQ(rig.Run({"measure", "--count", "3", "--no-store", "--publish", "mqtt://127.0.0.1:1/rig",
                       "--publish-timeout", "0"}),
              qtxcli::EXIT_UNSENT)
        << rig.Err();
    // Shows that the search finds the library once it is loaded, without which the two negative
    // checks above would prove nothing.
    EXPECT_TRUE(mapped("libmosquitto"));
}
#endif
