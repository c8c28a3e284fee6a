// The plot window's opened runs: reading a file or a stored run on a thread with a progress bar
// and Cancel, the series on top of each other, the x axis, closing a series, and the Allan
// deviation of long series computed off the GUI thread.
#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "FileNames.h"
#include "PlotFrame.h"
#include "Seams.h"

namespace {

// How often the window looks at its workers while one runs.
const int POLL_MS = 50;

// One loader for the whole program, shared by every plot window and empty until SetStoredRunLoader
// fills it. As a local static it is made on first use, so no start-up order matters.
std::function<qtx::ReadResult(int64_t, qtx::ReadProgress &)> &StoredRunLoader()
{
    static std::function<qtx::ReadResult(int64_t, qtx::ReadProgress &)> loader;
    return loader;
}

// The escapes are the UTF-8 bytes of the em dash, so they go through FromUTF8 and not through a
// plain literal.
wxString TitleFor(const wxString &what) { return wxString::FromUTF8("QTX4720 Plot \xe2\x80\x94 ") + what; }

} // namespace

wxSizer *PlotFrame::BuildSeriesControls()
{
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    m_buttonOpen = new wxButton(this, wxID_ANY, wxT("Open\u2026"));
    m_choiceXAxis = new wxChoice(this, wxID_ANY);
    // SetXAxis and OnXAxis rely on this order: entry 0 is time, entry 1 the measure number.
    m_choiceXAxis->Append(wxT("Time since Start"));
    m_choiceXAxis->Append(wxT("Measure number"));
    m_choiceXAxis->SetSelection(0);
    m_choiceSeries = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(180, -1));
    m_buttonCloseSeries = new wxButton(this, wxID_ANY, wxT("Close Series"));
    row->Add(m_buttonOpen, 0, wxALL, 4);
    row->Add(m_choiceXAxis, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    row->Add(m_choiceSeries, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    row->Add(m_buttonCloseSeries, 0, wxALL, 4);
    return row;
}

wxSizer *PlotFrame::BuildLoadControls()
{
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    m_textLoad = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // The range is only the gauge's resolution: PollWorkers scales the share read to it.
    m_gaugeLoad = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxSize(300, -1));
    m_buttonCancelLoad = new wxButton(this, wxID_ANY, wxT("Cancel"));
    row->Add(m_textLoad, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    row->Add(m_gaugeLoad, 1, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    row->Add(m_buttonCancelLoad, 0, wxALL, 4);
    return row;
}

// Needs the controls of BuildSeriesControls and BuildLoadControls, whose pointers are null before.
// The timer is bound by its id, so the redraw timer's events do not end up in OnPollTimer.
void PlotFrame::BindSeriesControls()
{
    m_buttonOpen->Bind(wxEVT_BUTTON, &PlotFrame::OnOpen, this);
    m_buttonCancelLoad->Bind(wxEVT_BUTTON, &PlotFrame::OnCancelLoad, this);
    m_buttonCloseSeries->Bind(wxEVT_BUTTON, &PlotFrame::OnCloseSeries, this);
    m_choiceXAxis->Bind(wxEVT_CHOICE, &PlotFrame::OnXAxis, this);
    Bind(wxEVT_TIMER, &PlotFrame::OnPollTimer, this, m_pollTimer.GetId());
    UpdateSeriesChoice();
}

// Has to run before the members go: both threads write into them, and destroying a std::thread
// that is still joinable ends the program. A read is told to stop first; the Allan worker has no
// such flag, so its computation is waited for.
void PlotFrame::JoinWorkers()
{
    if (m_loadProgress)
        m_loadProgress->cancel = true;
    if (m_loader.joinable())
        m_loader.join();
    if (m_allanWorker.joinable())
        m_allanWorker.join();
}

PlotFrame *PlotFrame::OpenFileWindow(wxWindow *parent, const wxString &path)
{
    return OpenFileWindow(parent, path.utf8_string());
}

// The window is shown before the read starts, so the progress bar is there from the beginning. It
// may destroy itself later, when FinishLoad finds that the read failed, so the returned pointer is
// not good for ever.
PlotFrame *PlotFrame::OpenFileWindow(wxWindow *parent, const std::string &path)
{
    auto *plot = new PlotFrame(parent, false);
    plot->Show();
    plot->OpenFile(path);
    return plot;
}

PlotFrame *PlotFrame::OpenStoredRunWindow(wxWindow *parent, int64_t runId)
{
    auto *plot = new PlotFrame(parent, false);
    plot->Show();
    plot->OpenStoredRun(runId);
    return plot;
}

PlotFrame *PlotFrame::OpenStoredRunsWindow(wxWindow *parent, const std::vector<int64_t> &runIds)
{
    // No runs, no window: the caller gets null.
    if (runIds.empty())
        return nullptr;
    PlotFrame *plot = OpenStoredRunWindow(parent, runIds.front());
    // Filling the queue after the first read has started is in time: only PollWorkers looks at it,
    // on this same thread.
    plot->m_pendingRuns.assign(runIds.begin() + 1, runIds.end());
    return plot;
}

void PlotFrame::SetStoredRunLoader(std::function<qtx::ReadResult(int64_t, qtx::ReadProgress &)> loader)
{
    StoredRunLoader() = std::move(loader);
}

bool PlotFrame::OpenFile(const wxString &path) { return OpenFile(path.utf8_string()); }

bool PlotFrame::OpenFile(const std::string &path)
{
    // The path is captured by value, because the thread uses it after this call has returned.
    return StartLoad(ShowableText(qtx::BaseName(path)),
                     [path](qtx::ReadProgress &progress) { return qtx::ParseRunFile(path, progress); });
}

bool PlotFrame::OpenStoredRun(int64_t runId)
{
    // A copy, so the thread keeps the function it started with even if another loader is set
    // meanwhile.
    const auto loader = StoredRunLoader();
    const wxString what = wxString::Format(wxT("run %lld"), static_cast<long long>(runId));
    if (!loader) {
        CurrentSeams().messageBox(what + wxT(": this program has no run store"), wxT("QTX4720 Plot"),
                                  wxOK | wxICON_ERROR);
        return false;
    }
    return StartLoad(what, [loader, runId](qtx::ReadProgress &progress) { return loader(runId, progress); });
}

bool PlotFrame::StartLoad(const wxString &title, RunLoader loader)
{
    // The thread stays joinable after its work is done, until FinishLoad joins it. So a finished
    // result that was not yet taken also blocks a new read and cannot be overwritten.
    if (m_loader.joinable())
        return false;
    m_loadProgress = std::make_shared<qtx::ReadProgress>();
    // Cleared before the thread exists; a flag left from the last read would make PollWorkers take
    // this one as finished.
    m_loadDone = false;
    m_loadTitle = title;
    if (!m_live && m_model.Opened(m_model.LiveCount()) == nullptr)
        SetTitle(TitleFor(title)); // a window of its own is named after its first run at once
    m_textLoad->SetLabel(wxT("Reading ") + title + wxT("\u2026"));
    ShowLoadControls(true);
    // The thread holds its own share of the progress and its own loader. It writes m_loadResult
    // first and sets the atomic flag last, so the GUI thread may touch the result only once it has
    // seen the flag.
    m_loader = std::thread([this, loader = std::move(loader), progress = m_loadProgress] {
        m_loadResult = loader(*progress);
        m_loadDone = true;
    });
    m_pollTimer.Start(POLL_MS);
    return true;
}

// Only asks: the loader has to notice the flag, and the end still comes through PollWorkers and
// FinishLoad. The queue is emptied too, or the next stored run would start right after the
// cancelled one.
void PlotFrame::CancelLoad()
{
    m_pendingRuns.clear();
    if (m_loadProgress)
        m_loadProgress->cancel = true;
}

void PlotFrame::OnCancelLoad(wxCommandEvent &) { CancelLoad(); }

void PlotFrame::ShowLoadControls(bool loading)
{
    m_textLoad->Show(loading);
    m_gaugeLoad->Show(loading);
    m_buttonCancelLoad->Show(loading);
    m_buttonOpen->Enable(!loading);
    if (loading)
        m_gaugeLoad->SetValue(0);
    Layout();
}

void PlotFrame::OnPollTimer(wxTimerEvent &) { PollWorkers(); }

void PlotFrame::PollWorkers()
{
    if (m_loader.joinable()) {
        // A total of 0 means the size is not known yet, and the gauge stays as it is. With 1000 of
        // 4000 done the share is 0.25, which is 250 on the gauge's range of 1000.
        const uint64_t total = m_loadProgress->total;
        if (total > 0) {
            const double done = std::min(1.0, static_cast<double>(m_loadProgress->done) / static_cast<double>(total));
            m_gaugeLoad->SetValue(static_cast<int>(done * m_gaugeLoad->GetRange()));
        }
        if (m_loadDone) {
            FinishLoad();
            // Only after FinishLoad has joined the thread, since StartLoad refuses while it is
            // joinable. A run that failed does not stop the ones behind it.
            if (!m_pendingRuns.empty()) {
                const int64_t next = m_pendingRuns.front();
                m_pendingRuns.erase(m_pendingRuns.begin());
                OpenStoredRun(next);
            }
        }
    }
    if (m_allanWorker.joinable() && m_allanDone) {
        // Joined before StartAllanIfNeeded below, which does nothing while this thread is
        // joinable.
        m_allanWorker.join();
        // The model files the curves under the address of these readings, so m_allanSeries must
        // hold them until this call is done.
        m_model.SetAllan(&m_allanSeries->readings, m_allanSeries->readings.Size(), std::move(m_allanCurves));
        m_allanSeries.reset();
        m_textLoad->SetLabel(wxEmptyString);
        StartAllanIfNeeded();
        RedrawNow();
    }
    // Checked last, because both branches above may have started another worker that still needs
    // the timer.
    if (!m_loader.joinable() && !m_allanWorker.joinable())
        m_pollTimer.Stop();
}

void PlotFrame::FinishLoad()
{
    m_loader.join();
    qtx::ReadResult result = std::move(m_loadResult);
    // Leaves no reference to the series behind in the member.
    m_loadResult = qtx::ReadResult();
    ShowLoadControls(false);
    // A cancelled read changes nothing that is shown and brings no box.
    if (result.cancelled)
        return;
    if (!result.ok) {
        CurrentSeams().messageBox(ShowableText(result.message), wxT("QTX4720 Plot"), wxOK | wxICON_ERROR);
        // A window made for this run alone has nothing to show: it goes with the box, unless
        // more runs to compare are still to be read into it.
        if (!m_live && m_pendingRuns.empty() && m_model.Opened(m_model.LiveCount()) == nullptr)
            Destroy();
        return;
    }
    // Must be decided before AddSeries changes the count. An empty live run does not count as
    // something shown.
    const bool first = m_model.SeriesCount() == 0 || (m_model.SeriesCount() == 1 && m_model.LiveCount() == 1 &&
                                                      m_model.Live().Empty());
    // A title starting with "run " wins over the name in the data; otherwise the title only fills
    // in for a missing name.
    if (result.series->name.empty() || m_loadTitle.StartsWith(wxT("run ")))
        result.series->name = m_loadTitle.utf8_string();
    m_model.AddSeries(result.series);
    if (!m_live && first) {
        SetTitle(TitleFor(m_loadTitle));
        // A file without times (a results file) is shown by measure number.
        SetXAxis(result.timed ? qtx::XAxis::Time : qtx::XAxis::Measure);
    }
    // Brings the new series into view, which gives up a zoom or a pause.
    m_model.Follow();
    UpdateSeriesChoice();
    if (m_view == ChartView::Stability)
        StartAllanIfNeeded();
    RedrawNow();
}

void PlotFrame::OnOpen(wxCommandEvent &)
{
    std::string path;
    if (!CurrentSeams().chooseFile(this, wxT("Open results"), wxEmptyString,
                                   wxT("Results (*.csv;*.jsonl;*.part)|*.csv;*.jsonl;*.part|All files (*)|*"),
                                   wxFD_OPEN | wxFD_FILE_MUST_EXIST, path))
        return;
    OpenFile(path);
}

void PlotFrame::SetXAxis(qtx::XAxis axis)
{
    m_model.SetXAxis(axis);
    // Setting the selection from code sends no wxEVT_CHOICE, so OnXAxis does not call back into
    // here.
    m_choiceXAxis->SetSelection(axis == qtx::XAxis::Time ? 0 : 1);
    RedrawNow();
}

void PlotFrame::OnXAxis(wxCommandEvent &)
{
    SetXAxis(m_choiceXAxis->GetSelection() == 1 ? qtx::XAxis::Measure : qtx::XAxis::Time);
}

bool PlotFrame::CloseSeries(size_t shown)
{
    // The model refuses the live run and numbers past the end.
    if (!m_model.RemoveSeries(shown))
        return false;
    UpdateSeriesChoice();
    RedrawNow();
    return true;
}

void PlotFrame::OnCloseSeries(wxCommandEvent &)
{
    const int selection = m_choiceSeries->GetSelection();
    // The choice leaves out the live run, so its entries are shifted: with one live series, entry
    // 2 is shown series 3.
    if (selection != wxNOT_FOUND)
        CloseSeries(m_model.LiveCount() + static_cast<size_t>(selection));
}

// The choice lists the opened series, which Close Series can take away.
void PlotFrame::UpdateSeriesChoice()
{
    m_choiceSeries->Clear();
    for (size_t s = m_model.LiveCount(); s < m_model.SeriesCount(); ++s)
        m_choiceSeries->Append(wxString::FromUTF8(m_model.SeriesName(s)));
    // Selects the series opened last.
    if (m_choiceSeries->GetCount() > 0)
        m_choiceSeries->SetSelection(static_cast<int>(m_choiceSeries->GetCount()) - 1);
    m_choiceSeries->Enable(m_choiceSeries->GetCount() > 0);
    m_buttonCloseSeries->Enable(m_choiceSeries->GetCount() > 0);
}

// One long series at a time: its curves go to the model when done, then the next one starts.
void PlotFrame::StartAllanIfNeeded()
{
    if (m_allanWorker.joinable() || m_view != ChartView::Stability)
        return;
    for (size_t s = m_model.LiveCount(); s < m_model.SeriesCount(); ++s) {
        // The size is tested first on purpose: for a short series AllanOf would compute the curves
        // right here, while for a long opened one it only looks them up.
        if (m_model.Series(s).Size() <= qtx::PlotModel::ALLAN_AT_ONCE || m_model.AllanOf(s))
            continue;
        m_allanSeries = m_model.Opened(s);
        m_allanDone = false;
        m_textLoad->SetLabel(wxT("Computing the Allan deviation of ") + wxString::FromUTF8(m_allanSeries->name) +
                             wxT("\u2026"));
        m_textLoad->Show();
        Layout();
        // The thread's own share keeps the readings alive if the series is closed while it
        // computes.
        m_allanWorker = std::thread([this, series = m_allanSeries] {
            m_allanCurves = qtx::PlotModel::ComputeAllan(series->readings);
            m_allanDone = true;
        });
        m_pollTimer.Start(POLL_MS);
        return;
    }
}
