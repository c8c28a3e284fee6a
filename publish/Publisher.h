// The logger's MQTT client: readings go into a bounded queue in memory, and a thread of its own
// hands them to libmosquitto in order, at QoS 1, reconnecting with back-off while the broker is
// away. The caller (the run) only ever appends to the queue: it never waits on the network.
//
// Topics under the URL's prefix: <prefix>/reading, <prefix>/summary and the retained
// <prefix>/status, whose last will says "offline" when the logger dies.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrokerUrl.h"
#include "PublishPayload.h"

struct mosquitto;

namespace qtxpublish {

struct MosquittoCalls;

// Messages held while the broker is away; the man page states this number. A full series is
// 4095 readings, so a run never reaches it; beyond it the newest are not published (they are
// still in the files and the run store) and are counted as unsent.
constexpr size_t QUEUE_LIMIT = 65536;
constexpr int64_t DEFAULT_TIMEOUT_MS = 5000;

constexpr const char *STATE_MEASURING = "measuring";
constexpr const char *STATE_WATCHING = "watching";
constexpr const char *STATE_IDLE = "idle";
constexpr const char *STATE_OFFLINE = "offline";

class Publisher {
public:
    Publisher(PublishSettings settings, Identity identity, size_t queueLimit = QUEUE_LIMIT);
    ~Publisher();
    Publisher(const Publisher &) = delete;
    Publisher &operator=(const Publisher &) = delete;

    // Sets up the client and starts its thread. False (with `why`) only for what cannot work at
    // all here, such as a TLS setup the library refuses; an unreachable broker is not an error.
    bool Start(std::string &why);

    // Each of these only appends to the queue.
    void PublishStatus(const std::string &state);
    // One JSON object as the jsonl output writes it; "run" and "seq" (1, 2, 3...) are added.
    void PublishReading(std::string_view jsonObject);
    // The run's summary object; "run" and "readings" (how many were published) are added.
    void PublishSummary(std::string_view jsonObject);

    // Waits at most `timeoutMs` for the broker to acknowledge everything queued, then
    // disconnects. Returns how many messages were never acknowledged.
    size_t Finish(int64_t timeoutMs);

    // A connection problem, told once (with the broker's address and the reason); empty when
    // there is nothing new to tell.
    std::string TakeNotice();

    int64_t ReadingsPublished() const;

    // For libmosquitto's callbacks.
    void OnConnect(int code);
    void OnDisconnect(int code);
    void OnAcknowledged();

private:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
    };

    void Enqueue(const std::string &suffix, std::string payload, bool retain);
    void Run();
    bool Connect(bool first);
    void HandOver();
    void WaitBeforeRetry(int attempt);
    void NoteFailure(const std::string &reason);

    PublishSettings m_settings;
    Identity m_identity;
    size_t m_queueLimit;
    const MosquittoCalls *m_mosquitto = nullptr; // loaded by Start
    mosquitto *m_client = nullptr;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_queue;
    // Handed to the library and not yet acknowledged; the library sends these again after a
    // reconnection.
    size_t m_handed = 0;
    size_t m_dropped = 0;
    int64_t m_seq = 0;
    bool m_connected = false;
    bool m_stop = false;
    bool m_failureTold = false;
    // The last status handed to the library: sent again after each reconnection.
    std::string m_statusSent;
    std::vector<std::string> m_notices;
};

} // namespace qtxpublish
