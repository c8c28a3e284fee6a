/*
 * Lets the run store take part in a run as one of the session's sinks. Readings reach the recorder
 * straight from the engine through Listener, so the sink methods only pass on the run's head,
 * flush the writer and collect its failure. TakeFailure moves a failure into the sink's own state,
 * where the session finds it.
 */
#include "StoreSink.h"

#include "Options.h"
#include "RunRecorder.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

namespace qtxcli {

std::string StorePath(const Options &o)
{
    return o.storeFile.empty() ? qtx::store::DefaultStorePath() : o.storeFile;
}

std::unique_ptr<StoreSink> MakeStoreSink(const Options &o, const CommandContext &ctx, const qtx::Engine &engine)
{
    if (o.noStore)
        return nullptr;
    return std::make_unique<StoreSink>(StorePath(o), !o.storeFile.empty(), engine, *ctx.env.clock);
}

StoreSink::StoreSink(const std::string &path, bool named, const qtx::Engine &engine, qtx::EngineClock &clock)
    : m_recorder(std::make_unique<qtx::RunRecorder>(engine, clock, path, qtx::store::FrontEnd::Cli)), m_named(named)
{
    // Opened before anything is sent, so that a store that cannot be used is told first.
    m_recorder->Writer().OpenEarly();
}

// Defined here because the header only declares RunRecorder, and unique_ptr needs the complete
// type to delete it.
StoreSink::~StoreSink() = default;

std::string StoreSink::RunUid() const
{
    return m_recorder->CurrentRunUid();
}

void StoreSink::TakeFailure()
{
    if (std::optional<std::string> failure = m_recorder->Writer().TakeFailure())
        Fail(*failure + (m_named ? "" : " (the run goes on without the store)"));
}

void StoreSink::Begin(const RunHead &head)
{
    m_recorder->BeginRun(head.file);
    TakeFailure();
}

void StoreSink::Add(const qtx::Reading &, std::string_view)
{
    // The recorder has the reading from the engine already.
    TakeFailure();
}

void StoreSink::Finish(const RunTail &)
{
    // Flushed first, so that a failure of the last writes is still picked up below.
    m_recorder->Writer().Flush();
    TakeFailure();
}

void StoreSink::Abandon()
{
    m_recorder->Writer().Flush();
    TakeFailure();
}

uint64_t StoreSink::Unsettled()
{
    const uint64_t pending = m_recorder->Writer().ReadingsPending();
    TakeFailure();
    return pending;
}

void StoreSink::Settle()
{
    m_recorder->Writer().Flush();
    TakeFailure();
}

int StoreSink::ExitCode() const
{
    return m_named && m_recorder->Writer().Failed() ? EXIT_OUTPUT_FAILED : 0;
}

// The recorder stays owned by the sink, so the sink has to outlive its registration with the
// engine.
qtx::EngineListener *StoreSink::Listener()
{
    return m_recorder.get();
}

} // namespace qtxcli
