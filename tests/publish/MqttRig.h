// A real mosquitto broker on 127.0.0.1 at a free port, configured in a scratch directory (with
// persistence there, so a restart keeps a subscriber's session), a subscriber that records what
// arrives, and test certificates made with openssl. Nothing here reaches another address.
// The publishing benchmark uses it too.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ScratchDir.h"

namespace mqtttest {

inline int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

inline bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

// Polls `done` every 10 ms for at most `seconds`: a real broker takes real time.
inline bool WaitUntil(const std::function<bool()> &done, double seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline int Shell(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class Broker {
public:
    // `extra` is added to the listener's configuration (TLS files, password file).
    explicit Broker(const ScratchDir &dir, std::string extra = "allow_anonymous true\n")
        : m_dir(dir), m_port(FreePort()), m_extra(std::move(extra))
    {
    }
    ~Broker() { Stop(); }

    int Port() const { return m_port; }

    bool Start()
    {
        const std::string config = m_dir.File("broker.conf");
        std::ofstream(config) << "listener " << m_port << " 127.0.0.1\n"
                              << m_extra << "persistence true\n"
                              << "persistence_location " << m_dir.File("") << "\n"
                              << "autosave_interval 1\n"
                              << "log_dest file " << m_dir.File("broker.log") << "\n"
                              << (geteuid() == 0 ? "user root\n" : "");
        m_pid = fork();
        if (m_pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (WaitUntil([this] { return Accepts(m_port); }, 10))
            return true;
        std::fprintf(stderr, "mosquitto did not start on 127.0.0.1:%d (scripts/setup installs it); see %s\n", m_port,
                     m_dir.File("broker.log").c_str());
        return false;
    }

    // SIGTERM: the broker saves its sessions and stops, as a service restart does.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    std::string Url(const std::string &prefix, bool tls = false, const std::string &user = {}) const
    {
        return std::string(tls ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") + "127.0.0.1:" +
               std::to_string(m_port) + "/" + prefix;
    }

private:
    const ScratchDir &m_dir;
    int m_port;
    std::string m_extra;
    pid_t m_pid = -1;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// Subscribes to <prefix>/# at QoS 1 with a fixed client id and a session the broker keeps
// (clean session off), so nothing sent while it reconnects is lost to it.
class Subscriber {
public:
    Subscriber(int port, const std::string &prefix, const std::string &id = "qtx-test-subscriber",
               const std::string &caFile = {})
        : m_filter(prefix + "/#")
    {
        mosquitto_lib_init();
        m_client = mosquitto_new(id.c_str(), false, this);
        mosquitto_connect_callback_set(m_client, [](mosquitto *client, void *self, int code) {
            if (code == 0)
                mosquitto_subscribe(client, nullptr, static_cast<Subscriber *>(self)->m_filter.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_client, [](mosquitto *, void *self, int, int, const int *) {
            auto *me = static_cast<Subscriber *>(self);
            std::lock_guard<std::mutex> lock(me->m_mutex);
            me->m_subscribed = true;
        });
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *me = static_cast<Subscriber *>(self);
            std::lock_guard<std::mutex> lock(me->m_mutex);
            me->m_received.push_back(
                Received{m->topic, std::string(static_cast<const char *>(m->payload), m->payloadlen), m->retain});
        });
        if (!caFile.empty())
            mosquitto_tls_set(m_client, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect(m_client, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_client);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    bool Subscribed()
    {
        return WaitUntil([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_subscribed;
        });
    }

    std::vector<Received> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    // Waits until a message on `topic` satisfies `match`.
    bool WaitFor(const std::string &topic, const std::function<bool(const std::string &)> &match, double seconds = 10)
    {
        return WaitUntil(
            [&] {
                for (const Received &r : Messages())
                    if (r.topic == topic && match(r.payload))
                        return true;
                return false;
            },
            seconds);
    }

private:
    std::string m_filter;
    mosquitto *m_client = nullptr;
    std::mutex m_mutex;
    bool m_subscribed = false;
    std::vector<Received> m_received;
};

// A CA and a server certificate for 127.0.0.1 and localhost signed by it, one for another name
// signed by it, and a second CA that signed nothing here; made by openssl in `dir`.
inline bool MakeCertificates(const ScratchDir &dir)
{
    const std::string d = dir.File("");
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(d + "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    std::ofstream(d + "wrong-name.ext") << "subjectAltName=DNS:elsewhere.invalid\n";
    auto server = [&](const std::string &name) {
        return Shell("openssl req" + key + " -keyout " + d + name + ".key -out " + d + name + ".csr -subj /CN=" +
                     name) == 0 &&
               Shell("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.crt -CAkey " + d +
                     "ca.key -CAcreateserial -out " + d + name + ".crt -days 2 -extfile " + d + name + ".ext") == 0;
    };
    return Shell("openssl req -x509" + key + " -keyout " + d + "ca.key -out " + d +
                 "ca.crt -days 2 -subj /CN=qtx-test-ca") == 0 &&
           Shell("openssl req -x509" + key + " -keyout " + d + "other-ca.key -out " + d +
                 "other-ca.crt -days 2 -subj /CN=qtx-test-other-ca") == 0 &&
           server("server") && server("wrong-name");
}

inline std::string TlsListener(const ScratchDir &dir, const std::string &server = "server")
{
    return "cafile " + dir.File("ca.crt") + "\ncertfile " + dir.File(server + ".crt") + "\nkeyfile " +
           dir.File(server + ".key") + "\nallow_anonymous true\n";
}

} // namespace mqtttest
