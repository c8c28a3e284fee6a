/*
 * Provides the sleeper that really blocks, as one shared instance.
 */
#include "Sleeper.h"

#include <cerrno>
#include <ctime>

namespace hid {

namespace {
class ThreadSleeper : public Sleeper {
public:
    void SleepMs(unsigned int ms) override
    {
        if (ms == 0)
            return;
        // The nanosecond part must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // An interrupted nanosleep stores the remaining time in `left`, so the repeat waits only
        // for the rest.
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};
} // namespace

Sleeper &RealSleeper()
{
    static ThreadSleeper sleeper;
    return sleeper;
}

} // namespace hid
