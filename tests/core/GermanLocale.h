// A German process locale (decimal comma) for the tests that must not depend on it.
#pragma once

#include <string>

namespace qtxtest {

// Switches the whole process (setlocale LC_ALL) to de_DE.UTF-8, generating it with localedef
// into the build tree when the system lacks it. False, with `why` filled and the locale left
// as it was, when that is impossible.
bool EnterGermanLocale(std::string &why);

// Back to the "C" locale.
void LeaveGermanLocale();

} // namespace qtxtest
