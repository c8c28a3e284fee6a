/*
 * Keeps at most one run open and passes its start, readings and end to the store writer. m_open
 * gates the flow: readings and ends that arrive with no run open are dropped, and a new start
 * first closes a run left open.
 */
#include "RunRecorder.h"

#include "MeasureReports.h"
#include "ProcessIdentity.h"
#include "Version.h"

namespace qtx {

RunRecorder::RunRecorder(const Engine &engine, EngineClock &clock, const std::string &storePath,
                         store::FrontEnd frontEnd, RunStartFields startFields)
    : m_engine(engine), m_clock(clock), m_writer(storePath), m_frontEnd(frontEnd),
      m_startFields(std::move(startFields))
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
    // Without startFields no run is open after this call, so readings are dropped until the front
    // end calls BeginRun.
    if (m_startFields)
        BeginRun(m_startFields());
}

void RunRecorder::BeginRun(const ResultsFileData &fields)
{
    if (m_open)
        End(RunEnd::Stopped);
    store::StoredRun run;
    m_uid = store::NewRunUid();
    run.uid = m_uid;
    run.startedUtcMs = m_clock.UtcMs();
    run.frontEnd = store::FrontEndText(m_frontEnd);
    run.programVersion = QTX_VERSION;
    run.interruptMode = m_engine.InterruptMode();
    run.channelY = HasChannelY(m_engine.MeasureCommand());
    run.file = fields;
    const store::ProcessIdentity me = store::ThisProcess();
    run.writerHost = me.host;
    run.writerPid = me.pid;
    run.writerStarted = me.started;
    m_writer.BeginRun(run);
    m_open = true;
}

void RunRecorder::OnReading(const Reading &reading, const std::string &)
{
    if (m_open)
        m_writer.AddReading(reading);
}

void RunRecorder::OnRunEnded(RunEnd end)
{
    if (m_open)
        End(end);
}

void RunRecorder::End(RunEnd end)
{
    m_writer.EndRun(m_clock.UtcMs(), end);
    // Only the flag is cleared; m_uid stays, so CurrentRunUid still names the run that ended.
    m_open = false;
}

} // namespace qtx
