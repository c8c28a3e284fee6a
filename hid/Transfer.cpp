#include "Transfer.h"

namespace hid {

bool TransferReport(const HidFunctions &f, Sleeper &sleeper, unsigned char *out, unsigned char *in,
                    unsigned int delayBeforeWrite, unsigned int delayBeforeRead)
{
    for (int attempt = 0; attempt < kTransferAttempts; ++attempt) {
        sleeper.SleepMs(delayBeforeWrite);
        if (!IsTrue(f.writeData(out)))
            continue;
        sleeper.SleepMs(delayBeforeRead);
        if (IsTrue(f.readData(in)))
            return true;
    }
    return false;
}

} // namespace hid
