// The board library, loaded by name and bound: the one way every front end reaches it. Each
// keeps its own words for a failure (the window's boxes, the logger's lines, the C library's
// error texts).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "HidLibrary.h"
#include "Os.h"

namespace qtx {

// The name the platform's library search takes: libAtUsbHid.so, or AtUsbHid.dll on Windows.
inline const std::string BOARD_LIBRARY_NAME = "AtUsbHid";
inline const std::string BOARD_LIBRARY_FILE = os::LibraryFileName(BOARD_LIBRARY_NAME);

struct BoardLibrary {
    std::unique_ptr<hid::HidModule> module; // null: it could not be loaded
    hid::HidFunctions functions;
    bool bound = false; // all entry points were found

    bool Loaded() const { return module != nullptr; }
};

// Loads the library through `load` (the front end's seam, given BOARD_LIBRARY_NAME), then binds
// its entry points. The window tries binding also when loading failed (its user sees both
// boxes); the logger stops at the first failure.
enum class AfterFailedLoad { Bind, Stop };
BoardLibrary OpenBoardLibrary(const std::function<std::unique_ptr<hid::HidModule>(const std::string &name)> &load,
                              AfterFailedLoad after);

// The real loading: `file` as dlopen takes it (the logger's --library), or when empty
// BOARD_LIBRARY_NAME through the platform's library search.
std::unique_ptr<hid::HidModule> LoadBoardLibrary(const std::string &file);

} // namespace qtx
