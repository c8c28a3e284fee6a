// The plot window ("QTX4720 Plot"): the chart of the current run, updated live, with follow,
// pause, zoom and drag, the hover readout, the statistics beside it, the Stability view and the
// exports. It knows nothing of the engine: the main frame feeds it readings and limits.
//
// It also shows saved runs: "Open..." (or OpenFile) reads a file on a thread of its own with a
// progress bar and Cancel, and puts it on top of what is shown (a second run to compare, in
// colours of its own, with its own statistics); "Close Series" takes the chosen one away. A
// window made for files (the command line, File > Open Results...) is titled after its first
// run: "QTX4720 Plot — <file name>" or "QTX4720 Plot — run <ID>".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>

#include "AtomicFile.h"
#include "PlotChart.h"
#include "PlotModel.h"

#include "RunFileParse.h"

class wxButton;
class wxChoice;
class wxGauge;
class wxImage;
class wxTextCtrl;

// Reads one run for the window, on the loading thread: a file, or a stored run (set by the
// front end that knows the run store, see SetStoredRunLoader).
using RunLoader = std::function<qtx::ReadResult(qtx::ReadProgress &progress)>;

class PlotFrame : public wxFrame {
public:
    // `live`: the window of the current run, fed by the main frame; otherwise a window for
    // opened runs only.
    explicit PlotFrame(wxWindow *parent, bool live = true);
    ~PlotFrame() override;

    // A new window showing the file (its reading starts at once). The std::string forms take
    // the name as the file system spells it, bytes that need not be UTF-8. A window whose
    // first run cannot be read shows the reason in a box and closes: it would hold nothing.
    static PlotFrame *OpenFileWindow(wxWindow *parent, const wxString &path);
    static PlotFrame *OpenFileWindow(wxWindow *parent, const std::string &path);
    static PlotFrame *OpenStoredRunWindow(wxWindow *parent, int64_t runId);
    // One window comparing the stored runs: each is read once the one before it is in.
    static PlotFrame *OpenStoredRunsWindow(wxWindow *parent, const std::vector<int64_t> &runIds);
    // How a stored run is read; the program sets it once it has a run store.
    static void SetStoredRunLoader(std::function<qtx::ReadResult(int64_t id, qtx::ReadProgress &)> loader);

    // Starts reading on a thread; false (and nothing started) while another read runs. The
    // result comes on top of what is shown, or in a box that names the problem.
    bool OpenFile(const wxString &path);
    bool OpenFile(const std::string &path);
    bool OpenStoredRun(int64_t runId);
    bool Loading() const { return m_loader.joinable(); }
    void CancelLoad();
    // Takes what the loading and Allan threads finished into the window (the poll timer calls
    // this; tests call it after waiting).
    void PollWorkers();
    bool AllanPending() const { return m_allanWorker.joinable(); }
    void SetXAxis(qtx::XAxis axis);
    // Closes a shown series that was opened (the live run stays); false for none.
    bool CloseSeries(size_t shown);

    // Reset or a new Start: nothing to show, follow mode.
    void ClearPlot();
    void AddReading(const qtx::Reading &reading);
    void SetLimits(qtx::PlotChannel channel, double lowPf, double highPf);

    const qtx::PlotModel &Model() const { return m_model; }
    ChartView View() const { return m_view; }
    void SetView(ChartView view);
    // The chart as the canvas shows it now, at the given size (tests, screenshots).
    wxImage RenderImage(int width, int height, ChartGeometry *geometry = nullptr) const;
    // Draws what waits at once instead of at the next coalesced turn.
    void RedrawNow();
    int64_t RedrawCount() const { return m_redraws; }

    // The readout's text for the point under the mouse, or "" (tests drive it with pixels).
    wxString ReadoutAt(double x, double y) const;
    // Where the chart is on the canvas now, for turning the mouse's pixels into data.
    ChartGeometry Geometry() const;
    wxWindow *Canvas() const { return m_canvas; }
    // The statistics panel's text.
    wxString StatisticsText() const;

protected:
    void OnFollow(wxCommandEvent &event);
    void OnPause(wxCommandEvent &event);
    void OnStability(wxCommandEvent &event);
    void OnExportPicture(wxCommandEvent &event);
    void OnExportData(wxCommandEvent &event);
    void OnRedrawTimer(wxTimerEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnWheel(wxMouseEvent &event);
    void OnLeftDown(wxMouseEvent &event);
    void OnLeftUp(wxMouseEvent &event);
    void OnMotion(wxMouseEvent &event);
    void OnLeave(wxMouseEvent &event);
    void OnOpen(wxCommandEvent &event);
    void OnCancelLoad(wxCommandEvent &event);
    void OnCloseSeries(wxCommandEvent &event);
    void OnXAxis(wxCommandEvent &event);
    void OnPollTimer(wxTimerEvent &event);

    wxWindow *m_canvas = nullptr;
    wxButton *m_buttonFollow = nullptr;
    wxToggleButton *m_togglePause = nullptr;
    wxToggleButton *m_toggleStability = nullptr;
    wxButton *m_buttonExportPicture = nullptr;
    wxButton *m_buttonExportData = nullptr;
    wxStaticText *m_textStatistics = nullptr;
    wxStaticText *m_textReadout = nullptr;
    wxButton *m_buttonOpen = nullptr;
    wxChoice *m_choiceXAxis = nullptr;
    wxChoice *m_choiceSeries = nullptr;
    wxButton *m_buttonCloseSeries = nullptr;
    wxGauge *m_gaugeLoad = nullptr;
    wxButton *m_buttonCancelLoad = nullptr;
    wxStaticText *m_textLoad = nullptr;

private:
    // Something changed: redraw at the next turn the coalescer allows.
    void Invalidate();
    void UpdateControls();
    void ShowExportResult(const qtx::FileResult &result);
    wxSizer *BuildSeriesControls();
    wxSizer *BuildLoadControls();
    void BindSeriesControls();
    void JoinWorkers();
    bool StartLoad(const wxString &title, RunLoader loader);
    void FinishLoad();
    void StartAllanIfNeeded();
    void UpdateSeriesChoice();
    void ShowLoadControls(bool loading);

    qtx::PlotModel m_model;
    ChartView m_view = ChartView::Time;
    qtx::RedrawCoalescer m_coalescer;
    wxTimer m_redrawTimer;
    int64_t m_redraws = 0;
    bool m_dragging = false;
    wxPoint m_dragFrom;
    bool m_live = true;

    // The loading thread and what it hands over once m_loadDone is set.
    std::thread m_loader;
    std::shared_ptr<qtx::ReadProgress> m_loadProgress;
    std::atomic<bool> m_loadDone{false};
    qtx::ReadResult m_loadResult;
    wxString m_loadTitle;
    // The Allan deviation of one long opened series, computed off the GUI thread.
    std::thread m_allanWorker;
    std::atomic<bool> m_allanDone{false};
    std::shared_ptr<const qtx::RunSeries> m_allanSeries;
    qtx::PlotModel::AllanCurves m_allanCurves;
    wxTimer m_pollTimer;
    // Stored runs still to be read into this window, in order (OpenStoredRunsWindow).
    std::vector<int64_t> m_pendingRuns;
};
