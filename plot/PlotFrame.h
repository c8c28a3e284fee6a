// The plot window ("QTX4720 Plot"): the chart of the current run, updated live, with follow,
// pause, zoom and drag, the hover readout, the statistics beside it, the Stability view and the
// exports. It knows nothing of the engine: the main frame feeds it readings and limits.
#pragma once

#include <cstdint>
#include <string>

#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>

#include "AtomicFile.h"
#include "PlotChart.h"
#include "PlotModel.h"

class wxButton;
class wxImage;
class wxTextCtrl;

class PlotFrame : public wxFrame {
public:
    explicit PlotFrame(wxWindow *parent);
    ~PlotFrame() override;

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

    wxWindow *m_canvas = nullptr;
    wxButton *m_buttonFollow = nullptr;
    wxToggleButton *m_togglePause = nullptr;
    wxToggleButton *m_toggleStability = nullptr;
    wxButton *m_buttonExportPicture = nullptr;
    wxButton *m_buttonExportData = nullptr;
    wxStaticText *m_textStatistics = nullptr;
    wxStaticText *m_textReadout = nullptr;

private:
    // Something changed: redraw at the next turn the coalescer allows.
    void Invalidate();
    void UpdateControls();
    void ShowExportResult(const qtx::FileResult &result);

    qtx::PlotModel m_model;
    ChartView m_view = ChartView::Time;
    qtx::RedrawCoalescer m_coalescer;
    wxTimer m_redrawTimer;
    int64_t m_redraws = 0;
    bool m_dragging = false;
    wxPoint m_dragFrom;
};
