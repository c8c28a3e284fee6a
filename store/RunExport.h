// A stored run written out again: the results file as Save To File and the logger's -o write it
// (its date and time lines show the run's start), or the tidy CSV / JSON lines the logger writes.
#pragma once

#include <string>

#include "RunReader.h"

namespace qtx::store {

enum class ExportFormat { Qtx, Csv, Jsonl };

// "qtx", "csv", "jsonl"; false for anything else.
bool ParseExportFormat(const std::string &text, ExportFormat &format);

// The whole text into `out`; false with `error` set when the run or its readings cannot be read.
bool ExportRun(RunReader &reader, int64_t runId, ExportFormat format, std::string &out, std::string &error);

// The run's results file lines as the engine collected them ("\r\n" each), from its readings.
std::string ResultLine(const Reading &reading);

} // namespace qtx::store
