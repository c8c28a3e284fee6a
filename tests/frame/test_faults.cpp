// Faults in every board call of each flow, one run per call: a find, write or read that fails
// once, the board pulled out at that write or read, and a board that stops answering from that
// read on. Every run must end in the state and texts of its failure, wait no longer than the
// failed transfers allow and keep every result collected before the fault.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EngineTestAccess.h"
#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "ScratchDir.h"

namespace {

using qtxsim::Call;

// Results of an earlier run, which no flow may lose.
const wxString EARLIER_CSV = wxT("Measure 0001:; 0x0801; 0.002; \r\n");
const wxString EARLIER_LOG = wxT("Channel X - Measure 0001: 0x0801 / 0.002 pF\n");

constexpr unsigned MEASURE_READ_DELAY_MS = 20;
constexpr unsigned TRANSFER_ATTEMPTS = 7;

// Once: only that call fails. Pulled: the board is pulled out at that call and stays out until
// the test plugs it back in. Silent: that read and every later one fail while writes still work,
// the longest wait a transfer can cause.
enum class Mode { None, Once, Pulled, Silent };

struct Fault {
    Mode mode = Mode::None;
    Call call = Call::Write;
    unsigned number = 0;
};

std::string Describe(const Fault &fault)
{
    static const char *const CALLS[] = {"find", "write", "read"};
    if (fault.mode == Mode::None)
        return "no fault";
    static const char *const MODES[] = {"", "failed ", "pulled at ", "silent from "};
    return MODES[static_cast<int>(fault.mode)] + std::string(CALLS[static_cast<int>(fault.call)]) + " " +
           std::to_string(fault.number);
}

// Every call of the fault-free run in turn. A find only fails once: a board never found runs no
// flow at all. Only reads fall silent.
std::vector<Fault> FaultsFor(const qtxsim::CallCounts &counts)
{
    std::vector<Fault> faults;
    for (unsigned n = 1; n <= counts.finds; ++n)
        faults.push_back({Mode::Once, Call::Find, n});
    for (Mode mode : {Mode::Once, Mode::Pulled}) {
        for (unsigned n = 1; n <= counts.writes; ++n)
            faults.push_back({mode, Call::Write, n});
        for (unsigned n = 1; n <= counts.reads; ++n)
            faults.push_back({mode, Call::Read, n});
    }
    for (unsigned n = 1; n <= counts.reads; ++n)
        faults.push_back({Mode::Silent, Call::Read, n});
    return faults;
}

// Calls are numbered as the board's Counts() shows them.
void Inject(FrameHarness &h, const Fault &fault)
{
    if (fault.mode == Mode::None)
        return;
    qtxsim::SimBoard &board = h.m_board;
    board.SetFaultHook([&board, fault](Call call, unsigned number) {
        if (call != fault.call || number < fault.number)
            return false;
        if (fault.mode != Mode::Silent && number != fault.number)
            return false;
        if (fault.mode == Mode::Pulled)
            board.SetPlugged(false);
        return true;
    });
}

// What one failed attempt adds when the transfer tries again: its two delays for a read, only
// the one before the write for a write.
unsigned long RetryCostMs(const Fault &fault, unsigned delayBeforeWrite, unsigned delayBeforeRead)
{
    if (fault.call == Call::Find)
        return 0;
    return delayBeforeWrite + (fault.call == Call::Read ? delayBeforeRead : 0);
}

void SeedEarlierResults(TestFrame &f)
{
    qtx::EngineTestAccess::SeedResults(f.Engine(), EARLIER_CSV.ToStdString());
    f.m_textResults->AppendText(EARLIER_LOG);
}

// The results a run added after the earlier ones, which must still lead both texts.
struct Added {
    wxString csv;
    wxString log;
};

Added AddedResults(TestFrame &f)
{
    Added added;
    EXPECT_TRUE(wxString(f.Engine().CsvResults()).StartsWith(EARLIER_CSV, &added.csv)) << "earlier CSV lines lost";
    EXPECT_TRUE(f.m_textResults->GetValue().StartsWith(EARLIER_LOG, &added.log)) << "earlier log lines lost";
    return added;
}

// The first `count` lines of `text`, each ending in `end`.
wxString FirstLines(const wxString &text, size_t count, const wxString &end)
{
    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t found = text.find(end, position);
        if (found == wxString::npos)
            return text;
        position = found + end.length();
    }
    return text.substr(0, position);
}

std::vector<std::string> Messages(const FrameHarness &h)
{
    std::vector<std::string> texts;
    for (const MessageRecord &m : h.m_messages) {
        texts.push_back(m.message.ToStdString());
        EXPECT_EQ(m.caption, "ERROR");
    }
    return texts;
}

