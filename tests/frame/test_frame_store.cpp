// The window records its runs into the store under XDG_DATA_HOME: File > Run History lists them
// and exports the results file exactly as Save To File wrote it (date and time lines aside); a
// store that cannot be used is one box and the run goes on; runs a crash interrupted are told
// once at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "FrameHarness.h"
#include "GuiTestUtil.h"
#include "MeasureSteps.h"
#include "PlotFrame.h"
#include "ProcessIdentity.h"
#include "RunHistory.h"
#include "RunQueries.h"
#include "RunRecorder.h"
#include "ScratchDir.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

namespace {

} // namespace

// Drives the main window against a simulated board and compares what the run history shows and
// exports with what the window itself saved. The access struct copies the history window's widget
// pointers, so it is good only while that window lives. A test makes runs by ticking the frame,
// opens the history over them, selects a row and then exports, plots or deletes; the selection has
// to come first, because the buttons follow it. The tests share one store path, so most remove the
// file there to keep one test's runs out of the next one's counts.
struct RunHistoryTestAccess {
    explicit RunHistoryTestAccess(CRunHistoryFrame *frame)
        : window(frame), m_listRuns(frame->m_listRuns), m_choiceFormat(frame->m_choiceFormat),
          m_buttonExport(frame->m_buttonExport), m_buttonDelete(frame->m_buttonDelete),
          m_buttonPlot(frame->m_buttonPlot)
    {
    }
    wxString GetTitle() const { return window->GetTitle(); }
    CRunHistoryFrame *window;
    wxDataViewListCtrl *m_listRuns;
    wxChoice *m_choiceFormat;
    wxButton *m_buttonExport;
    wxButton *m_buttonDelete;
    wxButton *m_buttonPlot;
};

namespace {

using TestRunHistory = RunHistoryTestAccess;

TestRunHistory History(TestFrame &f)
{
    return RunHistoryTestAccess(f.ShowRunHistory());
}

// Drops the lines that differ between two writings of the same run, and keeps the line ends of the
// rest so that the comparison still covers them. With "Date:; x\r\nMeasure\r\n" the first search
// ends at 8, the next line starts at 10, and "Measure\r\n" is what remains.
std::string WithoutDateAndTime(const std::string &file)
{
    std::string out;
    size_t start = 0;
    while (start < file.size()) {
        const size_t end = file.find("\r\n", start);
        // A last line without a line end is taken whole, and start then moves to the file's size,
        // which ends the loop.
        const std::string line = file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
        // rfind with position 0 can match only at the start of the line, so a line that merely
        // contains "Date:;" further on is kept.
        if (line.rfind("Date:;", 0) != 0 && line.rfind("Time:;", 0) != 0)
            out += line;
        start = end == std::string::npos ? file.size() : end + 2;
    }
    return out;
}

// Exports whatever is selected in the list, so a row must be selected before the call or the
// button is disabled. As the tests use it, format 0 gives the file Save To File writes, 1 a table
// with one extra line above the readings, and 2 a JSON object per line.
std::string ExportFromHistory(FrameHarness &h, TestRunHistory &history, int format, const std::string &path)
{
    // The path has to be in place before the click, because the export asks for it during the
    // click and the file is read back straight afterwards.
    h.m_nextPath = path;
    history.m_choiceFormat->SetSelection(format);
    guitest::Click(history.m_buttonExport);
    return ReadWholeFile(path);
}

void SelectOnly(TestRunHistory &history, long row)
{
    // Rows selected earlier are cleared first, so that exactly one run is selected when the
    // buttons are updated.
    history.m_listRuns->UnselectAll();
    history.m_listRuns->SelectRow(static_cast<unsigned>(row));
    // As a click would: a selection made by the program sends no event of its own.
    wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, history.m_listRuns,
                            history.m_listRuns->RowToItem(static_cast<int>(row)));
    history.m_listRuns->ProcessWindowEvent(changed);
    guitest::Pump();
}

// Counts the boxes about the store itself, leaving other messages out. Each comparison adds 0 or
// 1, so three messages of which two hold the text give 2.
size_t Warnings(const FrameHarness &h)
{
    size_t count = 0;
    for (const MessageRecord &m : h.m_messages)
        count += m.message.Contains(wxT("Run store "));
    return count;
}

} // namespace

