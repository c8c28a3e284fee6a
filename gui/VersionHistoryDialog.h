// The version history box's layout (Help > History: the program's releases, not the Run History
// of measured runs): VersionHistoryDialogLayout builds the controls and routes their events to
// virtual handlers that only skip. Its logic, CVersionHistoryDialog, is in frame/VersionHistory.h.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class VersionHistoryDialogLayout : public wxDialog {
public:
    VersionHistoryDialogLayout(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &title = wxEmptyString,
                               const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxSize(400, 600),
                               long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP);
    ~VersionHistoryDialogLayout() override;

protected:
    wxTextCtrl *m_textHistory;
    wxButton *m_buttonOk;

    virtual void OnClose(wxCloseEvent &event) { event.Skip(); }
    virtual void OnOk(wxCommandEvent &event) { event.Skip(); }
};
