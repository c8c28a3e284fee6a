// Loading the board library by name and binding its entry points into a table.
#pragma once

#include <memory>
#include <string>

#include "AtUsbHid.h"
#include "SharedLibrary.h"

namespace hid {

// The board library's entry points, bound by name. Their types are taken from the interface's
// own declarations, so a changed signature fails to compile here rather than at run time. The
// declarations are only named, never called: nothing links against a board library.
struct HidFunctions {
    decltype(&::findHidDevice) findHidDevice = nullptr;
    decltype(&::closeDevice) closeDevice = nullptr;
    decltype(&::writeData) writeData = nullptr;
    decltype(&::readData) readData = nullptr;
    decltype(&::hidRegisterDeviceNotification) hidRegisterDeviceNotification = nullptr;
    decltype(&::hidUnregisterDeviceNotification) hidUnregisterDeviceNotification = nullptr;
    decltype(&::isMyDeviceNotification) isMyDeviceNotification = nullptr;
    decltype(&::setFeature) setFeature = nullptr;
    decltype(&::getOutputReportLength) getOutputReportLength = nullptr;
    decltype(&::getInputReportLength) getInputReportLength = nullptr;
    decltype(&::getFeatureReportLength) getFeatureReportLength = nullptr;

    bool AllBound() const;
};

// Only the lowest byte of the library's int results carries the answer.
inline bool IsTrue(int result) { return (result & 0xFF) != 0; }

// A loaded library in which functions can be looked up by name.
using HidModule = qtx::SharedLibrary;

// Loads "lib<name>.so" through the platform's library search (LD_LIBRARY_PATH, then the
// program's RUNPATH, then the system); on Windows "<name>.dll" beside the program, then on the DLL
// search path, never from the current directory. Returns null when it cannot be loaded. The library is
// never unloaded: the module keeps it open for the life of the process.
std::unique_ptr<HidModule> LoadHidLibrary(const std::string &name);

// Opens a library by file name or path, as dlopen takes it (tests load their own libraries).
std::unique_ptr<HidModule> OpenHidModule(const std::string &file);

// Binds the eleven entry points in their fixed order and stops at the first missing one,
// leaving the names before it bound. On failure writes one line to standard error.
bool ResolveHidFunctions(HidModule *module, HidFunctions &functions);

} // namespace hid
