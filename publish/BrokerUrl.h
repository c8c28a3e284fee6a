// Where the logger publishes: the --publish URL and its companions (CA file, password), checked
// before anything is sent to the board. No network here.
#pragma once

#include <string>

namespace qtxpublish {

// The password never comes from the command line, where every user of the machine can read it.
constexpr const char *PASSWORD_VARIABLE = "QTX4720_MQTT_PASSWORD";
constexpr int MQTT_PORT = 1883;
constexpr int MQTTS_PORT = 8883;

struct BrokerAddress {
    bool tls = false;
    std::string user;
    std::string host;
    int port = MQTT_PORT;
    // Topic prefix without a trailing '/': messages go to <prefix>/reading and so on.
    std::string prefix;

    // The URL as it can be shown: no password, ever.
    std::string Shown() const;
};

struct BrokerUrlResult {
    bool ok = false;
    std::string error;
    BrokerAddress address;
};

// mqtt://[USER@]HOST[:PORT]/TOPIC-PREFIX or mqtts://...; HOST may be [IPv6].
BrokerUrlResult ParseBrokerUrl(const std::string &url);

struct PublishSettings {
    BrokerAddress address;
    bool hasPassword = false;
    std::string password;
    // Empty: the system's certificate authorities (mqtts only).
    std::string caFile;
};

struct PublishSettingsResult {
    bool ok = false;
    std::string error;
    PublishSettings settings;
};

// The URL with its CA file and password sources. `passwordVariable` is the value of
// QTX4720_MQTT_PASSWORD, or null when it is not set; a --mqtt-password-file wins over it.
PublishSettingsResult BuildPublishSettings(const std::string &url, const std::string &caFile,
                                           const std::string &passwordFile, const char *passwordVariable);

} // namespace qtxpublish
