// Loading a shared library while the program runs and looking up its functions, over the
// platform's loader in os/. The board library and the publisher's MQTT library are both loaded
// through here.
#pragma once

#include <memory>
#include <string>

namespace qtx {

// A loaded library in which functions can be looked up by name.
class SharedLibrary {
public:
    virtual ~SharedLibrary() = default;
    virtual void *Symbol(const char *name) = 0;
};

// Opens `file` as the platform's loader takes it: a bare file name goes through the library
// search (on Linux LD_LIBRARY_PATH, then the program's RUNPATH, then the system; on Windows
// beside the program first, never the current directory), a path is opened as it is. Returns
// null when it cannot be loaded, with the loader's reason in `why` when given. The library is
// never unloaded: functions looked up in it stay valid for the process's life.
std::unique_ptr<SharedLibrary> OpenSharedLibrary(const std::string &file, std::string *why = nullptr);
// The same for a library given by its platform-neutral name ("AtUsbHid": libAtUsbHid.so,
// AtUsbHid.dll); see os::LoadNamedLibrary for where it is looked for.
std::unique_ptr<SharedLibrary> OpenNamedLibrary(const std::string &name, std::string *why = nullptr);

// Looks `name` up in `library` (null: not loaded) and stores it in `slot` as its own type.
// False when it is missing; `slot` is then left as it was.
template <typename Function> bool BindFunction(SharedLibrary *library, const char *name, Function &slot)
{
    void *address = library ? library->Symbol(name) : nullptr;
    if (!address)
        return false;
    slot = reinterpret_cast<Function>(address);
    return true;
}

} // namespace qtx
