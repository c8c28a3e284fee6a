/*
 * Runs HidapiBoard through searching, opening, writing, reading and closing, for the most part
 * against a scripted backend that records what the board asks of it. A test fills the backend with
 * listed devices and openable nodes, makes a board over it with MakeBoard, calls the board, then
 * compares return values with the backend's and node's counters. The list of devices and the nodes
 * behind them are separate, so a device can be listed and yet fail to open. The fixture keeps the
 * change flag and the collected warnings, and the table tests renew the backend and clear the
 * warnings they check for each case.
 */
#include "FakeHid.h"
#include "AtUsbHid.h"
#include "HidapiBoard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using atusbhid::HidapiBoard;
using fakehid::Bytes;

namespace {

// A symbolic link in a fresh directory, removed afterwards.
class ScratchLink {
public:
    ScratchLink()
    {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qtx4720-link-XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
    }
    ~ScratchLink()
    {
        // An empty name means mkdtemp failed, and there is nothing to remove.
        if (m_dir.empty())
            return;
        // rmdir removes only an empty directory, so the link has to go first.
        unlink((m_dir + "/board").c_str());
        rmdir(m_dir.c_str());
    }
    std::string Make(const std::string &target)
    {
        const std::string path = m_dir + "/board";
        // symlink fails when the path already exists, so a link from an earlier call is taken away
        // first.
        unlink(path.c_str());
        // The target need not exist, which lets a link point at a node known only to the fake
        // backend. On failure the path returned matches no fake node, so the case using it fails
        // visibly.
        return symlink(target.c_str(), path.c_str()) == 0 ? path : std::string("/link-failed");
    }

private:
    std::string m_dir;
};

constexpr unsigned BOARD_VID = 0x03EB;
constexpr unsigned BOARD_PID = 0x2013;
constexpr unsigned ABSENT_VID = 0x1234;
constexpr unsigned ABSENT_PID = 0x5678;

// A board on a scripted backend; the device list is enumerated again only when `m_changed` is set.
class BoardTest : public ::testing::Test {
protected:
    // Only the by-value copy of the pointer is moved on, so a test that passes m_backend can still
    // inspect it afterwards. The change source follows m_changed itself, which lets a test flip it
    // after the board exists. Warnings land in m_warnings through the captured fixture, and the
    // root /nonexistent holds no report descriptors.
    std::unique_ptr<HidapiBoard> MakeBoard(std::shared_ptr<atusbhid::HidBackend> backend)
    {
        return std::make_unique<HidapiBoard>(
            std::move(backend), std::make_unique<fakehid::ManualChanges>(m_changed),
            [this](const std::string &line) { m_warnings.push_back(line); }, "/nonexistent");
    }

    std::shared_ptr<fakehid::Backend> m_backend = std::make_shared<fakehid::Backend>();
    bool m_changed = false;
    std::vector<std::string> m_warnings;
};

TEST_F(BoardTest, NoBoardReturnsFalseAndEnumeratesOnlyOnceThroughHidapi)
{
    auto board = MakeBoard(std::make_shared<atusbhid::HidapiBackend>());
    // The count is taken as a difference, so enumerations made before this point do not matter.
    // The first search fills the list and the other 199 have to be answered from it, although it
    // holds no match.
    const unsigned long before = atusbhid::HidEnumerationCount();
    for (int i = 0; i < 200; ++i)
        ASSERT_FALSE(board->Find(ABSENT_VID, ABSENT_PID));
    EXPECT_EQ(atusbhid::HidEnumerationCount() - before, 1u);
}

// The second round repeats the same calls after the first has ended in a failed search and two
// closes, so neither may leave anything behind that counts as open.
TEST_F(BoardTest, NothingOpenAnswersZeroEverywhere)
{
    auto board = MakeBoard(m_backend);
    unsigned char report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never opened" : "after a failed search and closes");
        EXPECT_FALSE(board->Write(report));
        EXPECT_FALSE(board->Read(report));
        EXPECT_FALSE(board->SetFeature(report));
        EXPECT_EQ(board->InputReportLength(), 0);
        EXPECT_EQ(board->OutputReportLength(), 0);
        EXPECT_EQ(board->FeatureReportLength(), 0);
        EXPECT_FALSE(board->Find(ABSENT_VID, ABSENT_PID));
        board->Close();
        board->Close();
    }
    EXPECT_EQ(report[0], 1) << "a failed read leaves the buffer alone";
    EXPECT_EQ(report[7], 8);
}

