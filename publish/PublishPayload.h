// The JSON the logger publishes beside its own lines: the run and sequence fields, the retained
// status object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qtxpublish {

// What the retained status and the last will say about this logger.
struct Identity {
    std::string run;
    std::string board;
    std::string version;
    std::string host;
};

// `object` is one JSON object (a trailing line end is dropped); returns it with "run" and, when
// seq > 0, "seq" added as its last members.
std::string WithRunFields(std::string_view object, const std::string &run, int64_t seq);

// {"state":..., "board":..., "version":..., "run":..., "host":...}
std::string StatusObject(const std::string &state, const Identity &identity);

} // namespace qtxpublish
