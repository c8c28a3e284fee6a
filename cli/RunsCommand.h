// qtx4720-cli runs list|show|export|delete: the runs kept in the run store. See CliParts.h.
#pragma once

#include "CliParts.h"

namespace qtxcli {

struct Options;

int RunsCommand(const Options &o, const CommandContext &ctx);

} // namespace qtxcli
