/*
 * Lays out a text box that takes the spare height above a button of fixed height, then connects
 * the close and button events to virtual handlers. A derived class adds behaviour by overriding
 * those handlers, and the destructor undoes the connections.
 */
#include "VersionHistoryDialog.h"

#include <wx/settings.h>
#include <wx/sizer.h>

VersionHistoryDialogLayout::VersionHistoryDialogLayout(wxWindow *parent, wxWindowID id, const wxString &title,
                                                       const wxPoint &pos, const wxSize &size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetFont(wxFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize(), wxFONTFAMILY_DEFAULT,
                   wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial"));
    auto *sizer = new wxBoxSizer(wxVERTICAL);

    m_textHistory = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_DONTWRAP | wxHSCROLL |
                                       wxVSCROLL | wxSUNKEN_BORDER);
    m_textHistory->SetFont(
        wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    sizer->Add(m_textHistory, 1, wxALL | wxEXPAND, 5);

    m_buttonOk = new wxButton(this, wxID_ANY, "OK", wxDefaultPosition, wxSize(-1, 40));
    m_buttonOk->SetFont(wxFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    sizer->Add(m_buttonOk, 0, wxALL | wxEXPAND, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);

    // Although the base class's methods are named here, the call through the member pointer is
    // virtual, so a derived class's override is what runs.
    Bind(wxEVT_CLOSE_WINDOW, &VersionHistoryDialogLayout::OnClose, this);
    m_buttonOk->Bind(wxEVT_BUTTON, &VersionHistoryDialogLayout::OnOk, this);
}

VersionHistoryDialogLayout::~VersionHistoryDialogLayout()
{
    // Unbind finds a connection only by the same event, method and object that Bind was given, so
    // the two lists must change together. The button still exists here, because the window deletes
    // its children in a base destructor that runs after this body.
    Unbind(wxEVT_CLOSE_WINDOW, &VersionHistoryDialogLayout::OnClose, this);
    m_buttonOk->Unbind(wxEVT_BUTTON, &VersionHistoryDialogLayout::OnOk, this);
}
