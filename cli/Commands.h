// The four commands. Each checks everything before the board library is even loaded, so that
// nothing is sent for bad input, and returns the exit code. See CliParts.h for the other parts.
#pragma once

#include "CliParts.h"

namespace qtxcli {

struct Options;

int InfoCommand(const Options &o, const CommandContext &ctx);
int SetupCommand(const Options &o, const CommandContext &ctx);
// measure and watch: the setup, then a normal series or an interrupt watch.
int RunCommand(const Options &o, const CommandContext &ctx);

} // namespace qtxcli
