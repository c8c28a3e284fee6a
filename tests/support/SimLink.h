// The simulated board's C entry points, bound as the program binds a loaded library, for tests
// that drive the engine in-process without a window.
#pragma once

#include "AtUsbHid.h"
#include "HidLibrary.h"

inline hid::HidFunctions LinkedSimFunctions()
{
    hid::HidFunctions f;
    f.findHidDevice = &::findHidDevice;
    f.closeDevice = &::closeDevice;
    f.writeData = &::writeData;
    f.readData = &::readData;
    f.hidRegisterDeviceNotification = &::hidRegisterDeviceNotification;
    f.hidUnregisterDeviceNotification = &::hidUnregisterDeviceNotification;
    f.isMyDeviceNotification = &::isMyDeviceNotification;
    f.setFeature = &::setFeature;
    f.getOutputReportLength = &::getOutputReportLength;
    f.getInputReportLength = &::getInputReportLength;
    f.getFeatureReportLength = &::getFeatureReportLength;
    return f;
}
