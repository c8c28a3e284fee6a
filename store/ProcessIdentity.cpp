#include "ProcessIdentity.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <unistd.h>

namespace qtx::store {

namespace {

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot; with the pid it names
// one process, even after the pid is reused.
int64_t ProcessStartTicks(int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the command come state (field 3) ... starttime (field 22).
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return -1;
    return std::stoll(field);
}

} // namespace

std::string NewRunUid()
{
    std::random_device random;
    static const char *const HEX = "0123456789abcdef";
    std::string uid;
    for (int i = 0; i < 8; ++i) {
        const unsigned value = random();
        for (int nibble = 0; nibble < 4; ++nibble)
            uid += HEX[(value >> (nibble * 4)) & 0xf];
    }
    return uid;
}

ProcessIdentity ThisProcess()
{
    ProcessIdentity me;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        me.host = host;
    me.pid = getpid();
    me.started = ProcessStartTicks(me.pid);
    return me;
}

bool WriterAlive(const StoredRun &run)
{
    const ProcessIdentity me = ThisProcess();
    if (run.writerHost != me.host)
        return true;
    return ProcessStartTicks(run.writerPid) == run.writerStarted;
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
