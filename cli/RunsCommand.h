// qtx4720-cli runs list|show|export|delete: the runs kept in the run store. See CliParts.h.
#pragma once

#include <string>

#include "CliParts.h"

namespace qtxcli {

struct Options;

int RunsCommand(const Options &o, const CommandContext &ctx);

// `text` to standard output, flushed: 0 when it all went out, 141 when the reader went away
// (as `measure` ends then), else 5 with one line on standard error.
int WriteStandardOutput(const CommandContext &ctx, const std::string &text);

} // namespace qtxcli
