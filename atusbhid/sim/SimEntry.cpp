// The AtUsbHid entry points, routed to the active simulated board.
#include "AtUsbHid.h"
#include "SimBoard.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qtxsim {

namespace {

const char *const SCENARIO_VARIABLE = "QTX4720_SIM_SCENARIO";
// The simulated board's own name from before both libraries traced; QTX4720_TRACE wins.
const char *const OLD_TRACE_VARIABLE = "QTX4720_SIM_TRACE";

// Held for the whole of each board call made by the entry points below, so calls from several
// threads reach the board one after another. It is not recursive: code running under it must not
// call an entry point, SetActiveBoard or ActiveBoard.
std::mutex g_mutex;
// Borrowed, not owned: whoever installs a board must reset this to null before destroying it.
SimBoard *g_activeBoard = nullptr;
std::unique_ptr<SimBoard> g_defaultBoard;

// Caller holds g_mutex.
SimBoard &BoardLocked()
{
    if (g_activeBoard)
        return *g_activeBoard;
    // The default board is made on first need, so the environment is read then and later changes
    // to it have no effect. It is kept while another board is active and serves again afterwards.
    if (!g_defaultBoard)
        g_defaultBoard = CreateBoardFromEnvironment();
    return *g_defaultBoard;
}

// The program reads only the lowest byte of a result.
int Result(bool ok)
{
    return ok ? 1 : 0;
}

} // namespace

std::unique_ptr<SimBoard> CreateBoardFromEnvironment(Clock clock)
{
    Scenario scenario = DemoScenario();
    const char *scenarioPath = std::getenv(SCENARIO_VARIABLE);
    // A variable that is set but empty counts as unset.
    if (scenarioPath && *scenarioPath) {
        std::string error;
        if (!LoadScenarioFile(scenarioPath, scenario, error)) {
            std::fprintf(stderr, "AtUsbHid (simulated): %s; using the demo board\n", error.c_str());
            // Starts again from the demo scenario, so nothing a failed load may have changed stays
            // in it.
            scenario = DemoScenario();
        }
    }
    auto board = std::make_unique<SimBoard>(scenario, std::move(clock));
    const std::string tracePath = atusbhid::TracePathFromEnvironment({OLD_TRACE_VARIABLE});
    // A trace that cannot be opened is only reported; the board is still returned and works
    // without it.
    if (!tracePath.empty() && !board->OpenTrace(tracePath))
        atusbhid::ReportUnwritableTrace("AtUsbHid (simulated)", tracePath);
    return board;
}

// Null brings back the default board.
void SetActiveBoard(SimBoard *board)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_activeBoard = board;
}

SimBoard &ActiveBoard()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return BoardLocked();
}

} // namespace qtxsim

using qtxsim::BoardLocked;
using qtxsim::g_mutex;
using qtxsim::Result;

extern "C" {

int findHidDevice(unsigned int vendorId, unsigned int productId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Result(BoardLocked().Find(vendorId, productId));
}

void closeDevice(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // With no board yet, even a close creates the default one first.
    BoardLocked().Close();
}

int writeData(unsigned char *report)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Result(BoardLocked().Write(report));
}

int readData(unsigned char *report)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Result(BoardLocked().Read(report));
}

int getInputReportLength(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The length is passed on as it is; Result would turn any length into 1.
    return BoardLocked().InputReportLength();
}

int getOutputReportLength(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return BoardLocked().OutputReportLength();
}

int getFeatureReportLength(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return BoardLocked().FeatureReportLength();
}

int setFeature(unsigned char *report)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Result(BoardLocked().SetFeature(report));
}

int hidRegisterDeviceNotification(void *window)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Result(BoardLocked().RegisterNotification(window));
}

void hidUnregisterDeviceNotification(void *window)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    BoardLocked().UnregisterNotification(window);
}

int isMyDeviceNotification(unsigned long value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Result(BoardLocked().IsMyNotification(value));
}

} // extern "C"
