/*
 * Builds JSON payloads as text: run fields are spliced into a finished object without parsing it,
 * and the status object is assembled from escaped strings.
 */
#include "PublishPayload.h"

#include "Json.h"

namespace qtxpublish {

std::string WithRunFields(std::string_view object, const std::string &run, int64_t seq)
{
    while (!object.empty() && (object.back() == '\n' || object.back() == '\r' || object.back() == ' '))
        object.remove_suffix(1);
    if (!object.empty() && object.back() == '}')
        object.remove_suffix(1);
    std::string text(object);
    // "{}" has been cut to "{", one character, so no comma is added; {"a":1} becomes
    // {"a":1,"run":"r"}.
    text += (text.size() > 1 ? "," : "") + std::string("\"run\":") + qtx::JsonString(run);
    if (seq > 0)
        text += ",\"seq\":" + std::to_string(seq);
    return text + "}";
}

std::string StatusObject(const std::string &state, const Identity &identity)
{
    return "{\"state\":" + qtx::JsonString(state) + ",\"board\":" + qtx::JsonString(identity.board) +
           ",\"version\":" + qtx::JsonString(identity.version) + ",\"run\":" + qtx::JsonString(identity.run) +
           ",\"host\":" + qtx::JsonString(identity.host) + "}";
}

} // namespace qtxpublish
