#include "StoreSink.h"

#include "Options.h"
#include "RunRecorder.h"
#include "StoreSchema.h"
#include "StoreWriter.h"

namespace qtxcli {

struct StoreSink::Parts : qtx::EngineListener {
    Parts(const std::string &path, const qtx::Engine &engine, qtx::EngineClock &clock)
        : writer(path), recorder(engine, clock, writer, qtx::store::FrontEnd::Cli)
    {
    }
    // Readings come through Add, before the results output shows them; the end from the engine.
    void OnRunEnded(qtx::RunEnd end) override { recorder.OnRunEnded(end); }

    qtx::store::StoreWriter writer;
    qtx::store::RunRecorder recorder;
};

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
    : m_parts(std::make_unique<Parts>(path, engine, clock)), m_named(named)
{
    // Opened before anything is sent, so that a store that cannot be used is told first.
    m_parts->writer.OpenEarly();
}

StoreSink::~StoreSink() = default;

std::string StoreSink::RunUid() const
{
    return m_parts->recorder.CurrentRunUid();
}

void StoreSink::TakeFailure()
{
    if (std::optional<std::string> failure = m_parts->writer.TakeFailure())
        Fail(*failure + (m_named ? "" : " (the run goes on without the store)"));
}

void StoreSink::Begin(const RunHead &head)
{
    m_parts->recorder.BeginRun(head.file);
    TakeFailure();
}

void StoreSink::Add(const qtx::Reading &reading, std::string_view)
{
    m_parts->recorder.OnReading(reading, std::string());
    TakeFailure();
}

void StoreSink::Finish(const RunTail &)
{
    m_parts->writer.Flush();
    TakeFailure();
}

void StoreSink::Abandon()
{
    m_parts->writer.Flush();
    TakeFailure();
}

uint64_t StoreSink::Unsettled()
{
    const uint64_t pending = m_parts->writer.ReadingsPending();
    TakeFailure();
    return pending;
}

void StoreSink::Settle()
{
    m_parts->writer.Flush();
    TakeFailure();
}

int StoreSink::ExitCode() const
{
    return m_named && m_parts->writer.Failed() ? EXIT_OUTPUT_FAILED : 0;
}

qtx::EngineListener *StoreSink::Listener()
{
    return m_parts.get();
}

} // namespace qtxcli
