// The simulated board's C entry points, linked into a test or benchmark: looked up by name as the
// program looks up a loaded library's (names can be hidden to imitate an incomplete library), or
// bound straight into a function table for tests that drive the engine without a window.
#pragma once

#include <set>
#include <string>

#include "AtUsbHid.h"
#include "HidLibrary.h"
#include "SimBoard.h"

class LinkedBoardModule : public hid::HidModule {
public:
    void *Symbol(const char *name) override
    {
        static const std::pair<const char *, void *> entries[] = {
            {"findHidDevice", reinterpret_cast<void *>(&::findHidDevice)},
            {"closeDevice", reinterpret_cast<void *>(&::closeDevice)},
            {"writeData", reinterpret_cast<void *>(&::writeData)},
            {"readData", reinterpret_cast<void *>(&::readData)},
            {"hidRegisterDeviceNotification", reinterpret_cast<void *>(&::hidRegisterDeviceNotification)},
            {"hidUnregisterDeviceNotification", reinterpret_cast<void *>(&::hidUnregisterDeviceNotification)},
            {"isMyDeviceNotification", reinterpret_cast<void *>(&::isMyDeviceNotification)},
            {"setFeature", reinterpret_cast<void *>(&::setFeature)},
            {"getOutputReportLength", reinterpret_cast<void *>(&::getOutputReportLength)},
            {"getInputReportLength", reinterpret_cast<void *>(&::getInputReportLength)},
            {"getFeatureReportLength", reinterpret_cast<void *>(&::getFeatureReportLength)},
        };
        if (m_hidden.count(name))
            return nullptr;
        for (const auto &entry : entries)
            if (std::string(entry.first) == name)
                return entry.second;
        return nullptr;
    }
    std::set<std::string> m_hidden;
};

inline hid::HidFunctions LinkedSimFunctions()
{
    LinkedBoardModule module;
    hid::HidFunctions functions;
    hid::ResolveHidFunctions(&module, functions);
    return functions;
}

// A quiet board: no noise, no drift, both channels at 0 pF, plugged in.
inline qtxsim::Scenario QuietScenario()
{
    qtxsim::Scenario s;
    s.noise = qtxsim::Noise{};
    s.x = qtxsim::Signal{};
    s.y = qtxsim::Signal{};
    s.faults = qtxsim::Faults{};
    s.pluggedAtStart = true;
    return s;
}
