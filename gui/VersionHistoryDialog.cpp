#include "VersionHistoryDialog.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include "DialogEnd.h"
#include "MakerInfo.h"
#include "Resources.h"

wxHistoryDialog::wxHistoryDialog(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                                 const wxSize &size, long style)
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

    Bind(wxEVT_CLOSE_WINDOW, &wxHistoryDialog::OnClose, this);
    m_buttonOk->Bind(wxEVT_BUTTON, &wxHistoryDialog::OnOk, this);
}

wxHistoryDialog::~wxHistoryDialog()
{
    Unbind(wxEVT_CLOSE_WINDOW, &wxHistoryDialog::OnClose, this);
    m_buttonOk->Unbind(wxEVT_BUTTON, &wxHistoryDialog::OnOk, this);
}

CHistoryDialog::CHistoryDialog(wxWindow *parent)
    : wxHistoryDialog(parent, wxID_ANY, "History", wxDefaultPosition, wxSize(400, 600),
                      wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP)
{
    SetIcon(LoadAppIcon());
    FillHistoryText(m_textHistory);
}

void CHistoryDialog::FillHistoryText(wxTextCtrl *text)
{
    const wxTextAttr heading(wxColour("BLUE"), wxNullColour,
                             wxFont(12, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, true));
    const wxTextAttr entry(wxColour("BLACK"), wxNullColour,
                           wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false));

    text->SetDefaultStyle(heading);
    text->AppendText(PRODUCT_NAME);
    text->AppendText(" - History\n");
    text->AppendText("\n");
    text->SetDefaultStyle(entry);
    // The tab keeps date and version in two columns. A past release keeps its number when the
    // program's version moves on.
    text->AppendText("20.08.2010 \t Version 1.0\n");
    text->AppendText("\n");
    text->ScrollLines(-1);
}

void CHistoryDialog::OnClose(wxCloseEvent &)
{
    EndModalAndDestroy(this, wxID_CLOSE);
}

void CHistoryDialog::OnOk(wxCommandEvent &)
{
    EndModalAndDestroy(this, wxID_OK);
}
