#include "SharedLibrary.h"

#include <dlfcn.h>

namespace qtx {

namespace {

class DlLibrary : public SharedLibrary {
public:
    explicit DlLibrary(void *handle) : m_handle(handle) {}
    // Deliberately no dlclose: bound function pointers stay valid until the process ends.
    void *Symbol(const char *name) override { return dlsym(m_handle, name); }

private:
    void *m_handle;
};

} // namespace

std::unique_ptr<SharedLibrary> OpenSharedLibrary(const std::string &file, std::string *why)
{
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (why) {
            const char *reason = dlerror();
            *why = reason ? reason : file + ": cannot be loaded";
        }
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle);
}

} // namespace qtx
