#include "BrokerUrl.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qtxpublish {

namespace {

const char *const WHERE_THE_PASSWORD_GOES =
    "a password in the URL is not accepted (the command line is visible to every user of the machine): "
    "put it in the environment variable QTX4720_MQTT_PASSWORD or in a file given with --mqtt-password-file";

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

bool CheckPrefix(const std::string &prefix, std::string &why)
{
    if (prefix.empty()) {
        why = "the URL needs a topic prefix after the host, e.g. mqtt://broker/lab/rig3";
        return false;
    }
    if (prefix.find_first_of("+#") != std::string::npos) {
        why = "the topic prefix \"" + prefix + "\" has a wildcard (+ or #), which a published topic cannot have";
        return false;
    }
    if (prefix[0] == '$') {
        why = "the topic prefix \"" + prefix + "\" starts with $, which brokers keep for themselves";
        return false;
    }
    for (char c : prefix)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            why = "the topic prefix has a control character";
            return false;
        }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string &text, std::string &why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    const int readError = errno;
    close(fd);
    if (got < 0) {
        why = path + ": " + std::strerror(readError);
        return false;
    }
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
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return Fail("\"" + url + "\" is not a URL: use mqtt://[USER@]HOST[:PORT]/TOPIC-PREFIX or mqtts://...");
    const std::string scheme = url.substr(0, schemeEnd);
    BrokerUrlResult result;
    BrokerAddress &address = result.address;
    if (scheme == "mqtts") {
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
        if (userInfo.find(':') != std::string::npos)
            return Fail(WHERE_THE_PASSWORD_GOES);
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
        if (!ReadWholeFile(caFile, ignored, why)) {
            result.error = "cannot read the CA file " + why;
            return result;
        }
        settings.caFile = caFile;
    }
    if (!passwordFile.empty()) {
        std::string why;
        if (!ReadWholeFile(passwordFile, settings.password, why)) {
            result.error = "cannot read the password file " + why;
            return result;
        }
        // The file's line end is not part of the password.
        while (!settings.password.empty() && (settings.password.back() == '\n' || settings.password.back() == '\r'))
            settings.password.pop_back();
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
