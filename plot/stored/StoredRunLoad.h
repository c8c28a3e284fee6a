// A run of the run store as a plot series ("run <ID>"), read on the caller's thread with the
// same progress and cancel as the file parsers.
#pragma once

#include <cstdint>
#include <string>

#include "RunFileParse.h"

namespace qtx {

ReadResult LoadStoredRun(const std::string &storePath, int64_t runId, ReadProgress &progress);

} // namespace qtx
