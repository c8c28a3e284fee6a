/*
 * Switches the process to a locale whose decimal separator is a comma, trying the installed
 * locales first, then a private directory named through LOCPATH, then the same directory after
 * compiling the locale into it. An attempt counts only if localeconv confirms the comma, and the
 * next one runs only when it did not.
 */
#include "GermanLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace qtxtest {

namespace {

const char *const GERMAN = "de_DE.UTF-8";

bool UsesDecimalComma()
{
    return std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

} // namespace

bool EnterGermanLocale(std::string &why)
{
    if (std::setlocale(LC_ALL, GERMAN) != nullptr && UsesDecimalComma()) {
        return true;
    }
    // Not installed: use, or else build from the system's locale sources, our own copy.
    const std::string dir = QTX_TEST_LOCALE_DIR;
    // glibc looks at LOCPATH inside setlocale, so the variable has to be set before the next
    // attempt.
    setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, GERMAN) != nullptr && UsesDecimalComma()) {
        return true;
    }
    const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                "/" + GERMAN + "' >/dev/null 2>&1";
    (void)std::system(command.c_str()); // localedef exits non-zero on mere warnings
    if (std::setlocale(LC_ALL, GERMAN) != nullptr && UsesDecimalComma()) {
        return true;
    }
    unsetenv("LOCPATH");
    std::setlocale(LC_ALL, "C");
    why = std::string(GERMAN) + " is not installed and could not be generated with localedef "
          "(needs the de_DE locale sources); the locale-independence checks did not run";
    return false;
}

void LeaveGermanLocale() { std::setlocale(LC_ALL, "C"); }

} // namespace qtxtest
