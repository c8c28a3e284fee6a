/*
 * Publishes messages to an MQTT broker from a thread of its own, so callers only append to a
 * bounded queue. Start sets up the client and launches Run, which connects, moves messages from
 * the queue to the library and drives its network loop; the library reports back through the On...
 * callbacks. m_mutex guards the queue, the counters, the connection state and the notices shared
 * by both sides. Finish waits for the queue to drain and stops the thread, and must come before
 * the client is destroyed.
 */
#include "Publisher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "MosquittoLibrary.h"

namespace qtxpublish {

namespace {

constexpr int KEEPALIVE_S = 10;
// The thread's longest wait in the library's select: how late a queued reading may leave.
constexpr int LOOP_MS = 20;
// Messages handed to the library and not yet acknowledged: the rest wait in our own queue, so
// the library's (unbounded) one stays small.
constexpr size_t WINDOW = 256;
// Sent and not yet acknowledged, of those: enough to keep a local broker busy.
constexpr unsigned INFLIGHT = 100;
constexpr int64_t BACKOFF_FIRST_MS = 250;
constexpr int64_t BACKOFF_MAX_MS = 15000;

// `user` is the Publisher that Start passed to create; the library hands it back to each callback.
Publisher *Of(void *user) { return static_cast<Publisher *>(user); }

extern "C" void OnConnectCallback(mosquitto *, void *user, int code) { Of(user)->OnConnect(code); }
extern "C" void OnDisconnectCallback(mosquitto *, void *user, int code) { Of(user)->OnDisconnect(code); }
extern "C" void OnPublishCallback(mosquitto *, void *user, int) { Of(user)->OnAcknowledged(); }

std::string Reason(const MosquittoCalls &mosquitto, int code)
{
    if (code == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    if (code == MOSQ_ERR_EAI)
        return "the host name cannot be resolved";
    return mosquitto.strerror(code);
}

// Errors mosquitto_publish gives before it keeps the message; on any other the library holds
// it and sends it after the next connection.
bool Rejected(int code)
{
    switch (code) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_OVERSIZE_PACKET:
        return true;
    // MOSQ_ERR_NO_CONN lands here: the library has kept the message, so it stays counted in
    // m_handed until it is acknowledged.
    default:
        return false;
    }
}

// At most 23 characters, the length every MQTT 3.1.1 broker must accept.
std::string ClientId(const std::string &run)
{
    // The prefix takes 8 of the 23 characters, which leaves 15 for the run; its dashes are skipped
    // so that more of it fits.
    std::string id = "qtx4720-";
    for (char c : run)
        if (c != '-' && id.size() < 23)
            id += c;
    return id;
}

} // namespace

Publisher::Publisher(PublishSettings settings, Identity identity, size_t queueLimit)
    : m_settings(std::move(settings)), m_identity(std::move(identity)), m_queueLimit(queueLimit)
{
}

// The thread uses m_client, so it is joined before the client is destroyed. Finish(0) does not
// wait for queued messages; after an earlier Finish there is no thread left to join.
Publisher::~Publisher()
{
    if (m_thread.joinable())
        Finish(0);
    if (m_client)
        m_mosquitto->destroy(m_client);
}

// True means the client is set up and the thread is running, not that the broker has answered:
// connection failures come later, through TakeNotice. After a failure here the destructor still
// frees the client.
bool Publisher::Start(std::string &why)
{
    m_mosquitto = Mosquitto(why);
    if (!m_mosquitto)
        return false;
    m_client = m_mosquitto->create(ClientId(m_identity.run).c_str(), true, this);
    if (!m_client) {
        why = std::string("cannot set up the MQTT client: ") + std::strerror(errno);
        return false;
    }
    m_mosquitto->int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    m_mosquitto->max_inflight_messages_set(m_client, INFLIGHT);
    m_mosquitto->connect_callback_set(m_client, OnConnectCallback);
    m_mosquitto->disconnect_callback_set(m_client, OnDisconnectCallback);
    m_mosquitto->publish_callback_set(m_client, OnPublishCallback);
    const BrokerAddress &address = m_settings.address;
    const std::string statusTopic = address.prefix + "/status";
    const std::string offline = StatusObject(STATE_OFFLINE, m_identity);
    // The will travels with the connect request, so it is set before the thread starts connecting.
    // It is retained, with QoS 1, on the same topic as the live status, and so replaces that
    // status.
    int code = m_mosquitto->will_set(m_client, statusTopic.c_str(), static_cast<int>(offline.size()), offline.data(), 1,
                                  true);
    if (code == MOSQ_ERR_SUCCESS && !address.user.empty())
        code = m_mosquitto->username_pw_set(m_client, address.user.c_str(),
                                         m_settings.hasPassword ? m_settings.password.c_str() : nullptr);
    if (code == MOSQ_ERR_SUCCESS && address.tls) {
        // The peer is always verified: its certificate against the CAs, its name against the host.
        if (m_settings.caFile.empty())
            code = m_mosquitto->int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            code = m_mosquitto->tls_set(m_client, m_settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (code == MOSQ_ERR_SUCCESS)
            code = m_mosquitto->tls_opts_set(m_client, 1, nullptr, nullptr);
        if (code == MOSQ_ERR_SUCCESS)
            code = m_mosquitto->tls_insecure_set(m_client, false);
    }
    // The library holds its own copy by now. This stands ahead of the error return so that a
    // failed setup overwrites the password too.
    std::fill(m_settings.password.begin(), m_settings.password.end(), '\0');
    if (code != MOSQ_ERR_SUCCESS) {
        why = "cannot set up the connection to " + address.Shown() + ": " + Reason(*m_mosquitto, code);
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

// When the queue is full the new message is dropped and the older ones stay; the count goes into
// what Finish returns.
void Publisher::Enqueue(const std::string &suffix, std::string payload, bool retain)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= m_queueLimit) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(Message{m_settings.address.prefix + "/" + suffix, std::move(payload), retain});
    }
    m_changed.notify_all();
}

void Publisher::PublishStatus(const std::string &state) { Enqueue("status", StatusObject(state, m_identity), true); }

// The number is taken before queuing, so a reading dropped by a full queue leaves a gap in "seq".
// The lock is released first because Enqueue takes the same mutex.
void Publisher::PublishReading(std::string_view jsonObject)
{
    int64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        seq = ++m_seq;
    }
    Enqueue("reading", WithRunFields(jsonObject, m_identity.run, seq), false);
}