void ExpectSetupDefaults(TestFrame &f)
{
    EXPECT_FALSE(f.Engine().Setup().loaded);
    EXPECT_FALSE(f.m_checkChannelY->GetValue());
    EXPECT_FALSE(f.m_checkAutoDetermination->GetValue());
    EXPECT_FALSE(f.m_checkAutoCalibration->GetValue());
    EXPECT_FALSE(f.m_checkInterruptMode->GetValue());
    EXPECT_EQ(f.m_choiceModeX->GetSelection(), 0);
}

// The ticks after a flow. A board the flow found lost is searched for again: found at once
// when it is still plugged in, missing while pulled out until it is plugged back in. The results
// survive all of it.
void Recover(FrameHarness &h, TestFrame &f, const Fault &fault, bool lost)
{
    const std::string csv = f.Engine().CsvResults();
    const wxString log = f.m_textResults->GetValue();
    const wxString setupState = f.m_statusBar->GetStatusText(1);
    EXPECT_EQ(f.Engine().Connected(), !lost);

    f.Tick();
    if (lost && fault.mode == Mode::Pulled) {
        EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Disconnected");
        EXPECT_EQ(f.m_statusBar->GetStatusText(1), "No Setup data loaded");
        EXPECT_FALSE(f.m_panelSetup->IsEnabled());
        EXPECT_FALSE(f.m_panelMeasure->IsEnabled());
        EXPECT_EQ(f.m_gaugeSetup->GetValue(), 0);
        EXPECT_FALSE(f.Engine().Setup().loaded);
    } else {
        EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Connected");
        EXPECT_EQ(f.m_statusBar->GetStatusText(1), setupState) << "the reconnect leaves it alone";
        EXPECT_TRUE(f.m_panelMeasure->IsEnabled());
    }
    EXPECT_EQ(f.Engine().CsvResults(), csv);
    EXPECT_EQ(f.m_textResults->GetValue(), log);

    if (fault.mode == Mode::Pulled) {
        h.m_board.SetPlugged(true);
        f.Tick();
        EXPECT_EQ(f.m_statusBar->GetStatusText(0), "Connected");
        EXPECT_EQ(f.Engine().CsvResults(), csv);
        EXPECT_EQ(f.m_textResults->GetValue(), log);
    }
    EXPECT_TRUE(f.Engine().Connected());
    if (lost)
        ExpectSetupDefaults(f);
}

// The board's reports with the repeats of a retried transfer folded into one.
std::vector<qtxsim::Report> Distinct(const std::vector<qtxsim::Report> &reports)
{
    std::vector<qtxsim::Report> distinct;
    for (const qtxsim::Report &report : reports)
        if (distinct.empty() || distinct.back() != report)
            distinct.push_back(report);
    return distinct;
}

struct ConfirmCase {
    const char *name;
    bool autoCapacitance;
    bool autoCalibration;
    bool channelY;
};

struct ConfirmRun {
    std::vector<std::string> messages;
    int gauge = 0;
    bool loaded = false;
    bool connected = false;
    wxString setupState;
    unsigned long waitedMs = 0;
    qtxsim::CallCounts counts;
    std::vector<qtxsim::Report> received;
    uint16_t boardCpx = 0, boardCpy = 0, boardCalibX = 0, boardCalibY = 0;
};

// From the frame's creation: the board found, the Setup page set as the case says, Confirm.
ConfirmRun RunConfirm(FrameHarness &h, const ConfirmCase &c, const Fault &fault)
{
    Inject(h, fault);
    TestFrame &f = h.Create();
    SeedEarlierResults(f);
    for (int tick = 0; tick < 2 && !f.Engine().Connected(); ++tick)
        f.Tick();
    EXPECT_TRUE(f.Engine().Connected());
    if (c.channelY) {
        guitest::Toggle(f.m_checkChannelY, true);
        guitest::Choose(f.m_choiceModeY, DIFFERENTIAL);
    }
    if (c.autoCapacitance) {
        guitest::Toggle(f.m_checkAutoDetermination, true);
    } else {
        guitest::Toggle(f.m_checkPosCapX, true);
        f.m_textPosCapX->SetValue("1.0");
    }
    if (c.autoCalibration)
        guitest::Toggle(f.m_checkAutoCalibration, true);
    ConfirmAndFinish(f);

    ConfirmRun run;
    run.messages = Messages(h);
    run.gauge = f.m_gaugeSetup->GetValue();
    run.loaded = f.Engine().Setup().loaded;
    run.connected = f.Engine().Connected();
    run.setupState = f.m_statusBar->GetStatusText(1);
    run.waitedMs = h.WaitedMs();
    run.counts = h.m_board.Counts();
    run.received = h.m_board.OutReports();
    run.boardCpx = h.m_board.AdjustRegister(qtxsim::Channel::X);
    run.boardCpy = h.m_board.AdjustRegister(qtxsim::Channel::Y);
    run.boardCalibX = h.m_board.CalibrationConstant(qtxsim::Channel::X);
    run.boardCalibY = h.m_board.CalibrationConstant(qtxsim::Channel::Y);
    return run;
}

