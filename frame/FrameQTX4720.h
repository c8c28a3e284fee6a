// The main window's logic: the handlers of every control and menu command and the polling
// timer. The board, the setup, the runs and the results live in the engine; the frame turns
// control values into engine calls and engine events into control texts. One source file per
// concern: FrameLifecycle (construction, timer, the Help menu, closing), FrameConnection (the
// link's states), FrameSetup (the Setup page, Confirm, Clear), FrameSetupFile (Save and Load
// Setup), FrameMeasure (Start, Stop, Reset, results), FrameExport (Save To File), FramePlot (the
// plot window's feed), FrameStore (the run store: recording runs, the Run History, interrupted
// runs at start), FrameOpen (Open Results and the command line's runs); CoreText.h converts
// texts between wx and core. The logic of the other windows sits beside it: RunHistory, About
// and VersionHistory, each over its layout class in gui/.
#pragma once

#include <cstdint>
#include <memory>

#include <vector>

#include <wx/timer.h>
#include <wx/weakref.h>

#include "BoardLibrary.h"
#include "Engine.h"
#include "MainFrameQTX4720.h"
#include "MeasureForm.h"
#include "SetupFile.h"
#include "SetupForm.h"

class CRunHistoryFrame;
class PlotFeed;
class PlotFrame;
struct StoreLink;

class FrameQTX4720 : public MainFrameQTX4720, protected qtx::EngineListener {
public:
    explicit FrameQTX4720(wxWindow *parent);
    ~FrameQTX4720() override;

    qtx::Engine &Engine() { return *m_engine; }
    // View > Plot (FramePlot): opens the plot window with the current run, or raises it.
    PlotFrame *ShowPlot();
    // File > Run History (FrameStore): opens the window, or raises it, with these runs selected.
    CRunHistoryFrame *ShowRunHistory(const std::vector<int64_t> &select = {});
    // Waits until every write queued for the run store is done (before the store is read).
    void FlushStore();

protected:
    void OnNotebookPageChanged(wxNotebookEvent &event) override;
    void OnActivateChannelX(wxCommandEvent &event) override;
    void OnModeChannelX(wxCommandEvent &event) override;
    void OnActivateChannelY(wxCommandEvent &event) override;
    void OnModeChannelY(wxCommandEvent &event) override;
    void OnAutoCalibration(wxCommandEvent &event) override;
    void OnAutoDetermination(wxCommandEvent &event) override;
    void OnActivePosCapX(wxCommandEvent &event) override;
    void OnActiveNegCapX(wxCommandEvent &event) override;
    void OnActivePosCapY(wxCommandEvent &event) override;
    void OnActiveNegCapY(wxCommandEvent &event) override;
    void OnConfirm(wxCommandEvent &event) override;
    void OnClear(wxCommandEvent &event) override;
    void OnInterruptMode(wxCommandEvent &event) override;
    void OnStart(wxCommandEvent &event) override;
    void OnStop(wxCommandEvent &event) override;
    void OnReset(wxCommandEvent &event) override;
    void OnSaveToFile(wxCommandEvent &event) override;
    void OnMenuExit(wxCommandEvent &event) override;
    void OnMenuAbout(wxCommandEvent &event) override;
    void OnMenuHistory(wxCommandEvent &event) override;
    void OnMenuPlot(wxCommandEvent &event) override;
    // File > Open Results (FrameOpen): a saved run in a plot window of its own.
    void OnMenuOpenResults(wxCommandEvent &event) override;
    void OnMenuSaveSetup(wxCommandEvent &event) override;
    void OnMenuLoadSetup(wxCommandEvent &event) override;
    void OnMenuRunHistory(wxCommandEvent &event) override;

    void OnTimer(wxTimerEvent &event);
    // Close box, File > Exit and the desktop's request: unsaved results are asked about first.
    void OnCloseWindow(wxCloseEvent &event);

    // Connection monitor
    void TryConnect(bool connected);
#ifdef __WXMSW__
    // FrameDeviceChangeMsw.cpp: the board library's plug notifications for this window, on
    // (construction) or off (destruction), and WM_DEVICECHANGE naming the board checks the link.
    void WatchDevices(bool watch);
    WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#else
    // Elsewhere the timer's search alone finds the board.
    void WatchDevices(bool) {}
#endif
    void SetConnectedState();
    void SetDisconnectedState();
    void ShowConnectionState();

    // Engine events
    void OnCapacitanceStage() override;
    void OnSetupEnded(qtx::SetupEnd end) override;
    void OnReading(const qtx::Reading &reading, const std::string &logText) override;
    void OnRunEnded(qtx::RunEnd end) override;

    wxTimer *m_timer = nullptr;
    // The board library, loaded and bound; the engine holds a copy of its functions.
    qtx::BoardLibrary m_hidLibrary;
    std::unique_ptr<qtx::Engine> m_engine;

private:
    void ShowError(const wxString &message);
    // Stop: a click, closing with a save. The run's end event shows the texts.
    void PerformStop();
    // The stop's texts, once the run has ended (at once, or when the cycle in progress is done).
    void ShowStopped();
    // The Setup and Measure pages' fields as texts and flags, as the forms and the setup file
    // take them; ShowSetupPage fills the Setup page's fields from them.
    qtx::SetupFileData SetupPageTexts() const;
    void ShowSetupPage(const qtx::SetupFileData &page);
    qtx::MeasurePage MeasurePageTexts() const;
    // The Save To File dialog and the file; true when the file was written.
    bool SaveResults();
    void SetBusy(bool busy);
    // The run store (FrameStore): attached before the frame listens to the engine, so it hears
    // a run's end before the frame's own handling of it; polled on each tick for a failure or
    // interrupted runs to tell.
    void AttachStore();
    void PollStore();
    // The plot window's feed, listening from the start so that it hears each run's mode.
    void AttachPlotFeed();
    // The Setup page's switches as its controls show them, through the engine's interlocks.
    qtx::SetupFieldsOpen OpenFields() const;
    // What the Setup page's switches do to the fields below them; their handlers and a loaded
    // setup file call these.
    void ApplyChannelX();
    void ApplyChannelY();
    void ApplyModeX();
    void ApplyModeY();
    void ApplyAutoCalibration();
    void ApplyAutoDetermination();
    // What the setup in progress was asked, for the texts its stages write back.
    qtx::SetupRequest m_setupRequest;
    bool m_busy = false;
    // Feeds the engine's events to the plot window while one is open; shared_ptr because the
    // type is complete only in FramePlot.cpp. Declared after m_engine, so it goes first.
    std::shared_ptr<PlotFeed> m_plotFeed;
    // The store's recorder and what the window asks of the store; declared after m_engine, so it
    // goes first.
    std::shared_ptr<StoreLink> m_store;
    wxWeakRef<CRunHistoryFrame> m_runHistory;
};
