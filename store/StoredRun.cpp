/*
 * Turns the store's flag and enum values into the words it keeps and back; modes and hits use one
 * table for both directions, so the two cannot disagree. A word that no table holds is no error:
 * it reads as normal mode or as no hit.
 */
#include "StoredRun.h"

#include <array>
#include <utility>

namespace qtx::store {

namespace {

const std::array<std::pair<bool, const char *>, 2> MODE_TEXTS = {{
    {false, "normal"},
    {true, "interrupt"},
}};

const std::array<std::pair<InterruptHit, const char *>, 3> HIT_TEXTS = {{
    {InterruptHit::X, "x"},
    {InterruptHit::Y, "y"},
    {InterruptHit::XY, "xy"},
}};

} // namespace

const char *FrontEndText(FrontEnd frontEnd)
{
    return frontEnd == FrontEnd::Window ? "window" : "cli";
}

const char *ModeText(bool interruptMode)
{
    for (const auto &[interrupt, word] : MODE_TEXTS)
        if (interrupt == interruptMode)
            return word;
    return "normal";
}

bool IsInterruptModeText(const std::string &text)
{
    for (const auto &[interrupt, word] : MODE_TEXTS)
        if (text == word)
            return interrupt;
    return false;
}

// None has no entry in the table and ends at nullptr, so check the result before making a string
// of it.
const char *HitText(InterruptHit hit)
{
    for (const auto &[kind, word] : HIT_TEXTS)
        if (kind == hit)
            return word;
    return nullptr;
}

InterruptHit HitFromText(const std::string &text)
{
    for (const auto &[kind, word] : HIT_TEXTS)
        if (text == word)
            return kind;
    return InterruptHit::None;
}

} // namespace qtx::store
