// The eleven C entry points, each forwarding to the process's one board.
#include "AtUsbHid.h"
#include "HidapiBoard.h"

namespace {

atusbhid::HidapiBoard &Board()
{
    static atusbhid::HidapiBoard board;
    return board;
}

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

int getInputReportLength(void) { return Board().InputReportLength(); }

int getOutputReportLength(void) { return Board().OutputReportLength(); }

int getFeatureReportLength(void) { return Board().FeatureReportLength(); }

int setFeature(unsigned char *report) { return Result(Board().SetFeature(report)); }

// The program polls for the board instead of waiting for notifications.
int hidRegisterDeviceNotification(void *) { return 1; }

void hidUnregisterDeviceNotification(void *) {}

int isMyDeviceNotification(unsigned long) { return 0; }

} // extern "C"
