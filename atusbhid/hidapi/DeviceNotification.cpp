#include "DeviceNotification.h"

#include <cctype>
#include <cstdio>

namespace atusbhid {

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// `part` (lower case) occurs in `lower` with no letter or digit just before it and no hex digit
// just after it: "pid_2013" is not found in "pid_20130".
bool HasPart(const std::string &lower, const std::string &part)
{
    for (size_t at = lower.find(part); at != std::string::npos; at = lower.find(part, at + 1)) {
        const bool startsPart = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
        const size_t end = at + part.size();
        if (startsPart && (end == lower.size() || !IsHexDigit(lower[end])))
            return true;
    }
    return false;
}

std::string IdentifierPart(const char *prefix, unsigned value)
{
    char part[16];
    std::snprintf(part, sizeof part, "%s_%04x", prefix, value & 0xFFFFu);
    return part;
}

} // namespace

bool InterfacePathNames(const std::string &path, unsigned vendorId, unsigned productId)
{
    if (vendorId > 0xFFFF || productId > 0xFFFF)
        return false;
    std::string lower(path);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return HasPart(lower, IdentifierPart("vid", vendorId)) && HasPart(lower, IdentifierPart("pid", productId));
}

} // namespace atusbhid
