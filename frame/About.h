// The About box's logic over its layout (gui/AboutDialog.h): the product and version, the
// maker's link, and the ways it closes.
#pragma once

#include "AboutDialog.h"

class CAboutDialog : public AboutDialogLayout {
public:
    explicit CAboutDialog(wxWindow *parent);

protected:
    void OnClose(wxCloseEvent &event) override;
    void OnLogoClick(wxMouseEvent &event) override;
    void OnOk(wxCommandEvent &event) override;
};
