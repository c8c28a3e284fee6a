/*
 * Fills the About box from the product constants and ends it with wxID_CLOSE or wxID_OK, depending
 * on which way it was closed.
 */
#include "About.h"

#include "DialogEnd.h"
#include "MakerInfo.h"
#include "Resources.h"
#include "Seams.h"

CAboutDialog::CAboutDialog(wxWindow *parent)
    : AboutDialogLayout(parent, wxID_ANY, "About", wxDefaultPosition, wxSize(340, 430),
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP)
{
    SetIcon(LoadAppIcon());
    m_labelProduct->SetLabel(PRODUCT_NAME);
    m_labelVersion->SetLabel(wxString("Version ") + QTX_VERSION);
}

void CAboutDialog::OnClose(wxCloseEvent &)
{
    EndModalAndDestroy(this, wxID_CLOSE);
}

void CAboutDialog::OnLogoClick(wxMouseEvent &)
{
    // The address is read from the link control, so logo and link open the same page.
    CurrentSeams().openBrowser(m_hyperlinkMaker->GetURL());
}

void CAboutDialog::OnOk(wxCommandEvent &)
{
    EndModalAndDestroy(this, wxID_OK);
}