TEST(StoreWindow, SeriesAndWatchExportAsSaveToFileWrites)
{
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    StartNormal(f, "6", "2");
    TickUntilStopped(f);
    // The comma operator runs left to right: the path is set, the button clicked, and the file
    // that was read back becomes the value.
    const std::string savedSeries = (h.m_nextPath = dir.File("series.csv"), guitest::Click(f.m_buttonSaveToFile),
                                     ReadWholeFile(dir.File("series.csv")));
    guitest::Click(f.m_buttonReset);
    StartInterrupt(f, "600", "-1", "1", "-1", "1");
    ASSERT_TRUE(f.Engine().Measuring());
    // Some due ticks pass with the input unchanged, so the watch is under way before the step that
    // ends it.
    for (int i = 0; i < 5; ++i)
        f.TickToDue();
    h.m_board.SetCapacitance(qtxsim::Channel::X, 2.0); // out of the window: a detection ends the watch
    TickUntilStopped(f);
    const std::string savedWatch = (h.m_nextPath = dir.File("watch.csv"), guitest::Click(f.m_buttonSaveToFile),
                                    ReadWholeFile(dir.File("watch.csv")));
    // Without this check, two files that both lack the detection line would still compare equal
    // below.
    ASSERT_NE(savedWatch.find("Interrupt"), std::string::npos);

    TestRunHistory history = History(f);
    EXPECT_EQ(history.GetTitle(), "QTX4720 Run History");
    ASSERT_EQ(history.m_listRuns->GetItemCount(), 2);
    // Newest first: the watch, then the series.
    EXPECT_EQ(history.m_listRuns->GetTextValue(0, CRunHistoryFrame::COL_MODE), "interrupt");
    EXPECT_EQ(history.m_listRuns->GetTextValue(0, CRunHistoryFrame::COL_END), "detection");
    EXPECT_EQ(history.m_listRuns->GetTextValue(1, CRunHistoryFrame::COL_END), "complete");
    EXPECT_EQ(history.m_listRuns->GetTextValue(1, CRunHistoryFrame::COL_CHANNELS), "X, Y");
    // Started with 6 and 2, the series is listed with 3 readings, not 6.
    EXPECT_EQ(history.m_listRuns->GetTextValue(1, CRunHistoryFrame::COL_READINGS), "3");
    EXPECT_EQ(history.m_listRuns->GetTextValue(1, CRunHistoryFrame::COL_FRONT_END), "window");
    EXPECT_FALSE(history.m_buttonExport->IsEnabled());

    SelectOnly(history, 1);
    EXPECT_TRUE(history.m_buttonExport->IsEnabled());
    const std::string exportedSeries = ExportFromHistory(h, history, 0, dir.File("series-export.csv"));
    EXPECT_EQ(WithoutDateAndTime(exportedSeries), WithoutDateAndTime(savedSeries));
    // Shows that the export does hold date or time lines; the comparison above strips them and
    // would not notice if they were gone.
    EXPECT_NE(exportedSeries, WithoutDateAndTime(exportedSeries));
    SelectOnly(history, 0);
    EXPECT_EQ(WithoutDateAndTime(ExportFromHistory(h, history, 0, dir.File("watch-export.csv"))),
              WithoutDateAndTime(savedWatch));
    // Open in Plot: the selected run in a plot window of its own, read from the store.
    ASSERT_TRUE(history.m_buttonPlot->IsEnabled());
    guitest::Click(history.m_buttonPlot);
    // The history hands out no pointer to the plot it opens, so it is looked for among the
    // top-level windows. The last match is kept.
    PlotFrame *plot = nullptr;
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *candidate = dynamic_cast<PlotFrame *>(window))
            plot = candidate;
    ASSERT_NE(plot, nullptr);
    // The load is done on the plot's own thread; its end is what is waited for, with a bound
    // only a hang reaches.
    for (int i = 0; i < 30000 && plot->Loading(); ++i) {
        // 30000 rounds of 2 ms make a bound of at least a minute; the pump lets the window take in
        // what its thread has finished.
        usleep(2000);
        guitest::Pump(1);
    }
    ASSERT_FALSE(plot->Loading());
    plot->Destroy();
    guitest::Pump();
    // Row 0 is still selected from the export before the plot, so this is the watch again.
    const std::string jsonl = ExportFromHistory(h, history, 2, dir.File("watch.jsonl"));
    EXPECT_EQ(jsonl.rfind("{\"time\":", 0), 0u) << jsonl;
    EXPECT_NE(jsonl.find("{\"summary\":"), std::string::npos);
    // Finished runs export without any box, unlike a run that is still being written.
    EXPECT_TRUE(h.m_messages.empty());

    // Delete asks first; "No" keeps the run.
    h.m_seams.messageBox = [&h](const wxString &message, const wxString &caption, long style) {
        h.m_messages.push_back({message, caption, style});
        // The message is recorded before the count is looked at, so the first question sees a size
        // of 1 and gets No, and the second sees 2 and gets Yes.
        return h.m_messages.size() == 1 ? wxNO : wxYES;
    };
    ScopedSeams answering(h.m_seams);
    guitest::Click(history.m_buttonDelete);
    EXPECT_EQ(history.m_listRuns->GetItemCount(), 2);
    guitest::Click(history.m_buttonDelete);
    ASSERT_EQ(history.m_listRuns->GetItemCount(), 1);
    EXPECT_EQ(history.m_listRuns->GetTextValue(0, CRunHistoryFrame::COL_MODE), "normal");
    ASSERT_EQ(h.m_messages.size(), 2u);
    // Masking first lets other style bits through while still requiring both of these.
    EXPECT_EQ(h.m_messages[0].style & (wxYES_NO | wxICON_QUESTION), wxYES_NO | wxICON_QUESTION);
}

