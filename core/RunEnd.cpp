/*
 * Translates run endings to stored words and back through one table, so both directions agree.
 */
#include "RunEnd.h"

#include <array>
#include <utility>

namespace qtx {

namespace {
const std::array<std::pair<RunEnd, const char *>, 5> END_TEXTS = {{
    {RunEnd::Complete, "complete"},
    {RunEnd::Stopped, "stopped"},
    {RunEnd::Detection, "detection"},
    {RunEnd::BoardLost, "board-lost"},
    {RunEnd::NoAgreement, "no-agreement"},
}};
} // namespace

const char *RunEndText(RunEnd end)
{
    for (const auto &[kind, text] : END_TEXTS)
        if (kind == end)
            return text;
    // Only a value without a table row gets here; its text then parses back as Stopped.
    return "stopped";
}

std::optional<RunEnd> ParseRunEnd(const std::string &text)
{
    for (const auto &[kind, name] : END_TEXTS)
        if (text == name)
            return kind;
    return std::nullopt;
}

} // namespace qtx
