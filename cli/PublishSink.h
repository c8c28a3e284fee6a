// The MQTT publisher as a sink beside the results output (--publish): every result to
// <prefix>/reading, the summary to <prefix>/summary, the state to the retained <prefix>/status.
// It only queues; the publisher's own thread talks to the broker. See CliParts.h for the parts.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Output.h"

namespace qtxcli {

struct Options;

// Checks the --publish URL, --mqtt-ca and the password's source; false with the message.
bool CheckPublishOptions(const Options &o, std::string &message);

// The sink for --publish. `runId` gives the run's id when the run begins (the run store's uid,
// or a fresh one without the store).
std::unique_ptr<RunSink> MakePublishSink(const Options &o, const CommandContext &ctx,
                                         std::function<std::string()> runId, std::string &error);

} // namespace qtxcli