TEST(StoreWindow, UnusableStoreIsOneBoxAndTheRunGoesOn)
{
    const std::string path = qtx::store::DefaultStorePath();
    // The output stream creates the file but not the directories above it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the frame opens it.
    std::ofstream(path) << std::string(4096, 'Z');
    FrameHarness h;
    TestFrame &f = h.Connect();
    // Opened at once on the writer's thread, so the box comes before anything is measured: the
    // first tick after the store is idle shows it.
    f.FlushStore();
    f.Tick();
    ASSERT_EQ(Warnings(h), 1u);
    guitest::Click(f.m_buttonConfirm);
    ASSERT_TRUE(f.Engine().Setup().loaded);
    StartNormal(f, "8", "1");
    TickUntilStopped(f);
    StartNormal(f, "4", "1");
    TickUntilStopped(f);
    // One more tick after the runs gives a second warning its chance to appear; the count must
    // still be 1.
    f.Tick();
    ASSERT_EQ(Warnings(h), 1u);
    EXPECT_TRUE(h.m_messages[0].message.Contains(wxString::FromUTF8(path)));
    EXPECT_TRUE(h.m_messages[0].message.Contains(wxT("damaged")));
    EXPECT_EQ(h.m_messages.size(), 1u);
    // Only the latest run's readings are held: 4, not 8 + 4.
    EXPECT_EQ(f.Engine().RunReadings().size(), 4u);
    EXPECT_NE(f.m_textResults->GetValue(), wxEmptyString);
    // A file the store cannot read must be left byte for byte as it was found, since it may hold a
    // user's data.
    EXPECT_EQ(ReadWholeFile(path), std::string(4096, 'Z'));
    std::filesystem::remove(path);
}

TEST(StoreWindow, InterruptedRunIsToldOnceAtStartAndShown)
{
    const std::string path = qtx::store::DefaultStorePath();
    std::filesystem::remove(path);
    // The run is written by a child process, so that the recorded writer has really ended by the
    // time the window looks for it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qtx::store::StoreWriter writer(path);
        qtx::store::StoredRun run;
        run.uid = qtx::store::NewRunUid();
        run.frontEnd = "window";
        run.startedUtcMs = 1285157100000;
        // Asked for in the child, so the run carries the child's pid and start, not those of the
        // test program.
        const qtx::store::ProcessIdentity me = qtx::store::ThisProcess();
        run.writerHost = me.host;
        run.writerPid = me.pid;
        run.writerStarted = me.started;
        writer.BeginRun(run);
        writer.AddReading(qtx::Reading{});
        // _exit runs no destructors, so whatever the writer still had queued would be lost without
        // this.
        writer.Flush();
        _exit(0); // the window "crashed": no end
    }
    int status = 0;
    // Until it is waited for, an ended child keeps its pid as a zombie and could pass for a
    // running writer.
    waitpid(child, &status, 0);

    // Each pass is a new start of the program on the same store. The first must tell about the
    // run; the second must stay silent.
    for (int session = 0; session < 2; ++session) {
        FrameHarness h;
        h.m_seams.messageBox = [&h](const wxString &message, const wxString &caption, long style) {
            h.m_messages.push_back({message, caption, style});
            return wxYES;
        };
        ScopedSeams answering(h.m_seams);
        TestFrame &f = h.Create();
        // The question is asked on the writer's thread; once it is idle, the next tick tells.
        f.FlushStore();
        f.Tick();
        if (session == 1) {
            EXPECT_TRUE(h.m_messages.empty()) << "asked again for the same run";
            continue;
        }
        ASSERT_EQ(h.m_messages.size(), 1u);
        EXPECT_TRUE(h.m_messages[0].message.StartsWith(wxT("A run did not end"))) << h.m_messages[0].message;
        EXPECT_TRUE(h.m_messages[0].message.Contains(wxT("(1 readings kept)")));
        // Looked up before History is called, since that call opens the window itself and would
        // hide a Yes that opened nothing.
        wxWindow *shown = wxWindow::FindWindowByLabel(wxT("QTX4720 Run History"));
        ASSERT_NE(shown, nullptr);
        auto access = History(f);
        TestRunHistory *history = &access;
        ASSERT_EQ(history->m_listRuns->GetItemCount(), 1);
        EXPECT_TRUE(history->m_listRuns->IsRowSelected(0));
        EXPECT_EQ(history->m_listRuns->GetTextValue(0, CRunHistoryFrame::COL_END), "interrupted");
    }
}

