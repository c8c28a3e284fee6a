// JSON text as every JSON the program writes needs it (the logger's JSON lines, `runs list
// --format jsonl`, the published payloads).
#pragma once

#include <string>
#include <string_view>

namespace qtx {

// `text` as one JSON string, quotes included: '"' and '\' escaped, line ends and tabs as \n, \r,
// \t, other control characters as \u00XX, UTF-8 kept as it is. A byte that is no part of valid
// UTF-8 (a store or host name is only bytes) becomes U+FFFD, so the line stays valid JSON.
std::string JsonString(std::string_view text);

} // namespace qtx
