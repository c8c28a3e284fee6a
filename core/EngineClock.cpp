/*
 * Supplies the real clock behind EngineClock, one shared instance built on the first call to
 * SystemClock.
 */
#include "EngineClock.h"

#include <chrono>

namespace qtx {

namespace {
class RealClock : public EngineClock {
public:
    int64_t NowMs() override
    {
        using namespace std::chrono;
        // The epoch of steady_clock is arbitrary, so only differences between two values mean
        // anything.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t UtcMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};
} // namespace

EngineClock &SystemClock()
{
    static RealClock clock;
    return clock;
}

} // namespace qtx
