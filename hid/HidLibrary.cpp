#include "HidLibrary.h"

#include <cstdio>

#include "Os.h"

namespace hid {

namespace {

class DlModule : public HidModule {
public:
    explicit DlModule(void *handle) : m_handle(handle) {}
    // Deliberately no dlclose: bound function pointers stay valid until the process ends.
    void *Symbol(const char *name) override { return qtx::os::LibrarySymbol(m_handle, name); }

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
    void *handle = qtx::os::LoadLibraryFile(file);
    if (!handle)
        return nullptr;
    return std::make_unique<DlModule>(handle);
}

std::unique_ptr<HidModule> LoadHidLibrary(const std::string &name)
{
    void *handle = qtx::os::LoadNamedLibrary(name);
    if (!handle)
        return nullptr;
    return std::make_unique<DlModule>(handle);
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
