/*
 * Opens libraries through the shared-library layer and fills a table of function pointers from one
 * by name. Code that calls through the table needs a successful ResolveHidFunctions first, since
 * the pointers start out null.
 */
#include "HidLibrary.h"

#include <cstdio>

namespace hid {

using qtx::BindFunction;

bool HidFunctions::AllBound() const
{
    // Looks at the pointers themselves, so a table that was only partly filled gives false.
    return findHidDevice && closeDevice && writeData && readData && hidRegisterDeviceNotification &&
           hidUnregisterDeviceNotification && isMyDeviceNotification && setFeature &&
           getOutputReportLength && getInputReportLength && getFeatureReportLength;
}

std::unique_ptr<HidModule> OpenHidModule(const std::string &file)
{
    return qtx::OpenSharedLibrary(file);
}

std::unique_ptr<HidModule> LoadHidLibrary(const std::string &name)
{
    return qtx::OpenNamedLibrary(name);
}

bool ResolveHidFunctions(HidModule *module, HidFunctions &f)
{
    // The && chain gives both the order and the early stop. If writeData is missing, findHidDevice
    // and closeDevice are already set, while readData and the later members are not tried and keep
    // their earlier values. A false result therefore does not mean an empty table.
    const bool ok = BindFunction(module, "findHidDevice", f.findHidDevice) &&
                    BindFunction(module, "closeDevice", f.closeDevice) &&
                    BindFunction(module, "writeData", f.writeData) && BindFunction(module, "readData", f.readData) &&
                    BindFunction(module, "hidRegisterDeviceNotification", f.hidRegisterDeviceNotification) &&
                    BindFunction(module, "hidUnregisterDeviceNotification", f.hidUnregisterDeviceNotification) &&
                    BindFunction(module, "isMyDeviceNotification", f.isMyDeviceNotification) &&
                    BindFunction(module, "setFeature", f.setFeature) &&
                    BindFunction(module, "getOutputReportLength", f.getOutputReportLength) &&
                    BindFunction(module, "getInputReportLength", f.getInputReportLength) &&
                    BindFunction(module, "getFeatureReportLength", f.getFeatureReportLength);
    if (!ok)
        std::fputs("Error: Cannot get address of function.\n", stderr);
    return ok;
}

} // namespace hid
