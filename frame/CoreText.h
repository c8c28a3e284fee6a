// Text crossing between the controls (wxString) and the GUI-free core (UTF-8 std::string). The
// core formats with "." as decimal point whatever the user's locale, so the frame builds no
// number texts of its own.
#pragma once

#include <string>

#include <wx/string.h>

#include "FileNames.h"
#include "TextFormat.h"

inline std::string ToCore(const wxString &text)
{
    // UTF-8 whatever the process locale: converting through a "C" locale would drop the whole
    // text at its first non-ASCII character, so "12µ" would read as 0 instead of 12.
    return text.utf8_string();
}

// Core texts may carry a file name in another encoding; it is shown, not dropped.
inline wxString FromCore(const std::string &text)
{
    return ShowableText(text);
}

// Register words and identifiers in the fields: "%#.4x".
inline wxString RegisterText(uint16_t value)
{
    return FromCore(qtx::FormatRegister16(value));
}
