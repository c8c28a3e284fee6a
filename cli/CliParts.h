// The logger's parts: the options, the commands, the run loop and the sinks a run feeds, each in
// its own file. Internal to cli/; tests and the program include Cli.h only.
//
//   main.cpp      the program: real streams, signals and timers around RunCli
//   Cli.h/.cpp    RunCli: parses the options and dispatches to a command; the real CliEnv
//   Options.h/.cpp the CLI11 set-up (one Add...Options function per option group) into an
//                 Options struct, and the checks that turn it into the pages the window would
//                 hold (CheckPages); nothing is loaded or sent before these pass
//   Output.h/.cpp the sinks a run feeds: RunSink, the results output (the format chosen once:
//                 qtx, csv or jsonl, to standard output or to -o FILE via FILE.part) and the
//                 place where the side sinks are made (MakeSideSinks)
//   Session.h/.cpp the run loop (the engine advanced on the window's ticks, stops between
//                 exchanges), the progress line, and the feeding of the sinks
//   Commands.h/.cpp info, setup, measure and watch
//   StoreSink.h/.cpp the run store, a side sink (on unless --no-store)
//   PublishSink.h/.cpp the MQTT publisher, a side sink (--publish)
//   Limits.h/.cpp pass/fail limits on the run's summary (--limit) and their JUnit file (--junit)
//   RunsCommand.h/.cpp runs list|show|export|delete over the run store
#pragma once

#include <iosfwd>

#include "Cli.h"

namespace qtxcli {

inline const char *const PROGRAM = "qtx4720-cli";

// What every command works with.
struct CommandContext {
    std::ostream &out;
    std::ostream &err;
    const CliEnv &env;
};

} // namespace qtxcli
