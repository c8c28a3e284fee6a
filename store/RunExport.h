// A stored run written out again: the results file as Save To File and the logger's -o write it
// (its date and time lines show the run's start), or the tidy CSV / JSON lines the logger writes.
#pragma once

#include <string>

#include "OutputFormat.h"
#include "RunQueries.h"

namespace qtx::store {

// What an export holds, for a front end to tell about a run still going.
struct ExportedRun {
    bool running = false; // its program is still writing it: the export is what it has so far
    int64_t readings = 0; // the readings the export holds
};

// The whole text into `out`, read in one snapshot; false with `error` set when the run or its
// readings cannot be read.
bool ExportRun(RunQueries &queries, int64_t runId, OutputFormat format, std::string &out, std::string &error,
               ExportedRun *exported = nullptr);

// "Run N is still running: the export holds the M readings so far."
std::string StillRunningText(int64_t runId, const ExportedRun &exported);

} // namespace qtx::store
