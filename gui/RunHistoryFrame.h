// The Run History window's layout: the list of stored runs and the buttons for the selection.
// Every event goes to a virtual handler that only skips; the logic (frame/RunHistory) overrides
// them.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/stattext.h>

class RunHistoryFrameLayout : public wxFrame {
public:
    RunHistoryFrameLayout(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &title = wxT("QTX4720 Run History"),
                          const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxSize(900, 460),
                          long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~RunHistoryFrameLayout() override;

    // Columns of m_listRuns, in order.
    enum Column {
        COL_START,
        COL_DURATION,
        COL_MODE,
        COL_CHANNELS,
        COL_READINGS,
        COL_RESULTS,
        COL_END,
        COL_FRONT_END,
        COL_COUNT
    };

protected:
    wxPanel *m_panel;
    wxStaticText *m_labelStore;
    // A native list (a GTK tree view): its rows and cells reach screen readers, which see
    // nothing inside the generic wxListCtrl.
    wxDataViewListCtrl *m_listRuns;
    wxStaticText *m_labelFormat;
    wxChoice *m_choiceFormat; // "Results file", "Tidy CSV", "JSON lines"
    wxButton *m_buttonExport;
    wxButton *m_buttonDelete;
    wxButton *m_buttonPlot;
    wxButton *m_buttonRefresh;
    wxButton *m_buttonClose;

    virtual void OnSelectionChanged(wxDataViewEvent &event) { event.Skip(); }
    virtual void OnExport(wxCommandEvent &event) { event.Skip(); }
    virtual void OnDelete(wxCommandEvent &event) { event.Skip(); }
    virtual void OnOpenInPlot(wxCommandEvent &event) { event.Skip(); }
    virtual void OnRefresh(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCloseButton(wxCommandEvent &event) { event.Skip(); }
};
