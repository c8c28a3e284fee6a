#include "CompactStyle.h"

#include <wx/settings.h>

// Windows' controls are as tight as the layout expects and take the system's GUI font, whose
// size is the window's normal size.
int NormalPointSize()
{
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
}

void ApplyCompactControlStyle(wxWindow *)
{
}
