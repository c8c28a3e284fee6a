// How the About and version history dialogs end: the return code, the end of the modal loop,
// then delayed destruction. The menu handler deletes the dialog after ShowModal returns, which also
// takes it off the pending-delete list.
#pragma once

#include <wx/dialog.h>

inline void EndModalAndDestroy(wxDialog *dialog, int returnCode)
{
    dialog->SetReturnCode(returnCode);
    // Hiding a modal dialog, as Destroy does, would end its loop with wxID_CANCEL instead.
    if (dialog->IsModal())
        dialog->EndModal(returnCode);
    dialog->Destroy();
}
