// File names are bytes. A name is kept as the file system spells it (std::string) from where it
// enters, the command line or a file dialog, to the call that opens the file: a conversion to
// text and back would change a name in another encoding, or drop it. Only what is shown is text.
// On Windows, whose names are UTF-16, the bytes are the name's UTF-8 (see Os.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

// Text for the user from bytes that should be UTF-8 (see qtx::ShowableUtf8); wxString::FromUTF8
// alone would give an empty string for a name in another encoding.
wxString ShowableText(std::string_view bytes);

// The program's arguments before wx sees them: the toolkit's own options (GTK's --display ...)
// stay in argc/argv for wx, and the rest are taken out and returned as their bytes. wx would
// convert them with the locale's encoding, which under LC_ALL=C turns "Mäß.csv" into another
// name and drops a name that is not valid in it.
std::vector<std::string> TakeProgramArguments(int &argc, char **argv);
