// One line per call of a board library: both libraries write it, the simulated board replays it.
// The format is described in ../README.md.
#pragma once

#include <cstdio>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace atusbhid {

// A traced argument: report bytes, identifiers, values; 64 bits on every system, so that a
// trace reads the same everywhere.
using TraceValue = std::uint64_t;

// Both libraries trace into this file when it is set.
constexpr const char *TRACE_VARIABLE = "QTX4720_TRACE";

struct TraceCall {
    double ms = 0.0; // monotonic milliseconds
    std::string function;
    std::vector<TraceValue> args; // report bytes, or the identifiers, or the value
    bool hasResult = true;           // false for the void functions, written "-"
    long result = 0;
    int line = 0; // where it was read from; 0 when not read from a file
};

// The report bytes as arguments.
std::vector<TraceValue> ReportArgs(const unsigned char *bytes, size_t count);

// The line without its line end.
std::string FormatTraceLine(const TraceCall &call);

// One line; blank lines and lines starting with '#' are not calls (`isCall` false).
// On failure `problem` says what is wrong.
bool ParseTraceLine(const std::string &text, TraceCall &call, bool &isCall, std::string &problem);

// A whole trace. On failure `error` reads "line N: what is wrong" and `calls` is left unchanged.
bool ParseTrace(const std::string &text, std::vector<TraceCall> &calls, std::string &error);
// As ParseTrace; `error` reads "path:N: what is wrong" or "path: cannot be read".
bool LoadTraceFile(const std::string &path, std::vector<TraceCall> &calls, std::string &error);

// Milliseconds since this library was loaded, from a monotonic clock.
double MonotonicMs();

// Writes one line per call into a file, each flushed at once, so a crash loses nothing traced.
class TraceWriter {
public:
    TraceWriter() = default;
    ~TraceWriter();
    TraceWriter(const TraceWriter &) = delete;
    TraceWriter &operator=(const TraceWriter &) = delete;

    // Truncates `path`. False when it cannot be opened; the writer is then closed.
    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    void Write(const TraceCall &call);
    // The one way both board libraries record a call; nothing happens while the writer is closed.
    void Record(double ms, const char *function, std::vector<TraceValue> args, long result,
                bool hasResult = true);

private:
    std::FILE *m_file = nullptr;
};

// The file named by QTX4720_TRACE, else by the first of `aliases` that is set; empty: no trace.
std::string TracePathFromEnvironment(const std::vector<const char *> &aliases = {});
// The one line on standard error for a trace file that cannot be written; `who` names the library.
void ReportUnwritableTrace(const char *who, const std::string &path);

} // namespace atusbhid
