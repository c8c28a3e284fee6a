// Parsers of the runs this program writes, for the plot: the results file of Save To File (and
// the logger's qtx format), the tidy CSV of the logger and of the plot's export, the logger's
// JSON lines, and the FILE.part of a logger run that was interrupted. The format is told by the
// content, not the name. Anything else gives one message naming the file, the line and what was
// expected, and no readings. Reading never blocks on a pipe or a device, never takes a whole
// over-long line into memory, survives a file cut short by another program meanwhile (that is
// one more message), and may run on any thread with progress and cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ReadingSeries.h"

namespace qtx {

// Shared between a reading thread and the window: bytes read of the total, and a cancel request.
struct ReadProgress {
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> cancel{false};
};

struct ReadResult {
    bool ok = false;
    bool cancelled = false;
    // "FILE, line N: expected WHAT" (or "FILE: ..." for what has no line), when not ok.
    std::string message;
    std::shared_ptr<RunSeries> series;
    // The file holds no times (a results file): measure numbers are its x axis.
    bool timed = true;
};

enum class RunFormat { ResultsFile, TidyCsv, JsonLines, Unknown };

// Lines longer than this are refused before they are read whole.
constexpr size_t MAX_LINE = 4096;

// The file at `path` (its name becomes the series' name).
ReadResult ParseRunFile(const std::string &path, ReadProgress &progress);
// The same from text in memory; `name` stands for the file in messages, and a name ending in
// ".part" allows an unfinished last line (it is dropped).
ReadResult ParseRunText(const std::string &name, std::string_view text, ReadProgress &progress);

RunFormat DetectRunFormat(std::string_view text);

// The last part of a path: "/tmp/a.csv" -> "a.csv".
std::string BaseName(const std::string &path);

} // namespace qtx
