/*
 * Shows the program's releases in a resizable dialog that stays on top. The constructor writes the
 * list into the layout's text control once, and nothing refreshes it later. Both ways out go
 * through EndModalAndDestroy and differ only in the result code they pass.
 */
#include "VersionHistory.h"

#include "DialogEnd.h"
#include "MakerInfo.h"
#include "Resources.h"

CVersionHistoryDialog::CVersionHistoryDialog(wxWindow *parent)
    : VersionHistoryDialogLayout(parent, wxID_ANY, "History", wxDefaultPosition, wxSize(400, 600),
                                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP)
{
    SetIcon(LoadAppIcon());
    FillHistoryText(m_textHistory);
}

void CVersionHistoryDialog::FillHistoryText(wxTextCtrl *text)
{
    const wxTextAttr heading(wxColour("BLUE"), wxNullColour,
                             wxFont(12, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, true));
    const wxTextAttr entry(wxColour("BLACK"), wxNullColour,
                           wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false));

    // The default style applies only to text appended after it is set, so each SetDefaultStyle has
    // to come before the lines it formats.
    text->SetDefaultStyle(heading);
    text->AppendText(PRODUCT_NAME);
    text->AppendText(" - History\n");
    text->AppendText("\n");
    text->SetDefaultStyle(entry);
    // The tab keeps date and version in two columns. A past release keeps its number when the
    // program's version moves on.
    text->AppendText("20.08.2010 \t Version 1.0\n");
    text->AppendText("\n");
    // A negative count scrolls up, here by one line.
    text->ScrollLines(-1);
}

void CVersionHistoryDialog::OnClose(wxCloseEvent &)
{
    EndModalAndDestroy(this, wxID_CLOSE);
}

void CVersionHistoryDialog::OnOk(wxCommandEvent &)
{
    EndModalAndDestroy(this, wxID_OK);
}
