// Who writes a run: a fresh uid for each run, this process as the runs table names its writer,
// and whether the writer a run row names is still running (a run without an end whose writer is
// gone was interrupted).
#pragma once

#include <cstdint>
#include <string>

#include "StoredRun.h"

namespace qtx::store {

// 32 hex digits from the system's random source.
std::string NewRunUid();
// This process as the runs table's writer_host, writer_pid and writer_started name it.
struct ProcessIdentity {
    std::string host;
    int64_t pid = 0;
    int64_t started = 0;
};
ProcessIdentity ThisProcess();
// Whether the process a run row names is still running (on another host: assumed so).
bool WriterAlive(const StoredRun &run);
// A run without an end: "running" while its writer is alive, else "interrupted".
const char *UnendedState(const StoredRun &run);
// How a run ended in the store's words ("complete", ...), or its UnendedState.
std::string EndWord(const StoredRun &run);

} // namespace qtx::store
