// The version history box's logic over its layout (gui/VersionHistoryDialog.h): the program's
// releases, newest last, and the ways it closes.
#pragma once

#include "VersionHistoryDialog.h"

class CVersionHistoryDialog : public VersionHistoryDialogLayout {
public:
    explicit CVersionHistoryDialog(wxWindow *parent);

protected:
    void FillHistoryText(wxTextCtrl *text);
    void OnClose(wxCloseEvent &event) override;
    void OnOk(wxCommandEvent &event) override;
};
