/*
 * Loads the board library through a caller's function or the real loader, and returns the module
 * together with its table of entry points.
 */
#include "BoardLibrary.h"

namespace qtx {

BoardLibrary OpenBoardLibrary(const std::function<std::unique_ptr<hid::HidModule>(const std::string &name)> &load,
                              AfterFailedLoad after)
{
    BoardLibrary library;
    library.module = load(BOARD_LIBRARY_NAME);
    if (!library.module && after == AfterFailedLoad::Stop)
        return library;
    // Under Bind a failed load gets here too, with a null module pointer.
    library.bound = hid::ResolveHidFunctions(library.module.get(), library.functions);
    return library;
}

std::unique_ptr<hid::HidModule> LoadBoardLibrary(const std::string &file)
{
    return file.empty() ? hid::LoadHidLibrary(BOARD_LIBRARY_NAME) : hid::OpenHidModule(file);
}

} // namespace qtx