TEST(ConfirmFaults, EveryCallOfEveryVariantFailsWithItsStageMessage)
{
    const ConfirmCase cases[] = {
        {"manual", false, false, false},          {"manual, channel Y", false, false, true},
        {"auto capacitance", true, false, false}, {"auto capacitance, channel Y", true, false, true},
        {"auto calibration", false, true, false}, {"auto calibration, channel Y", false, true, true},
        {"both automatic", true, true, false},    {"both automatic, channel Y", true, true, true},
    };
    for (const ConfirmCase &c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmRun clean;
        {
            FrameHarness h;
            clean = RunConfirm(h, c, Fault{});
        }
        ASSERT_TRUE(clean.loaded);
        ASSERT_EQ(clean.counts.finds, 1u);
        ASSERT_EQ(clean.counts.writes, 2u);
        ASSERT_EQ(clean.counts.reads, (c.autoCapacitance ? 1u : 0u) + (c.autoCalibration ? 1u : 0u));
        // The longest the transfers may take: seven attempts of each automatic stage.
        const unsigned long bound = (c.autoCapacitance ? TRANSFER_ATTEMPTS * 1500 : 0) +
                                    (c.autoCalibration ? TRANSFER_ATTEMPTS * (100 + 200) : 0);

        for (const Fault &fault : FaultsFor(clean.counts)) {
            SCOPED_TRACE(Describe(fault));
            FrameHarness h;
            const ConfirmRun run = RunConfirm(h, c, fault);

            // Writes go capacitances first, then calibration; reads come from automatic stages.
            const bool capacitanceStage =
                fault.call == Call::Write ? fault.number == 1 : (c.autoCapacitance && fault.number == 1);
            const bool automatic = capacitanceStage ? c.autoCapacitance : c.autoCalibration;
            const bool fails = fault.call != Call::Find && (fault.mode != Mode::Once || !automatic);

            EXPECT_LE(run.waitedMs, bound);
            if (fails) {
                const std::string stage = capacitanceStage ? "(Adjust Capacitance)" : "(Calibration)";
                const std::string operation = automatic ? "read" : "write";
                EXPECT_EQ(run.messages,
                          std::vector<std::string>{"Failure during USB " + operation + " operation " + stage});
                EXPECT_EQ(run.gauge, capacitanceStage ? 20 : 60);
                EXPECT_FALSE(run.loaded);
                EXPECT_EQ(run.setupState, "No Setup data loaded");
            } else {
                EXPECT_TRUE(run.messages.empty());
                EXPECT_EQ(run.gauge, 100);
                EXPECT_TRUE(run.loaded);
                EXPECT_EQ(run.setupState, "Setup data loaded");
                EXPECT_EQ(run.waitedMs,
                          clean.waitedMs + (capacitanceStage ? RetryCostMs(fault, 0, 1500) : RetryCostMs(fault, 100, 200)));
                EXPECT_EQ(Distinct(run.received), clean.received) << "a retry sends the same report";
                EXPECT_EQ(run.boardCpx, clean.boardCpx);
                EXPECT_EQ(run.boardCpy, clean.boardCpy);
                EXPECT_EQ(run.boardCalibX, clean.boardCalibX);
                EXPECT_EQ(run.boardCalibY, clean.boardCalibY);
            }
            Recover(h, *h.m_frame, fault, fails);
            AddedResults(*h.m_frame);
        }
    }
}

// A series on channels X and Y: 5 readings averaged in pairs, a start-up wait of 1 s and an
// interval of one unit.
constexpr int SERIES_READINGS = 5;
constexpr int SERIES_AVERAGE = 2;
constexpr unsigned long SERIES_STARTUP_MS = 1000;
constexpr unsigned long SERIES_INTERVAL_MS = 940;
constexpr unsigned SERIES_TRANSFERS_PER_READING = 3;
// The failing transfer and the next attempt's first, seven attempts each.
constexpr unsigned long TWO_FAILED_TRANSFERS_MS = 2 * TRANSFER_ATTEMPTS * MEASURE_READ_DELAY_MS;

