// The name a file dialog's user chose, as the file system spells it (see FileNames.h):
// wxFileDialog::GetPath() is text, which under GTK loses a name in another encoding than the
// locale's, so each toolkit's part reads it its own way (FileDialogPathGtk.cpp, FileDialogPathMsw.cpp).
#pragma once

#include <string>

#include <wx/filedlg.h>

// The chosen name of a dialog the user closed with OK; false when it has none.
bool ChosenPath(wxFileDialog &dialog, std::string &path);
