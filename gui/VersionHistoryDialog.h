// The version history box in two layers: wxHistoryDialog builds the controls and routes their
// events to virtual handlers that only skip; CHistoryDialog writes the history and implements them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class wxHistoryDialog : public wxDialog {
public:
    wxHistoryDialog(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &title = wxEmptyString,
                    const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxSize(400, 600),
                    long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP);
    ~wxHistoryDialog() override;

protected:
    wxTextCtrl *m_textHistory;
    wxButton *m_buttonOk;

    virtual void OnClose(wxCloseEvent &event) { event.Skip(); }
    virtual void OnOk(wxCommandEvent &event) { event.Skip(); }
};

class CHistoryDialog : public wxHistoryDialog {
public:
    explicit CHistoryDialog(wxWindow *parent);

protected:
    void FillHistoryText(wxTextCtrl *text);
    void OnClose(wxCloseEvent &event) override;
    void OnOk(wxCommandEvent &event) override;
};
