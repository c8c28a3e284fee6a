/*
 * Formats into a small stack buffer first and turns to the heap only when the text does not fit.
 */
#include "OsInternal.h"

#include <cstdio>
#include <vector>

namespace qtx::os {

std::string FormatText(const char *format, va_list args)
{
    va_list copy;
    // The first vsnprintf uses up `args`, so a second pass needs its own copy.
    va_copy(copy, args);
    char small[128];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    // The length leaves out the terminating null: 127 characters fit, 128 take the second pass. A
    // negative length, an encoding error, gives an empty string.
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(copy);
    return text;
}

} // namespace qtx::os
