#include "StoredRun.h"

#include <array>
#include <utility>

namespace qtx::store {

namespace {
const std::array<std::pair<EndKind, const char *>, 5> END_TEXTS = {{
    {EndKind::Complete, "complete"},
    {EndKind::Stopped, "stopped"},
    {EndKind::Detection, "detection"},
    {EndKind::BoardLost, "board-lost"},
    {EndKind::NoAgreement, "no-agreement"},
}};
} // namespace

const char *EndKindText(EndKind end)
{
    for (const auto &[kind, text] : END_TEXTS)
        if (kind == end)
            return text;
    return "stopped";
}

std::optional<EndKind> ParseEndKind(const std::string &text)
{
    for (const auto &[kind, name] : END_TEXTS)
        if (text == name)
            return kind;
    return std::nullopt;
}

const char *FrontEndText(FrontEnd frontEnd)
{
    return frontEnd == FrontEnd::Window ? "window" : "cli";
}

} // namespace qtx::store
