/*
 * Chains qtx::ShowableUtf8 and wxString::FromUTF8 to turn bytes into displayable text.
 */
#include "FileNames.h"

#include "TextFormat.h"

wxString ShowableText(std::string_view bytes)
{
    return wxString::FromUTF8(qtx::ShowableUtf8(bytes));
}
