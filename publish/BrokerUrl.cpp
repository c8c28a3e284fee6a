#include "BrokerUrl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "MosquittoLibrary.h"
#include "SmallFile.h"

namespace qtxpublish {

namespace {

const char *const WHERE_THE_PASSWORD_GOES =
    "a password in the URL is not accepted (the command line is visible to every user of the machine; a URL with "
    "a : before an @ is taken as holding one, and is not shown): put it in the environment variable "
    "QTX4720_MQTT_PASSWORD or in a file given with --mqtt-password-file";

// An MQTT topic is at most 65535 bytes; the longest one under the prefix ends in "/reading".
constexpr size_t TOPIC_LIMIT = 65535;
constexpr size_t LONGEST_SUFFIX = sizeof "/reading" - 1;
// A refused prefix is shown this far, in characters.
constexpr size_t SHOWN_PREFIX_CHARACTERS = 80;

BrokerUrlResult Fail(const std::string &why)
{
    BrokerUrlResult result;
    result.error = why;
    return result;
}

bool IsHostCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// HOST or [IPv6], then an optional :PORT.
bool ParseHostPort(const std::string &text, BrokerAddress &address, std::string &why)
{
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close == 1) {
            why = "the host \"" + text + "\" is not a valid [IPv6] address";
            return false;
        }
        address.host = text.substr(1, close - 1);
        for (char c : address.host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                why = "the host \"" + text + "\" is not a valid [IPv6] address";
                return false;
            }
        rest = text.substr(close + 1);
    } else {
        const size_t colon = text.find(':');
        address.host = text.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : text.substr(colon);
        if (address.host.empty()) {
            why = "the URL has no host";
            return false;
        }
        for (char c : address.host)
            if (!IsHostCharacter(c)) {
                why = "the host \"" + address.host + "\" has a character a host name cannot have";
                return false;
            }
    }
    if (rest.empty())
        return true;
    if (rest[0] != ':' || rest.size() == 1 || rest.size() > 6 ||
        rest.find_first_not_of("0123456789", 1) != std::string::npos) {
        why = "the port \"" + rest.substr(rest[0] == ':' ? 1 : 0) + "\" is not a number from 1 to 65535";
        return false;
    }
    const long port = std::strtol(rest.c_str() + 1, nullptr, 10);
    if (port < 1 || port > 65535) {
        why = "the port " + rest.substr(1) + " is out of range: 1 to 65535";
        return false;
    }
    address.port = static_cast<int>(port);
    return true;
}

// The length of the valid UTF-8 character at `at` that an MQTT topic may hold (no control
// character), or 0 when the byte there starts none. The library's own check decides, so that
// what is accepted here is what it later publishes (ParseBrokerUrl has loaded it).
size_t TopicCharacterAt(const std::string &text, size_t at)
{
    std::string unloaded;
    const MosquittoCalls *mosquitto = Mosquitto(unloaded);
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size == 0 || at + size > text.size())
        return 0;
    if (!mosquitto || mosquitto->validate_utf8(text.data() + at, static_cast<int>(size)) != MOSQ_ERR_SUCCESS)
        return 0;
    return size;
}

// The prefix as a message shows it: its first 80 characters, a byte that is no character as
// \xNN, and "..." when it goes on.
std::string ShownPrefix(const std::string &prefix)
{
    std::string shown = "\"";
    size_t at = 0;
    for (size_t characters = 0; at < prefix.size() && characters < SHOWN_PREFIX_CHARACTERS; ++characters) {
        const size_t size = TopicCharacterAt(prefix, at);
        if (size > 0) {
            shown.append(prefix, at, size);
            at += size;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(prefix[at]));
            shown += escaped;
            ++at;
        }
    }
    return shown + (at < prefix.size() ? "...\"" : "\"");
}

bool CheckPrefix(const std::string &prefix, std::string &why)
{
    if (prefix.empty()) {
        why = "the URL needs a topic prefix after the host, e.g. mqtt://broker/lab/rig3";
        return false;
    }
    if (prefix.find_first_of("+#") != std::string::npos) {
        why = "the topic prefix " + ShownPrefix(prefix) +
              " has a wildcard (+ or #), which a published topic cannot have";
        return false;
    }
    if (prefix[0] == '$') {
        why = "the topic prefix " + ShownPrefix(prefix) + " starts with $, which brokers keep for themselves";
        return false;
    }
    for (char c : prefix)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            why = "the topic prefix has a control character";
            return false;
        }
    if (prefix.size() > TOPIC_LIMIT - LONGEST_SUFFIX) {
        why = "the topic prefix " + ShownPrefix(prefix) + " is too long for MQTT: " + std::to_string(prefix.size()) +
              " bytes, at most " + std::to_string(TOPIC_LIMIT - LONGEST_SUFFIX);
        return false;
    }
    for (size_t at = 0; at < prefix.size();) {
        const size_t size = TopicCharacterAt(prefix, at);
        if (size == 0) {
            why = "the topic prefix " + ShownPrefix(prefix) +
                  " is not valid UTF-8, or has a character an MQTT topic cannot have";
            return false;
        }
        at += size;
    }
    return true;
}

