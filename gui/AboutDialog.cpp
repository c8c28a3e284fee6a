/*
 * Stacks the logo, product, version, maker details, link and OK button in one vertical sizer, with
 * horizontal lines between the groups. The constructor creates each control as a child of the
 * dialog, lays the column out, centres the dialog and only then binds the close, logo and OK
 * events. The destructor takes the same three bindings off again.
 */
#include "AboutDialog.h"

#include <wx/sizer.h>

#include "Accessibility.h"
#include "MakerInfo.h"
#include "Resources.h"

namespace {
// The family is only the hint for a substitute where no Arial is installed.
wxFont ArialBold(int points, bool underlined = false)
{
    return wxFont(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, underlined, "Arial");
}
} // namespace

AboutDialogLayout::AboutDialogLayout(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                                     const wxSize &size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetBackgroundColour(wxColour(255, 255, 255));
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    // Both put the border given to Add on all four sides; centred keeps a control's own width,
    // expanded stretches it across the column.
    const int centred = wxALL | wxALIGN_CENTER_HORIZONTAL;
    const int expanded = wxALL | wxEXPAND;

    m_bitmapLogo = new wxStaticBitmap(this, wxID_ANY, LoadLogoBitmap());
    m_bitmapLogo->SetToolTip(wxString(MAKER_SHORT_NAME) + "\n" + MAKER_SLOGAN + "\n" + MAKER_PRODUCT_URL);
    sizer->Add(m_bitmapLogo, 0, centred, 5);

    m_lineAbout1 = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    sizer->Add(m_lineAbout1, 0, expanded, 5);

    m_labelProduct = new wxStaticText(this, wxID_ANY, PRODUCT_NAME);
    m_labelProduct->Wrap(-1);
    m_labelProduct->SetFont(ArialBold(12));
    m_labelProduct->SetForegroundColour(wxColour(0, 0, 255));
    sizer->Add(m_labelProduct, 0, centred, 5);

    m_labelVersion = new wxStaticText(this, wxID_ANY, QTX_VERSION);
    m_labelVersion->Wrap(-1);
    m_labelVersion->SetFont(ArialBold(12));
    m_labelVersion->SetForegroundColour(wxColour(0, 0, 255));
    sizer->Add(m_labelVersion, 0, centred, 5);

    m_lineAbout2 = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    sizer->Add(m_lineAbout2, 0, expanded, 5);

    m_labelMakerName = new wxStaticText(this, wxID_ANY, MAKER_NAME);
    m_labelMakerName->SetFont(ArialBold(12));
    m_labelMakerName->SetForegroundColour(wxColour(0, 0, 0));
    sizer->Add(m_labelMakerName, 0, centred, 5);

    m_labelMakerAddress = new wxStaticText(this, wxID_ANY, MAKER_ADDRESS);
    m_labelMakerAddress->SetFont(ArialBold(10));
    m_labelMakerAddress->SetForegroundColour(wxColour(0, 0, 0));
    sizer->Add(m_labelMakerAddress, 0, centred, 5);

    m_labelMakerPhone = new wxStaticText(this, wxID_ANY, MAKER_PHONE);
    m_labelMakerPhone->SetFont(ArialBold(10));
    m_labelMakerPhone->SetForegroundColour(wxColour(0, 0, 0));
    sizer->Add(m_labelMakerPhone, 0, centred, 5);

    // The text shown, the target opened and the tooltip set below come from three different
    // constants.
    m_hyperlinkMaker = new wxGenericHyperlinkCtrl(this, wxID_ANY, MAKER_WEB_HOST, MAKER_WEB_URL,
                                                  wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE);
    m_hyperlinkMaker->SetNormalColour(wxColour(0, 0, 255));
    m_hyperlinkMaker->SetHoverColour(wxColour(255, 0, 0));
    m_hyperlinkMaker->SetVisitedColour(wxColour(128, 128, 255));
    m_hyperlinkMaker->SetFont(ArialBold(10, true));
    m_hyperlinkMaker->SetToolTip(MAKER_PRODUCT_URL);
    SetAccessibleLink(m_hyperlinkMaker, MAKER_WEB_HOST, MAKER_WEB_URL);
    sizer->Add(m_hyperlinkMaker, 0, centred, 5);

    m_lineAbout3 = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    sizer->Add(m_lineAbout3, 0, expanded, 5);

    // The width of -1 leaves the button to the sizer, which stretches it across; the height asked
    // for is 40 pixels.
    m_buttonOk = new wxButton(this, wxID_ANY, "OK", wxDefaultPosition, wxSize(-1, 40));
    m_buttonOk->SetFont(ArialBold(12));
    sizer->Add(m_buttonOk, 0, expanded, 5);

    // The dialog owns the sizer from here on. Without a Fit, the size passed to the constructor
    // stands and the column is laid out within it.
    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);

    Bind(wxEVT_CLOSE_WINDOW, &AboutDialogLayout::OnClose, this);
    // Mouse events do not travel up to the parent window, so this one is bound on the bitmap
    // itself.
    m_bitmapLogo->Bind(wxEVT_LEFT_DOWN, &AboutDialogLayout::OnLogoClick, this);
    m_buttonOk->Bind(wxEVT_BUTTON, &AboutDialogLayout::OnOk, this);
}

// The body runs before the base class deletes the child windows, so the control pointers are still
// valid. Event, method and object must match the Bind calls, or Unbind finds nothing to remove.
AboutDialogLayout::~AboutDialogLayout()
{
    Unbind(wxEVT_CLOSE_WINDOW, &AboutDialogLayout::OnClose, this);
    m_bitmapLogo->Unbind(wxEVT_LEFT_DOWN, &AboutDialogLayout::OnLogoClick, this);
    m_buttonOk->Unbind(wxEVT_BUTTON, &AboutDialogLayout::OnOk, this);
}
