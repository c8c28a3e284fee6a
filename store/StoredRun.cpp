#include "StoredRun.h"

namespace qtx::store {

const char *FrontEndText(FrontEnd frontEnd)
{
    return frontEnd == FrontEnd::Window ? "window" : "cli";
}

} // namespace qtx::store
