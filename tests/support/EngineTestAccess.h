// Lets a test put result lines of "earlier runs" into an engine without running them, so that
// a fault can be injected by call number from the very first call.
#pragma once

#include <string>

#include "Engine.h"

namespace qtx {
class EngineTestAccess {
public:
    static void SeedResults(Engine &engine, const std::string &csvLines)
    {
        engine.m_results.csv += csvLines;
        engine.m_results.unsaved = true;
    }
};
} // namespace qtx