struct MeasureRun {
    wxString status;
    Added added;
    int32_t count = 0;
    bool connected = false;
    unsigned long waitedMs = 0;
    qtxsim::CallCounts counts;
};

MeasureRun Finish(FrameHarness &h, TestFrame &f)
{
    TickUntilStopped(f, 50);
    EXPECT_FALSE(f.Engine().Measuring());
    MeasureRun run;
    run.status = f.m_textStatus->GetValue();
    run.added = AddedResults(f);
    run.count = f.Engine().MeasureCount();
    run.connected = f.Engine().Connected();
    run.waitedMs = h.WaitedMs();
    run.counts = h.m_board.Counts();
    EXPECT_TRUE(h.m_messages.empty());
    return run;
}

MeasureRun RunSeries(FrameHarness &h, const Fault &fault)
{
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    SeedEarlierResults(f);
    Inject(h, fault);
    StartNormal(f, wxString::Format("%d", SERIES_READINGS), wxString::Format("%d", SERIES_AVERAGE), "1",
                wxString::Format("%lu", SERIES_STARTUP_MS / 1000));
    return Finish(h, f);
}

TEST(NormalSeriesFaults, EveryCallKeepsTheResultsOfTheReadingsBeforeIt)
{
    MeasureRun clean;
    {
        FrameHarness h;
        clean = RunSeries(h, Fault{});
    }
    ASSERT_EQ(clean.status, "Status: Measurement stopped with Count: 5");
    ASSERT_EQ(clean.counts.writes, SERIES_READINGS * SERIES_TRANSFERS_PER_READING);
    ASSERT_EQ(clean.counts.reads, SERIES_READINGS * SERIES_TRANSFERS_PER_READING);
    ASSERT_EQ(clean.added.csv, "Measure 0002:; 0x0800; 0.000; 0x0800; 0.000; \r\n"
                               "Measure 0004:; 0x0800; 0.000; 0x0800; 0.000; \r\n");

    for (const Fault &fault : FaultsFor(clean.counts)) {
        SCOPED_TRACE(Describe(fault));
        FrameHarness h;
        const MeasureRun run = RunSeries(h, fault);
        if (fault.mode == Mode::Once) {
            EXPECT_EQ(run.status, clean.status);
            EXPECT_EQ(run.added.csv, clean.added.csv);
            EXPECT_EQ(run.added.log, clean.added.log);
            EXPECT_EQ(run.waitedMs, clean.waitedMs + RetryCostMs(fault, 0, MEASURE_READ_DELAY_MS));
        } else {
            // Whichever transfer of a reading fails, the next attempt's first transfer fails too
            // and ends the run: the readings before it are all that count.
            const int32_t readingsBefore = static_cast<int32_t>((fault.number - 1) / SERIES_TRANSFERS_PER_READING);
            const size_t results = static_cast<size_t>(readingsBefore / SERIES_AVERAGE);
            EXPECT_EQ(run.count, readingsBefore);
            EXPECT_EQ(run.status, "Status: Measurement stopped");
            EXPECT_EQ(run.added.csv, FirstLines(clean.added.csv, results, "\r\n"));
            EXPECT_EQ(run.added.log, FirstLines(clean.added.log, 2 * results, "\n"));
            // The readings up to the one the fault hits at their usual cost, and two failed transfers.
            EXPECT_LE(run.waitedMs, SERIES_STARTUP_MS +
                                        (readingsBefore + 1) * (SERIES_INTERVAL_MS + SERIES_TRANSFERS_PER_READING *
                                                                                         MEASURE_READ_DELAY_MS) +
                                        TWO_FAILED_TRANSFERS_MS);
        }
        Recover(h, *h.m_frame, fault, fault.mode != Mode::Once);
    }
}

// An interrupt run on channels X and Y whose X reading leaves the window in the fourth cycle:
// the signal steps to 2 pF between the third cycle's reads (about 1.18 s) and the fourth's
// (about 1.73 s), so a retry's 20 ms do not move it to another cycle. A cycle with nothing out
// costs two transfers and Interrupt Time 600 less 70 ms.
constexpr double INTERRUPT_STEP_S = 1.45;
constexpr unsigned INTERRUPT_TRANSFERS_PER_CYCLE = 2;
constexpr unsigned long INTERRUPT_CYCLE_MS = INTERRUPT_TRANSFERS_PER_CYCLE * MEASURE_READ_DELAY_MS + 530;

