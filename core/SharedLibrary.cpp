/*
 * Turns a raw loader handle into an owned SharedLibrary. Both open functions pass their handle to
 * Loaded, which wraps it, or returns null with the loader's reason when the handle is null.
 */
#include "SharedLibrary.h"

#include "Os.h"

namespace qtx {

namespace {

class LoadedLibrary : public SharedLibrary {
public:
    explicit LoadedLibrary(void *handle) : m_handle(handle) {}
    // Deliberately never unloaded: bound function pointers stay valid until the process ends.
    void *Symbol(const char *name) override { return os::LibrarySymbol(m_handle, name); }

private:
    void *m_handle;
};

std::unique_ptr<SharedLibrary> Loaded(void *handle, const std::string &file, std::string *why)
{
    if (!handle) {
        // On success `why` is not touched, so a caller must judge by the returned pointer, not by
        // the text.
        if (why)
            *why = os::LibraryLoadError(file);
        return nullptr;
    }
    return std::make_unique<LoadedLibrary>(handle);
}

} // namespace

std::unique_ptr<SharedLibrary> OpenSharedLibrary(const std::string &file, std::string *why)
{
    return Loaded(os::LoadLibraryFile(file), file, why);
}

std::unique_ptr<SharedLibrary> OpenNamedLibrary(const std::string &name, std::string *why)
{
    return Loaded(os::LoadNamedLibrary(name), os::LibraryFileName(name), why);
}

} // namespace qtx
