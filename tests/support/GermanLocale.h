// A German process locale (decimal comma) for the tests that must not depend on it.
#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace qtxtest {

namespace detail {

inline bool UsesDecimalComma()
{
    return std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

// Where a generated copy of the locale lives: the build tree's, else beside the test executable.
inline std::string LocaleDir()
{
#ifdef QTX_TEST_LOCALE_DIR
    return QTX_TEST_LOCALE_DIR;
#else
    std::error_code ignored;
    return (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / "locale").string();
#endif
}

} // namespace detail

// Switches the whole process (setlocale LC_ALL) to de_DE.UTF-8, generating it with localedef
// into the build tree when the system lacks it. False, with `why` filled and the locale left
// as it was, when that is impossible.
inline bool EnterGermanLocale(std::string &why)
{
#ifdef _WIN32
    // Windows names its locales its own way and has them all.
    for (const char *name : {"de-DE", "German_Germany.1252", "German"})
        if (std::setlocale(LC_ALL, name) != nullptr && detail::UsesDecimalComma())
            return true;
    std::setlocale(LC_ALL, "C");
    why = "no German locale; the locale-independence checks did not run";
    return false;
#else
    const char *const german = "de_DE.UTF-8";
    if (std::setlocale(LC_ALL, german) != nullptr && detail::UsesDecimalComma())
        return true;
    // Not installed: use our own copy, built first from the system's locale sources when missing.
    // It must exist before the first lookup under LOCPATH, as the C library remembers a miss.
    const std::string dir = detail::LocaleDir();
    std::error_code ignored;
    if (!std::filesystem::exists(dir + "/" + german, ignored)) {
        const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir + "/" + german +
                                    "' >/dev/null 2>&1";
        (void)std::system(command.c_str()); // localedef exits non-zero on mere warnings
    }
    setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, german) != nullptr && detail::UsesDecimalComma())
        return true;
    unsetenv("LOCPATH");
    std::setlocale(LC_ALL, "C");
    why = std::string(german) + " is not installed and could not be generated with localedef "
                                "(needs the de_DE locale sources); the locale-independence checks did not run";
    return false;
#endif
}

// Back to the "C" locale.
inline void LeaveGermanLocale() { std::setlocale(LC_ALL, "C"); }

} // namespace qtxtest
