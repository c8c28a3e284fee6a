/*
 * Makes run ids and judges whether a run without an end is still being written. The judgement
 * compares the host, pid and start time in the run's row with what the system reports now, and
 * EndWord uses it when no end reason is stored.
 */
#include "ProcessIdentity.h"

#include <random>

#include "Os.h"

namespace qtx::store {

std::string NewRunUid()
{
    std::random_device random;
    static const char *const HEX = "0123456789abcdef";
    std::string uid;
    for (int i = 0; i < 8; ++i) {
        // Only the low 16 bits of each draw are used, lowest nibble first: 0x1234 adds "4321".
        const unsigned value = random();
        for (int nibble = 0; nibble < 4; ++nibble)
            uid += HEX[(value >> (nibble * 4)) & 0xf];
    }
    return uid;
}

ProcessIdentity ThisProcess()
{
    ProcessIdentity me;
    me.host = os::HostName();
    me.pid = os::ThisProcessId();
    // With the pid, the start time names one process, even after the pid is reused.
    me.started = os::ProcessStartTime(me.pid);
    return me;
}

bool WriterAlive(const StoredRun &run)
{
    const ProcessIdentity me = ThisProcess();
    if (run.writerHost != me.host)
        return true;
    return os::ProcessStartTime(run.writerPid) == run.writerStarted;
}

const char *UnendedState(const StoredRun &run)
{
    return WriterAlive(run) ? "running" : "interrupted";
}

std::string EndWord(const StoredRun &run)
{
    return run.endReason ? *run.endReason : UnendedState(run);
}

} // namespace qtx::store