// What a search does with the node it was given, each case over three searches.
TEST_F(BoardTest, OpeningTheListedNode)
{
    struct Case {
        const char *name;
        // The row with 0 here and found false is given EIO below, which stands for an error that
        // earns no permission hint.
        int openError;          // of the node at /dev/hidraw3; -1: the node has gone
        bool found;
        size_t warnings;
    };
    const Case cases[] = {
        {"opens", 0, true, 0},
        {"permission denied: one hint however often it is tried", EACCES, false, 1},
        {"not permitted", EPERM, false, 1},
        {"vanished between enumeration and open", -1, false, 0},
        {"no longer a device", ENODEV, false, 0},
        {"fails without a reason", 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_warnings.clear();
        // A new backend for each case starts the opened list and the enumeration count from zero.
        m_backend = std::make_shared<fakehid::Backend>();
        auto node = m_backend->AddBoard("/dev/hidraw3");
        node->openError = c.openError;
        // Only the node goes; its entry in the device list stays, so the search still gets a path
        // and then fails to open it.
        if (c.openError == -1)
            m_backend->nodes.clear();
        if (!c.found && c.openError == 0)
            node->openError = EIO;
        auto board = MakeBoard(m_backend);
        for (int search = 0; search < 3; ++search)
            EXPECT_EQ(board->Find(BOARD_VID, BOARD_PID), c.found);
        // Failed attempts are recorded too, so three searches give three entries whether or not
        // the node opens.
        EXPECT_EQ(m_backend->opened.size(), 3u) << "every search tries the node again";
        // A failed open must not cause a new enumeration; only a reported change may.
        EXPECT_EQ(m_backend->enumerations, 1);
        // This has to be an ASSERT, since the first warning is indexed just below.
        ASSERT_EQ(m_warnings.size(), c.warnings);
        if (c.warnings) {
            const std::string &line = m_warnings[0];
            // The hint has to fit on one line, with the node, the rules file, its directory, the
            // reload command and the advice to replug all in it.
            EXPECT_EQ(line.find('\n'), std::string::npos);
            for (const char *part : {"/dev/hidraw3", "70-qtx4720.rules", "/etc/udev/rules.d",
                                     "udevadm control --reload && udevadm trigger", "replug"})
                EXPECT_NE(line.find(part), std::string::npos) << part;
        }
        if (c.found) {
            // The second and third searches each close the device of the one before. The third
            // device is still open here because the board has not been destroyed, hence 2 and not
            // 3.
            EXPECT_EQ(node->closes, 2) << "each search closes the device it had open";
        }
    }
}

TEST_F(BoardTest, ABoardReplugedAtANewNodeIsFoundAfterTheListChanges)
{
    // The entry for /dev/hidraw3 stays in the device list when the nodes are cleared, so the first
    // search enumerates it and fails at the open.
    m_backend->AddBoard("/dev/hidraw3");
    m_backend->nodes.clear(); // pulled right after the enumeration
    auto board = MakeBoard(m_backend);
    EXPECT_FALSE(board->Find(BOARD_VID, BOARD_PID));

    m_backend->devices.clear();
    auto node = m_backend->AddBoard("/dev/hidraw4");
    // This search tries /dev/hidraw3 again from the kept list, which is why that path appears
    // twice in the opened list below.
    EXPECT_FALSE(board->Find(BOARD_VID, BOARD_PID)) << "the list is kept until it changes";
    m_changed = true;
    EXPECT_TRUE(board->Find(BOARD_VID, BOARD_PID));
    EXPECT_EQ(m_backend->opened, (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw3", "/dev/hidraw4"}));
    EXPECT_TRUE(m_warnings.empty());
    // The second close finds nothing open and must not reach the node, so the count stays at 1.
    board->Close();
    board->Close();
    EXPECT_EQ(node->closes, 1);
}

// QTX4720_DEVICE: one board among several, by its node; nothing else is ever opened.
TEST_F(BoardTest, AChosenNodeOpensOnlyThatBoard)
{
    ScratchLink link; // a stable name a udev rule could give the board at /dev/hidraw5
    struct Case {
        const char *name;
        std::string chosen;
        const char *opened; // null: nothing opened
        size_t warnings;
    };
    // For the link, the path opened has to be the node it points to and not the link's own name,
    // because only the node appears in the device list.
    const Case cases[] = {
        {"nothing chosen: the first board", "", "/dev/hidraw3", 0},
        {"the second board", "/dev/hidraw5", "/dev/hidraw5", 0},
        {"a link to the second board", link.Make("/dev/hidraw5"), "/dev/hidraw5", 0},
        {"a node that is another device: told once", "/dev/hidraw1", nullptr, 1},
        {"a node nobody has", "/dev/hidraw9", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_warnings.clear();
        m_backend = std::make_shared<fakehid::Backend>();
        // A device with other identifiers is listed ahead of both boards, so taking the first
        // entry without comparing identifiers would fail the first case.
        m_backend->devices.push_back({"/dev/hidraw1", 0x046D, 0xC077});
        m_backend->nodes["/dev/hidraw1"] = std::make_shared<fakehid::Node>();
        m_backend->AddBoard("/dev/hidraw3");
        m_backend->AddBoard("/dev/hidraw5");
        auto board = MakeBoard(m_backend);
        // The choice is made before the first search, and an empty one leaves the board free to
        // take the first match.
        board->ChooseDevice(c.chosen);
        for (int search = 0; search < 2; ++search)
            EXPECT_EQ(board->Find(BOARD_VID, BOARD_PID), c.opened != nullptr);
        // Two searches give two opens of the same node, or none. The empty string is only a filler
        // for the zero-length vector, since a std::string cannot be built from a null pointer.
        const std::vector<std::string> expected(c.opened ? 2 : 0, c.opened ? c.opened : "");
        EXPECT_EQ(m_backend->opened, expected);
        // One warning after two searches shows that the message about a wrong device is not
        // repeated.
        ASSERT_EQ(m_warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_NE(m_warnings[0].find("/dev/hidraw1"), std::string::npos) << m_warnings[0];
            EXPECT_NE(m_warnings[0].find("not the board"), std::string::npos) << m_warnings[0];
        }
    }
}

TEST(DeviceChoice, ComesFromTheEnvironment)
{
    EXPECT_STREQ(ATUSBHID_DEVICE_VARIABLE, "QTX4720_DEVICE");
    // The last argument makes setenv replace a value the variable may already have in the shell
    // that runs the tests.
    ASSERT_EQ(setenv("QTX4720_DEVICE", "/dev/hidraw7", 1), 0);
    EXPECT_EQ(atusbhid::DeviceChoiceFromEnvironment(), "/dev/hidraw7");
    // An unset variable reads as an empty string, the same value that ChooseDevice takes as no
    // choice.
    ASSERT_EQ(unsetenv("QTX4720_DEVICE"), 0);
    EXPECT_EQ(atusbhid::DeviceChoiceFromEnvironment(), "");
}

// The code sits at index 1 of the 8 bytes. A written report has the report ID in front, so the
// scripts below find the same code at index 2. The answer carries it at index 1 again, which ties
// each answer to its command.
Bytes Command(unsigned char code) { return {0x00, code, 0x20, 0x0A, 0x03, 0x00, 0x00, 0x00}; }
Bytes AnswerTo(unsigned char code) { return {0x0C, code, 0x06, 0x89, 0x00, 0x00, 0x00, 0x00}; }

// The board answers each command after `delayMs`, `length` bytes long.
std::function<void(fakehid::Node &, const Bytes &)> Answering(double delayMs, size_t length = 8)
{
    return [delayMs, length](fakehid::Node &node, const Bytes &sent) {
        Bytes answer = AnswerTo(sent.at(2));
        // A shorter length cuts the answer and a longer one pads it with 0x55, so padding that
        // reached the caller's buffer would show in the comparison.
        answer.resize(length, 0x55);
        node.Answer(delayMs, answer);
    };
}

// Two exchanges as the program makes them, command 0x11 then 0x12: write, then one read, then
// the program's pause before its next command (a tick at the least).
constexpr double PAUSE_MS = 60;

TEST_F(BoardTest, WriteThenRead)
{
    // A filler that differs from the answers, so any byte written by a failed read is noticed.
    const Bytes untouched(8, 0xAB);
    struct Case {
        const char *name;
        std::function<void(fakehid::Node &)> script;
        bool sent[2];
        std::optional<Bytes> answer[2]; // none: the read fails and leaves the buffer alone
        int dropped;                    // stale reports dropped before the writes
    };
    const Case cases[] = {
        {"prompt answers", [](fakehid::Node &n) { n.onWrite = Answering(5); },
         {true, true}, {AnswerTo(0x11), AnswerTo(0x12)}, 0},
        {"an old answer waiting before the first command is dropped",
         [](fakehid::Node &n) { n.onWrite = Answering(5); n.Answer(0, AnswerTo(0x99)); },
         {true, true}, {AnswerTo(0x11), AnswerTo(0x12)}, 1},
        {"an answer just inside the read's time-out", [](fakehid::Node &n) { n.onWrite = Answering(100); },
         {true, true}, {AnswerTo(0x11), AnswerTo(0x12)}, 0},
        {"a late answer is not taken for the next command's",
         [](fakehid::Node &n) {
             // The first answer comes at 150 ms, after its read has given up. That read waits at
             // least 100 ms, as the case above shows, and the 60 ms pause brings the clock to 160
             // or more. The late answer is then waiting when command 0x12 is written, and that
             // write has to drop it.
             n.onWrite = [](fakehid::Node &node, const Bytes &sent) {
                 node.Answer(sent.at(2) == 0x11 ? 150 : 5, AnswerTo(sent.at(2)));
             };
         },
         {true, true}, {std::nullopt, AnswerTo(0x12)}, 1},
        {"short reports are refused", [](fakehid::Node &n) { n.onWrite = Answering(5, 5); },
         {true, true}, {std::nullopt, std::nullopt}, 0},
        {"longer reports give their first 8 bytes", [](fakehid::Node &n) { n.onWrite = Answering(5, 12); },
         {true, true}, {AnswerTo(0x11), AnswerTo(0x12)}, 0},
        {"a flooding board: at most 32 dropped per write, then the command still goes",
         [](fakehid::Node &n) { n.floods = true; },
         {true, true}, {Bytes(8, 0xEE), Bytes(8, 0xEE)}, 2 * HidapiBoard::MAX_STALE_REPORTS},
        {"write errors", [](fakehid::Node &n) { n.onWrite = Answering(5); n.writeResult = -1; },
         {false, false}, {std::nullopt, std::nullopt}, 0},
        {"a write cut short is no report", [](fakehid::Node &n) { n.onWrite = Answering(5); n.writeResult = 4; },
         {false, false}, {std::nullopt, std::nullopt}, 0},
        {"unplugged while open",
         [](fakehid::Node &n) {
             // The node breaks during the first write, so that write still counts as sent, while
             // its read and the whole second exchange fail.
             n.onWrite = [](fakehid::Node &node, const Bytes &) { node.broken = true; };
         },
         {true, false}, {std::nullopt, std::nullopt}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_backend = std::make_shared<fakehid::Backend>();
        auto node = m_backend->AddBoard("/dev/hidraw0");
        // The script runs before the board is made, so an answer it queues at once is already
        // waiting when the first command is written.
        c.script(*node);
        auto board = MakeBoard(m_backend);
        ASSERT_TRUE(board->Find(BOARD_VID, BOARD_PID));
        const unsigned char codes[2] = {0x11, 0x12};
        for (int i = 0; i < 2; ++i) {
            const Bytes out = Command(codes[i]);
            Bytes in = untouched;
            // Taken before the write, so the limit below covers the dropping of stale reports as
            // well: that may not add waiting time of its own.
            const double before = node->nowMs;
            EXPECT_EQ(board->Write(out.data()), c.sent[i]) << "exchange " << i;
            EXPECT_EQ(board->Read(in.data()), c.answer[i].has_value()) << "exchange " << i;
            EXPECT_EQ(in, c.answer[i].value_or(untouched)) << "exchange " << i;
            EXPECT_LE(node->nowMs - before, HidapiBoard::READ_TIMEOUT_MS) << "one read waits at most its time-out";
            // Moves the node's clock on by hand, which lets a late answer fall due without a real
            // wait.
            node->nowMs += PAUSE_MS;
        }
        EXPECT_EQ(node->dropped, c.dropped);
        for (const Bytes &written : node->written) {
            ASSERT_EQ(written.size(), 9u) << "report ID 0, then the 8 bytes";
            EXPECT_EQ(written[0], 0);
            // Both command codes, 0x11 and 0x12, have 1 as their high digit, so a code at any
            // other index would most likely fail here.
            EXPECT_EQ(written[2] & 0xF0, 0x10);
        }
    }
}

TEST_F(BoardTest, TracesEveryCallInTheSharedFormat)
{
    auto node = m_backend->AddBoard("/dev/hidraw0");
    node->onWrite = Answering(5);
    auto board = MakeBoard(m_backend);
    const std::string path = ::testing::TempDir() + "hidapi_trace.txt";
    double now = 12.5;
    // The trace is opened before the search so that the search is its first line. The clock is
    // captured by reference, so setting now changes the stamps of later calls.
    ASSERT_TRUE(board->OpenTrace(path, [&now] { return now; }));
    EXPECT_TRUE(board->Find(BOARD_VID, BOARD_PID));
    EXPECT_EQ(board->InputReportLength(), 0) << "no descriptor under /nonexistent";
    Bytes out = Command(0x11), in(8);
    now = 20.25;
    board->Write(out.data());
    board->Read(in.data());
    // The single answer was taken by the read before, so this one fails and its line has no bytes.
    board->Read(in.data());
    board->IsMyNotification(0x8004);
    board->Close();

    std::vector<atusbhid::TraceCall> calls;
    std::string error;
    // The file is loaded while the board still exists, so the lines must have reached it without
    // waiting for the board's destructor. Formatting the loaded calls again also checks that
    // loader and formatter agree.
    ASSERT_TRUE(atusbhid::LoadTraceFile(path, calls, error)) << error;
    std::vector<std::string> lines;
    for (const atusbhid::TraceCall &call : calls)
        lines.push_back(atusbhid::FormatTraceLine(call));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "12.500 findHidDevice 03eb 2013 -> 1",
                         "12.500 getInputReportLength -> 0",
                         "20.250 writeData 00 11 20 0a 03 00 00 00 -> 1",
                         "20.250 readData 0c 11 06 89 00 00 00 00 -> 1",
                         "20.250 readData -> 0",
                         "20.250 isMyDeviceNotification 8004 -> 0",
                         "20.250 closeDevice -> -",
                     }));
    std::remove(path.c_str());
    // The directory does not exist, and OpenTrace has to report that by returning false.
    EXPECT_FALSE(board->OpenTrace(::testing::TempDir() + "no/such/dir/trace.txt"));
}

TEST(OpenHidPath, ReportsTheErrnoOfAMissingNode)
{
    // Starts at 0, so ENOENT can only have come from the call.
    int error = 0;
    EXPECT_EQ(atusbhid::OpenHidPath("/dev/qtx-no-such-hidraw", error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

} // namespace
