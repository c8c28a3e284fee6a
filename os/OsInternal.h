// Shared by the POSIX and the Windows implementations of Os.h; not for use outside os/.
#pragma once

#include <cstdarg>
#include <string>

namespace qtx::os {

// printf's formatting of `format` and `args` into a string of any length, in whatever locale
// the calling thread has.
std::string FormatText(const char *format, va_list args);

} // namespace qtx::os