// A run still going: Export says so before it writes the readings so far; Delete keeps it and
// names the program writing it.
TEST(StoreWindow, RunStillBeingWrittenIsExportedWithANoteAndNotDeleted)
{
    std::filesystem::remove(qtx::store::DefaultStorePath()); // this run alone
    ScratchDir dir;
    FrameHarness h;
    TestFrame &f = ConfirmSetup(h, SINGLE_ENDED);
    StartNormal(f, "50", "1");
    // Stops at 3 of the 50 readings, or after 40 ticks, so the series is still going when the
    // history opens.
    for (int i = 0; i < 40 && f.Engine().RunReadings().size() < 3; ++i)
        f.TickToDue();
    ASSERT_TRUE(f.Engine().Measuring());
    TestRunHistory history = History(f);
    ASSERT_EQ(history.m_listRuns->GetItemCount(), 1);
    EXPECT_EQ(history.m_listRuns->GetTextValue(0, CRunHistoryFrame::COL_END), "running");
    SelectOnly(history, 0);
    // Nothing ticks the frame between here and the export, so this count is also the one the note
    // and the file must show.
    const long long readings = static_cast<long long>(f.Engine().RunReadings().size());
    std::vector<qtx::store::StoredRun> runs;
    qtx::store::RunQueries queries;
    ASSERT_TRUE(queries.Open(qtx::store::DefaultStorePath()) && queries.ListRuns(runs)) << queries.Error();
    ASSERT_EQ(runs.size(), 1u);
    const std::string path = dir.File("so-far.csv");
    // Starts as true so that the check below also fails if the box never appears.
    bool writtenBeforeTheNote = true;
    h.m_seams.messageBox = [&](const wxString &message, const wxString &caption, long style) {
        h.m_messages.push_back({message, caption, style});
        // This runs for every box, including those of the delete further down, when the file does
        // exist; the value is therefore checked before that click.
        writtenBeforeTheNote = std::filesystem::exists(path);
        return wxYES;
    };
    ScopedSeams answering(h.m_seams);
    const std::string exported = ExportFromHistory(h, history, 1, path);
    ASSERT_EQ(h.m_messages.size(), 1u);
    EXPECT_EQ(h.m_messages[0].message,
              wxString::Format(wxT("Run %lld is still running: the export holds the %lld readings so far."),
                               static_cast<long long>(runs[0].id), readings));
    EXPECT_EQ(h.m_messages[0].style & wxICON_INFORMATION, wxICON_INFORMATION);
    EXPECT_FALSE(writtenBeforeTheNote);
    // One line per reading and one above them: 3 readings give 4 line ends.
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), readings + 1) << exported;

    guitest::Click(history.m_buttonDelete);
    // The export's note is still in the list, so the two boxes of the delete bring it to 3.
    ASSERT_EQ(h.m_messages.size(), 3u); // the question, then the refusal
    // Here the frame under test is the writer, so the refusal must name this very process.
    const qtx::store::ProcessIdentity me = qtx::store::ThisProcess();
    EXPECT_TRUE(h.m_messages[2].message.Contains(wxString::Format(
        wxT("is still being written by qtx4720 on %s (pid %lld)"), wxString::FromUTF8(me.host), (long long)me.pid)))
        << h.m_messages[2].message;
    EXPECT_EQ(history.m_listRuns->GetItemCount(), 1);
    TickUntilStopped(f);
}
