/*
 * Builds the quoted string in one pass over text that ShowableUtf8 has already cleaned, so the
 * loop can go byte by byte.
 */
#include "Json.h"

#include <cstdio>

#include "TextFormat.h"

namespace qtx {

std::string JsonString(std::string_view text)
{
    const std::string utf8 = ShowableUtf8(text);
    std::string quoted = "\"";
    quoted.reserve(utf8.size() + 2);
    for (char c : utf8) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

} // namespace qtx