MeasureRun RunInterrupt(FrameHarness &h, const Fault &fault)
{
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    SeedEarlierResults(f);
    qtxsim::Signal x;
    x.steps.push_back({h.m_clock.Seconds() + INTERRUPT_STEP_S, 2.0});
    h.m_board.SetSignal(qtxsim::Channel::X, x);
    Inject(h, fault);
    StartInterrupt(f, "600", "-1", "1", "-1", "1");
    return Finish(h, f);
}

TEST(InterruptRunFaults, EveryCallEndsTheRunInInterruptModeAndKeepsADetection)
{
    MeasureRun clean;
    {
        FrameHarness h;
        clean = RunInterrupt(h, Fault{});
    }
    ASSERT_EQ(clean.status, "Status: Measurement stopped in interrupt mode!");
    ASSERT_EQ(clean.added.csv, "Interrupt on Channel X detected!; 0x0be8; 2.000;\r\n");
    ASSERT_EQ(clean.counts.writes, 4 * INTERRUPT_TRANSFERS_PER_CYCLE);
    ASSERT_EQ(clean.counts.reads, 4 * INTERRUPT_TRANSFERS_PER_CYCLE);

    for (const Fault &fault : FaultsFor(clean.counts)) {
        SCOPED_TRACE(Describe(fault));
        FrameHarness h;
        const MeasureRun run = RunInterrupt(h, fault);
        EXPECT_EQ(run.status, clean.status);
        bool lost = false;
        if (fault.mode == Mode::Once) {
            EXPECT_EQ(run.added.csv, clean.added.csv);
            EXPECT_EQ(run.added.log, clean.added.log);
            EXPECT_EQ(run.waitedMs, clean.waitedMs + RetryCostMs(fault, 0, MEASURE_READ_DELAY_MS));
        } else {
            // Only a failed second transfer of the last cycle still evaluates its first reading;
            // every other loss ends the run at the next first transfer, with nothing detected.
            const bool detected = fault.number == clean.counts.writes;
            lost = !detected;
            EXPECT_EQ(run.added.csv, detected ? clean.added.csv : wxString());
            EXPECT_EQ(run.added.log, detected ? clean.added.log : wxString());
            const unsigned long cyclesBefore = (fault.number - 1) / INTERRUPT_TRANSFERS_PER_CYCLE;
            EXPECT_LE(run.waitedMs, (cyclesBefore + 1) * INTERRUPT_CYCLE_MS + TWO_FAILED_TRANSFERS_MS);
        }
        Recover(h, *h.m_frame, fault, lost);
    }
}

TEST(SaveToFileFaults, AFileThatCannotBeWrittenKeepsTheResultsAndTheNextSaveHasThem)
{
    ScratchDir scratch;
    ASSERT_TRUE(scratch.Ok());
    // Not a regular file: replacing it would replace the node itself (a device, a pipe).
    ASSERT_EQ(mkfifo(scratch.File("pipe").c_str(), 0600), 0);
    struct SaveCase {
        const char *name;
        std::string path;
        const char *logged;
    };
    const SaveCase cases[] = {
        {"cannot be created", scratch.File("missing/results.csv"), "No such file or directory"},
        {"a pipe, not a file", scratch.File("pipe"), "Not a regular file"},
        {"a directory", scratch.File(""), "Is a directory"},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        TestFrame &f = ConfirmSetup(h);
        SeedEarlierResults(f);
        StartNormal(f, "2", "1");
        TickUntilStopped(f, 10);
        const std::string csv = f.Engine().CsvResults();
        const wxString log = f.m_textResults->GetValue();
        const wxString status = f.m_textStatus->GetValue();

        h.m_nextPath = c.path;
        guitest::Click(f.m_buttonSaveToFile);
        ASSERT_EQ(h.m_messages.size(), 1u);
        EXPECT_EQ(h.m_messages[0].caption, "ERROR");
        EXPECT_EQ(h.m_messages[0].message, "Cannot write " + c.path + ": " + c.logged);
        h.m_messages.clear();
        EXPECT_EQ(f.Engine().CsvResults(), csv);
        EXPECT_EQ(f.m_textResults->GetValue(), log);
        EXPECT_EQ(f.m_textStatus->GetValue(), status);

        h.m_nextPath = scratch.File("results.csv");
        guitest::Click(f.m_buttonSaveToFile);
        const std::string written = ReadWholeFile(scratch.File("results.csv"));
        EXPECT_NE(written.find(csv + "\r\n"), std::string::npos);
    }
}

} // namespace
