#include "PublishPayload.h"

#include <cstdio>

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

} // namespace qtxpublish
