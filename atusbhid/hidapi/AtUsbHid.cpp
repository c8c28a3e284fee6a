// The eleven C entry points, each forwarding to the process's one board.
#include "AtUsbHid.h"
#include "HidapiBoard.h"

namespace {

// The board is built by whichever entry point is called first, then shared by all of them.
atusbhid::HidapiBoard &Board()
{
    static atusbhid::HidapiBoard board;
    // Runs once, after board is built, so the trace is opened before any entry point uses the
    // board. A trace that cannot be opened is reported, and the board is still returned.
    static const bool traced = [] {
        const std::string path = atusbhid::TracePathFromEnvironment();
        if (!path.empty() && !board.OpenTrace(path))
            atusbhid::ReportUnwritableTrace("AtUsbHid", path);
        return true;
    }();
    (void)traced;
    return board;
}

// Gives exactly 1 or 0, so the lowest byte, which callers test, is nonzero on success.
int Result(bool ok) { return ok ? 1 : 0; }

} // namespace

extern "C" {

int findHidDevice(unsigned int vendorId, unsigned int productId)
{
    return Result(Board().Find(vendorId, productId));
}

void closeDevice(void) { Board().Close(); }

int writeData(unsigned char *report) { return Result(Board().Write(report)); }

int readData(unsigned char *report) { return Result(Board().Read(report)); }

// Lengths skip Result, which would turn 9 into 1.
int getInputReportLength(void) { return Board().InputReportLength(); }

int getOutputReportLength(void) { return Board().OutputReportLength(); }

int getFeatureReportLength(void) { return Board().FeatureReportLength(); }

int setFeature(unsigned char *report) { return Result(Board().SetFeature(report)); }

int hidRegisterDeviceNotification(void *window) { return Result(Board().RegisterNotification(window)); }

void hidUnregisterDeviceNotification(void *window) { Board().UnregisterNotification(window); }

int isMyDeviceNotification(unsigned long value) { return Result(Board().IsMyNotification(value)); }

} // extern "C"