void Publisher::PublishSummary(std::string_view jsonObject)
{
    std::string payload = WithRunFields(jsonObject, m_identity.run, 0);
    // Removes the closing brace that WithRunFields added, so that "readings" can follow as the
    // last member.
    payload.pop_back();
    Enqueue("summary", payload + ",\"readings\":" + std::to_string(ReadingsPublished()) + "}", false);
}

int64_t Publisher::ReadingsPublished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seq;
}

// Waits until nothing is queued or unacknowledged, or until the time is up; a negative timeout
// counts as 0. Returns the messages not known to be delivered: 3 queued, 2 handed over and 1
// dropped give 6.
size_t Publisher::Finish(int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        m_changed.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0)),
                           [this] { return m_queue.empty() && m_handed == 0; });
    const size_t unsent = m_queue.size() + m_handed + m_dropped;
    m_stop = true;
    // The thread needs this mutex to see m_stop, so joining with it held would never end.
    lock.unlock();
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return unsent;
}

std::string Publisher::TakeNotice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_notices.empty())
        return {};
    std::string notice = m_notices.front();
    m_notices.erase(m_notices.begin());
    return notice;
}

// The caller holds m_mutex. Only the first failure makes a notice, so repeated retries do not fill
// the list.
void Publisher::NoteFailure(const std::string &reason)
{
    if (m_failureTold)
        return;
    m_failureTold = true;
    m_notices.push_back("publishing to " + m_settings.address.Shown() + ": " + reason +
                        "; the readings are queued and sent when the broker is back");
}

