#include "FileDialogPath.h"

// Windows' names are UTF-16, which wxString holds as it is: its UTF-8 is the name's bytes.
bool ChosenPath(wxFileDialog &dialog, std::string &path)
{
    const wxString name = dialog.GetPath();
    if (name.empty())
        return false;
    path = name.utf8_string();
    return true;
}
