/*
 * Turns the engine's run events into calls on a StoreWriter and works out which process is writing
 * a run. m_open is true between BeginRun and End; readings and ends that arrive outside that span
 * are dropped, and a new start first closes a run still open. Each run row carries host, pid and
 * process start time, which WriterAlive later compares with the live system.
 */
#include "RunRecorder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "MeasureReports.h"
#include "Version.h"

namespace qtx::store {

namespace {

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot; with the pid it names
// one process, even after the pid is reused.
int64_t ProcessStartTicks(int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in brackets and may itself hold spaces or brackets, so the last ')'
    // is the one that ends it: in "42 (a) b) S 1" the fields go on from "S".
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
    // Eight draws of four digits make 32. Each draw gives its low 16 bits, lowest digit first:
    // 0x1234 adds "4321".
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
    // The last byte is kept out of the call and stays zero, so a name cut to fit still ends
    // properly.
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
    // A process that is gone reads as -1, and a reused pid shows another start time; neither
    // matches the start time recorded for the writer.
    return ProcessStartTicks(run.writerPid) == run.writerStarted;
}

RunRecorder::RunRecorder(const Engine &engine, EngineClock &clock, StoreWriter &writer, FrontEnd frontEnd,
                         StartFields startFields)
    : m_engine(engine), m_clock(clock), m_writer(writer), m_frontEnd(frontEnd), m_startFields(std::move(startFields))
{
}

RunRecorder::~RunRecorder()
{
    if (m_open)
        End(RunEnd::Stopped);
}

void RunRecorder::OnRunStarted()
{
    if (m_open)
        End(RunEnd::Stopped);
    // Without start fields the run stays closed here, and readings are dropped until the front end
    // calls BeginRun.
    if (m_startFields)
        BeginRun(m_startFields());
}

void RunRecorder::BeginRun(const ResultsFileData &fields)
{
    if (m_open)
        End(RunEnd::Stopped);
    StoredRun run;
    m_uid = NewRunUid();
    run.uid = m_uid;
    run.startedUtcMs = m_clock.UtcMs();
    run.frontEnd = FrontEndText(m_frontEnd);
    run.programVersion = QTX_VERSION;
    run.interruptMode = m_engine.InterruptMode();
    run.channelY = HasChannelY(m_engine.MeasureCommand());
    run.file = fields;
    const ProcessIdentity me = ThisProcess();
    run.writerHost = me.host;
    run.writerPid = me.pid;
    run.writerStarted = me.started;
    m_writer.BeginRun(run);
    m_open = true;
}

void RunRecorder::OnReading(const Reading &reading, const std::string &)
{
    if (!m_open)
        return;
    m_writer.AddReading(reading);
}

void RunRecorder::OnRunEnded(RunEnd end)
{
    if (m_open)
        End(end);
}

// Callers check m_open first. m_uid is kept, so CurrentRunUid() still names the run after its end.
void RunRecorder::End(RunEnd end)
{
    m_writer.EndRun(m_clock.UtcMs(), end);
    m_open = false;
}

} // namespace qtx::store
