/*
 * Publishes a run's results to an MQTT broker, beside the results output. One helper turns the
 * options into settings, both for the early check and again when the sink is made. Begin starts
 * the publisher, and Add and Finish do nothing without it, so a failed start leaves the run going
 * and shows up in the exit status. Rows and summary come from the jsonl writer.
 */
#include "PublishSink.h"

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "Options.h"
#include "ProcessIdentity.h"
#include "Publisher.h"
#include "RunText.h"
#include "Version.h"

namespace qtxcli {

namespace {

qtxpublish::PublishSettingsResult Settings(const Options &o)
{
    // getenv gives null when the variable is not set, and that is passed on as it is.
    return qtxpublish::BuildPublishSettings(o.publishUrl, o.mqttCaFile, o.mqttPasswordFile,
                                            std::getenv(qtxpublish::PASSWORD_VARIABLE));
}

class PublishSink : public RunSink {
public:
    PublishSink(qtxpublish::PublishSettings settings, std::string board, int64_t timeoutMs,
                std::function<std::string()> runId, const CommandContext &ctx)
        : m_settings(std::move(settings)), m_board(std::move(board)), m_timeoutMs(timeoutMs),
          m_runId(std::move(runId)), m_ctx(ctx)
    {
    }

    // The connection starts with the run, when its id is known for the status and the last will.
    void Begin(const RunHead &head) override
    {
        // The run id is asked for here, not in the constructor, because it may come from the run
        // store's sink, which MakeSideSinks puts ahead of this one.
        const qtxpublish::Identity identity{m_runId(), m_board, QTX_VERSION, qtx::store::ThisProcess().host};
        m_publisher = std::make_unique<qtxpublish::Publisher>(m_settings, identity);
        std::string why;
        if (!m_publisher->Start(why)) {
            // A null publisher is the mark that Add and Finish test.
            m_publisher.reset();
            Fail(why);
            return;
        }
        m_publisher->PublishStatus(head.watching ? qtxpublish::STATE_WATCHING : qtxpublish::STATE_MEASURING);
    }

    // What the jsonl output writes: results and a watch's detection, not the readings inside.
    void Add(const qtx::Reading &reading, std::string_view) override
    {
        if (!m_publisher)
            return;
        const std::string line = m_jsonl.Row(reading);
        if (line.empty())
            return;
        m_publisher->PublishReading(line);
        TellNotices();
    }

    // After the results output (and the run store) are complete: the summary, the idle state,
    // and a bounded wait for the broker's acknowledgements.
    void Finish(const RunTail &tail) override
    {
        if (!m_publisher)
            return;
        // Summary and idle state are handed over before the wait, so that it covers them too.
        m_publisher->PublishSummary(m_jsonl.Tail(tail.summary));
        m_publisher->PublishStatus(qtxpublish::STATE_IDLE);
        m_unsent = m_publisher->Finish(m_timeoutMs);
        TellNotices();
        if (m_unsent > 0)
            m_ctx.err << PROGRAM << ": publishing to " << m_settings.address.Shown() << ": " << m_unsent
                      << (m_unsent == 1 ? " message was" : " messages were")
                      << " not acknowledged by the broker in time; the results are complete in the output\n";
    }

    // Both tests are needed: when Begin failed, m_unsent stays 0 and only Failure() tells of it.
    int ExitCode() const override { return m_unsent > 0 || !Failure().empty() ? EXIT_UNSENT : EXIT_DONE; }

private:
    // Callers have checked m_publisher. Takes notices until an empty one comes; on a progress
    // terminal each first clears the current line.
    void TellNotices()
    {
        for (std::string notice = m_publisher->TakeNotice(); !notice.empty(); notice = m_publisher->TakeNotice())
            m_ctx.err << (m_ctx.env.progressTerminal ? "\r\x1b[K" : "") << PROGRAM << ": " << notice << '\n';
    }

    qtxpublish::PublishSettings m_settings;
    std::string m_board;
    int64_t m_timeoutMs;
    std::function<std::string()> m_runId;
    // Held by reference, so the context must outlive the sink.
    const CommandContext &m_ctx;
    std::unique_ptr<qtxpublish::Publisher> m_publisher;
    const qtx::RunTextWriter m_jsonl{qtx::OutputFormat::Jsonl};
    size_t m_unsent = 0;
};

} // namespace

bool CheckPublishOptions(const Options &o, std::string &message)
{
    // Without a URL the other MQTT options are not checked.
    if (o.publishUrl.empty())
        return true;
    const qtxpublish::PublishSettingsResult settings = Settings(o);
    if (!settings.ok)
        message = std::string(PROGRAM) + ": --publish: " + settings.error;
    return settings.ok;
}

std::unique_ptr<RunSink> MakePublishSink(const Options &o, const CommandContext &ctx,
                                         std::function<std::string()> runId, std::string &error)
{
    qtxpublish::PublishSettingsResult settings = Settings(o);
    if (!settings.ok) {
        error = "--publish: " + settings.error;
        return nullptr;
    }
    // Seconds become whole milliseconds, rounded to the nearest: 2.5 gives 2500, 0.0004 gives 0.
    const auto timeoutMs = static_cast<int64_t>(std::llround(o.publishTimeoutS * 1000));
    return std::make_unique<PublishSink>(std::move(settings.settings), o.device.empty() ? "default" : o.device,
                                         timeoutMs, std::move(runId), ctx);
}

} // namespace qtxcli
