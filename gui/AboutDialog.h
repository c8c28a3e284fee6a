// The About box's layout: AboutDialogLayout builds the controls and routes their events to
// virtual handlers that only skip. Its logic, CAboutDialog, is in frame/About.h.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

class AboutDialogLayout : public wxDialog {
public:
    AboutDialogLayout(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &title = wxEmptyString,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxSize(340, 430),
                      long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP);
    ~AboutDialogLayout() override;

protected:
    wxStaticBitmap *m_bitmapLogo;
    wxStaticLine *m_lineAbout1;
    wxStaticText *m_labelProduct;
    wxStaticText *m_labelVersion;
    wxStaticLine *m_lineAbout2;
    wxStaticText *m_labelMakerName;
    wxStaticText *m_labelMakerAddress;
    wxStaticText *m_labelMakerPhone;
    // The generic control: the native one ignores the link colours.
    wxGenericHyperlinkCtrl *m_hyperlinkMaker;
    wxStaticLine *m_lineAbout3;
    wxButton *m_buttonOk;

    virtual void OnClose(wxCloseEvent &event) { event.Skip(); }
    virtual void OnLogoClick(wxMouseEvent &event) { event.Skip(); }
    virtual void OnOk(wxCommandEvent &event) { event.Skip(); }
};
