#include "PublishPayload.h"

#include <cstdio>
#include <random>
#include <sys/random.h>

namespace qtxpublish {

std::string JsonQuote(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

std::string WithRunFields(std::string_view object, const std::string &run, int64_t seq)
{
    while (!object.empty() && (object.back() == '\n' || object.back() == '\r' || object.back() == ' '))
        object.remove_suffix(1);
    if (!object.empty() && object.back() == '}')
        object.remove_suffix(1);
    std::string text(object);
    text += (text.size() > 1 ? "," : "") + std::string("\"run\":") + JsonQuote(run);
    if (seq > 0)
        text += ",\"seq\":" + std::to_string(seq);
    return text + "}";
}

std::string StatusObject(const std::string &state, const Identity &identity)
{
    return "{\"state\":" + JsonQuote(state) + ",\"board\":" + JsonQuote(identity.board) +
           ",\"version\":" + JsonQuote(identity.version) + ",\"run\":" + JsonQuote(identity.run) +
           ",\"host\":" + JsonQuote(identity.host) + "}";
}

std::string NewRunId()
{
    unsigned char bytes[16] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char &b : bytes)
            b = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string id;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        id += hex;
    }
    return id;
}

} // namespace qtxpublish
