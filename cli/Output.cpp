#include "Output.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

#include "AtomicFile.h"
#include "Options.h"
#include "ProcessIdentity.h"
#include "PublishSink.h"
#include "RunText.h"
#include "StoreSink.h"

namespace qtxcli {

namespace {

// The bytes of the results output go to one of these.
class Destination {
public:
    virtual ~Destination() = default;
    // False when it failed: Failure() says which file and why, or Gone() that the reader left.
    virtual bool Write(std::string_view data) = 0;
    virtual bool Finish() = 0;
    virtual void Abandon() {}
    virtual bool Gone() const { return false; }
    const std::string &Failure() const { return m_failure; }

protected:
    std::string m_failure;
};

class StandardOutput : public Destination {
public:
    explicit StandardOutput(std::ostream &out) : m_out(out) {}
    bool Write(std::string_view data) override
    {
        errno = 0;
        m_out.write(data.data(), static_cast<std::streamsize>(data.size()));
        m_out.flush();
        return Check();
    }
    bool Finish() override { return Check(); }
    bool Gone() const override { return m_gone; }

private:
    bool Check()
    {
        if (m_out.good())
            return true;
        // SIGPIPE is ignored: a reader that went away is EPIPE here, as `| head` does it.
        if (errno == EPIPE)
            m_gone = true;
        else if (m_failure.empty() && !m_gone)
            m_failure = std::string("Cannot write standard output: ") +
                        (errno != 0 ? std::strerror(errno) : "write failed");
        return false;
    }
    std::ostream &m_out;
    bool m_gone = false;
};

// Why FILE.part cannot be created because something is there: another logger writes it now,
// or it was left behind (a killed run's results, or whatever else); either way it stays as it is.
std::string PartInTheWay(const std::string &part)
{
    if (qtx::PartFileInUse(part))
        return part + " is being written by another qtx4720-cli: give this run another -o FILE";
    return part + " is there already (a run that did not end leaves it, with its results): it is kept as it is; "
                  "move it away or give another -o FILE";
}

class FileOutput : public Destination {
public:
    explicit FileOutput(qtx::FileCalls &calls) : m_writer(std::make_unique<qtx::PartFileWriter>(calls)), m_calls(calls)
    {
    }
    // False with Failure(); Refused() when FILE.part is in the way.
    bool Open(const std::string &path)
    {
        const qtx::FileResult opened = m_writer->Open(path);
        if (!opened.ok && opened.error == EEXIST && opened.path == m_writer->PartPath()) {
            m_refused = true;
            m_failure = PartInTheWay(opened.path);
            return false;
        }
        return Take(opened);
    }
    bool Refused() const { return m_refused; }
    bool Write(std::string_view data) override { return Take(m_writer->Append(data)); }
    bool Finish() override { return Take(m_writer->Commit()); }
    void Abandon() override
    {
        const std::string part = m_writer->PartPath();
        const bool created = m_writer->IsOpen();
        m_writer.reset();
        // Only the file this run created: one that was in the way stays.
        if (created)
            m_calls.Unlink(part.c_str());
    }

private:
    bool Take(const qtx::FileResult &result)
    {
        if (!result.ok && m_failure.empty())
            m_failure = result.Message();
        return result.ok;
    }
    std::unique_ptr<qtx::PartFileWriter> m_writer;
    qtx::FileCalls &m_calls;
    bool m_refused = false;
};

// The results: one format into one destination. Results only, no watch readings; after a failed
// write nothing more is written, and the file is not committed (FILE.part keeps what it has).
class ResultsOutput : public RunSink {
public:
    ResultsOutput(qtx::OutputFormat format, std::unique_ptr<Destination> destination)
        : m_writer(format), m_destination(std::move(destination))
    {
    }
    void Begin(const RunHead &head) override { Write(m_writer.Head(head.file)); }
    void Add(const qtx::Reading &reading, std::string_view resultLines) override
    {
        Write(m_writer.Row(reading, resultLines));
    }
    void Finish(const RunTail &tail) override
    {
        Write(m_writer.Tail(tail.summary));
        if (Usable() && !m_destination->Finish())
            Fail(m_destination->Failure());
    }
    void Abandon() override { m_destination->Abandon(); }
    bool ReaderGone() const override { return m_destination->Gone(); }

private:
    bool Usable() const { return Failure().empty() && !ReaderGone(); }
    void Write(const std::string &data)
    {
        if (data.empty() || !Usable())
            return;
        if (!m_destination->Write(data) && !m_destination->Gone())
            Fail(m_destination->Failure());
    }
    const qtx::RunTextWriter m_writer;
    std::unique_ptr<Destination> m_destination;
};

} // namespace

std::unique_ptr<RunSink> OpenResultsOutput(const Options &o, const CommandContext &ctx, std::string &error,
                                           int &exitCode)
{
    std::unique_ptr<Destination> destination;
    if (o.outputFile.empty()) {
        destination = std::make_unique<StandardOutput>(ctx.out);
    } else {
        auto file = std::make_unique<FileOutput>(*ctx.env.fileCalls);
        if (!file->Open(o.outputFile)) {
            error = file->Failure();
            exitCode = file->Refused() ? EXIT_BAD_ARGUMENTS : EXIT_OUTPUT_FAILED;
            return nullptr;
        }
        destination = std::move(file);
    }
    qtx::OutputFormat format = qtx::OutputFormat::Qtx;
    qtx::ParseOutputFormat(o.format, format);
    return std::make_unique<ResultsOutput>(format, std::move(destination));
}

bool MakeSideSinks(const Options &o, const CommandContext &ctx, const qtx::Engine &engine,
                   std::vector<std::unique_ptr<RunSink>> &sinks, std::string &error)
{
    // A sink that an option asks for is made here. The publisher comes last: it waits for the
    // broker only after the others are complete. It names each run as the store does.
    std::function<std::string()> runId = qtx::store::NewRunUid;
    if (std::unique_ptr<StoreSink> store = MakeStoreSink(o, ctx, engine)) {
        StoreSink *kept = store.get();
        runId = [kept] { return kept->RunUid(); };
        sinks.push_back(std::move(store));
    }
    if (!o.publishUrl.empty()) {
        std::unique_ptr<RunSink> publish = MakePublishSink(o, ctx, runId, error);
        if (!publish)
            return false;
        sinks.push_back(std::move(publish));
    }
    return true;
}

} // namespace qtxcli