// A small file the user names, as its text; false with "PATH: reason".
bool ReadNamedFile(const std::string &path, std::string &text, std::string &why)
{
    qtx::SmallFileResult file = qtx::ReadSmallFile(path);
    if (!file.ok) {
        why = path + ": " + file.reason;
        return false;
    }
    text = std::move(file.text);
    return true;
}

} // namespace

std::string BrokerAddress::Shown() const
{
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") + shownHost + ":" +
           std::to_string(port) + "/" + prefix;
}

BrokerUrlResult ParseBrokerUrl(const std::string &url)
{
    // Before anything else, and whatever the rest looks like: a password may hold a / or an @,
    // so every ':' between the start and the last '@' counts, and nothing of such a URL is shown.
    const size_t schemeEnd = url.find("://");
    const size_t lastAt = url.rfind('@');
    if (lastAt != std::string::npos) {
        const size_t userStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
        if (lastAt > userStart && url.find(':', userStart) < lastAt)
            return Fail(WHERE_THE_PASSWORD_GOES);
    }
    // The text is not repeated: whatever it is, it may hold what the user did not mean to show.
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return Fail("the --publish value is not a URL: use mqtt://[USER@]HOST[:PORT]/TOPIC-PREFIX or mqtts://...");
    const std::string scheme = url.substr(0, schemeEnd);
    BrokerUrlResult result;
    BrokerAddress &address = result.address;
    if (scheme == "mqtts") {
#ifdef QTX_MQTT_WITHOUT_TLS
        return Fail("mqtts:// is not available: this build's MQTT library has no TLS; use mqtt://");
#endif
        address.tls = true;
        address.port = MQTTS_PORT;
    } else if (scheme != "mqtt") {
        return Fail("unknown scheme \"" + scheme + "\": use mqtt:// or mqtts://");
    }
    const std::string rest = url.substr(schemeEnd + 3);
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        if (userInfo.empty())
            return Fail("the URL has an empty user name before @");
        address.user = userInfo;
        authority = authority.substr(at + 1);
    }
    std::string why;
    if (!ParseHostPort(authority, address, why))
        return Fail(why);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    // The prefix is checked by the MQTT library's own rules, so it is loaded here.
    if (!Mosquitto(why))
        return Fail(why);
    if (!CheckPrefix(prefix, why))
        return Fail(why);
    address.prefix = prefix;
    result.ok = true;
    return result;
}

PublishSettingsResult BuildPublishSettings(const std::string &url, const std::string &caFile,
                                           const std::string &passwordFile, const char *passwordVariable)
{
    PublishSettingsResult result;
    const BrokerUrlResult parsed = ParseBrokerUrl(url);
    if (!parsed.ok) {
        result.error = parsed.error;
        return result;
    }
    PublishSettings &settings = result.settings;
    settings.address = parsed.address;
    if (!caFile.empty()) {
        if (!settings.address.tls) {
            result.error = "--mqtt-ca needs an mqtts:// URL";
            return result;
        }
        std::string ignored;
        std::string why;
        if (!ReadNamedFile(caFile, ignored, why)) {
            result.error = "cannot read the CA file " + why;
            return result;
        }
        settings.caFile = caFile;
    }
    if (!passwordFile.empty()) {
        std::string why;
        std::string text;
        if (!ReadNamedFile(passwordFile, text, why)) {
            result.error = "cannot read the password file " + why;
            return result;
        }
        // The first line, without its line end; whatever follows it is not part of the password.
        settings.password = text.substr(0, text.find('\n'));
        if (!settings.password.empty() && settings.password.back() == '\r')
            settings.password.pop_back();
        std::fill(text.begin(), text.end(), '\0');
        settings.hasPassword = true;
    } else if (passwordVariable) {
        settings.password = passwordVariable;
        settings.hasPassword = true;
    }
    if (!passwordFile.empty() && settings.address.user.empty()) {
        result.error = "--mqtt-password-file needs a user in the URL: mqtt://USER@HOST/...";
        return result;
    }
    // A password without a user cannot be sent (MQTT 3.1.1); the variable may be set for other runs.
    if (settings.address.user.empty()) {
        settings.hasPassword = false;
        settings.password.clear();
    }
    result.ok = true;
    return result;
}

} // namespace qtxpublish
