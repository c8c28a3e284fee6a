// Linux sends no device messages to windows: registering succeeds and nothing is ever the board's
// notification. The program finds the board by calling findHidDevice on its timer.
#include "DeviceNotification.h"

namespace atusbhid {

bool WatchDevicesFor(void *) { return true; }

void UnwatchDevicesFor(void *) {}

bool IsBoardNotification(unsigned long) { return false; }

} // namespace atusbhid
