#include "HidLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace hid {

namespace {

class DlModule : public HidModule {
public:
    explicit DlModule(void *handle) : m_handle(handle) {}
    // Deliberately no dlclose: bound function pointers stay valid until the process ends.
    void *Symbol(const char *name) override { return dlsym(m_handle, name); }

private:
    void *m_handle;
};

template <typename Fn> bool Bind(HidModule *module, const char *name, Fn &slot)
{
    void *address = module ? module->Symbol(name) : nullptr;
    if (!address)
        return false;
    slot = reinterpret_cast<Fn>(address);
    return true;
}

} // namespace

bool HidFunctions::AllBound() const
{
    return findHidDevice && closeDevice && writeData && readData && hidRegisterDeviceNotification &&
           hidUnregisterDeviceNotification && isMyDeviceNotification && setFeature &&
           getOutputReportLength && getInputReportLength && getFeatureReportLength;
}

std::unique_ptr<HidModule> OpenHidModule(const std::string &file)
{
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    return std::make_unique<DlModule>(handle);
}

std::unique_ptr<HidModule> LoadHidLibrary(const std::string &name)
{
    // A bare file name makes dlopen search LD_LIBRARY_PATH, the RUNPATH and the system.
    return OpenHidModule("lib" + name + ".so");
}

bool ResolveHidFunctions(HidModule *module, HidFunctions &f)
{
    const bool ok = Bind(module, "findHidDevice", f.findHidDevice) &&
                    Bind(module, "closeDevice", f.closeDevice) &&
                    Bind(module, "writeData", f.writeData) && Bind(module, "readData", f.readData) &&
                    Bind(module, "hidRegisterDeviceNotification", f.hidRegisterDeviceNotification) &&
                    Bind(module, "hidUnregisterDeviceNotification", f.hidUnregisterDeviceNotification) &&
                    Bind(module, "isMyDeviceNotification", f.isMyDeviceNotification) &&
                    Bind(module, "setFeature", f.setFeature) &&
                    Bind(module, "getOutputReportLength", f.getOutputReportLength) &&
                    Bind(module, "getInputReportLength", f.getInputReportLength) &&
                    Bind(module, "getFeatureReportLength", f.getFeatureReportLength);
    if (!ok)
        std::fputs("Error: Cannot get address of function.\n", stderr);
    return ok;
}

} // namespace hid