void Publisher::OnConnect(int code)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (code == 0) {
            m_connected = true;
            // The broker may have published the last will while the connection was down: the
            // status as it stood goes out again first.
            if (!m_statusSent.empty())
                m_queue.push_front(Message{m_settings.address.prefix + "/status", m_statusSent, true});
        } else
            NoteFailure(std::string("the broker refused the connection: ") + m_mosquitto->connack_string(code));
    }
    m_changed.notify_all();
}

void Publisher::OnDisconnect(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    // Code 0 is the answer to our own disconnect call, not a failure.
    if (code != 0)
        NoteFailure("the connection was lost: " + Reason(*m_mosquitto, code));
}

void Publisher::OnAcknowledged()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handed > 0)
            --m_handed;
    }
    m_changed.notify_all();
}

// True means only that the attempt has begun; the broker's verdict reaches OnConnect from the
// library's loop. A reconnect reuses the host, port and keepalive of the first call.
bool Publisher::Connect(bool first)
{
    const BrokerAddress &address = m_settings.address;
    const int code = first ? m_mosquitto->connect_async(m_client, address.host.c_str(), address.port, KEEPALIVE_S)
                           : m_mosquitto->reconnect_async(m_client);
    if (code == MOSQ_ERR_SUCCESS)
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    NoteFailure("cannot connect: " + Reason(*m_mosquitto, code));
    return false;
}

void Publisher::HandOver()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_connected && !m_stop && m_handed < WINDOW && !m_queue.empty()) {
        const Message message = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted before the mutex is released, so that Finish does not see an empty queue with
        // nothing outstanding while publish is still running. Publishing happens unlocked, which
        // leaves callers free to enqueue and callbacks free to take the mutex.
        ++m_handed;
        lock.unlock();
        const int code = m_mosquitto->publish(m_client, nullptr, message.topic.c_str(),
                                           static_cast<int>(message.payload.size()), message.payload.data(), 1,
                                           message.retain);
        lock.lock();
        if (message.retain)
            m_statusSent = message.payload;
        if (Rejected(code)) {
            --m_handed;
            ++m_dropped;
            m_notices.push_back("publishing to " + m_settings.address.Shown() + ": a message on " + message.topic +
                                " was refused: " + Reason(*m_mosquitto, code));
        }
    }
}

void Publisher::WaitBeforeRetry(int attempt)
{
    // Doubles from 250 ms: attempt 0 waits 250, attempt 5 waits 8000, and from attempt 6 the 16000
    // is cut to 15000. The shift stops at 16 so that a long outage cannot overflow it. Only m_stop
    // ends the wait early; new messages do not.
    const int64_t delay = std::min(BACKOFF_FIRST_MS << std::min(attempt, 16), BACKOFF_MAX_MS);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(delay), [this] { return m_stop; });
}

void Publisher::Run()
{
    bool first = true;
    // `down` means a connection attempt has to be started. It differs from m_connected, which
    // stays false until the broker accepts: in between, loop must run to complete the handshake.
    bool down = true;
    int attempt = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
            // The backoff starts over only once the broker has accepted, not when an attempt
            // merely begins.
            if (m_connected)
                attempt = 0;
        }
        if (down) {
            if (!first)
                WaitBeforeRetry(attempt++);
            const bool connecting = Connect(first);
            first = false;
            down = !connecting;
            continue;
        }
        HandOver();
        const int code = m_mosquitto->loop(m_client, LOOP_MS, 1);
        if (code != MOSQ_ERR_SUCCESS) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connected = false;
            NoteFailure("the connection was lost: " + Reason(*m_mosquitto, code));
            down = true;
        }
    }
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connected = m_connected;
    }
    // A clean goodbye: the broker keeps the last will for a logger that dies.
    if (connected)
        m_mosquitto->disconnect(m_client);
}

} // namespace qtxpublish
