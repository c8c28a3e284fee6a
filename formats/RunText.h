// A run written out as text in one of the output formats, a piece at a time as the run goes:
// the head, a row per result, the tail. The logger's output and a stored run's export both write
// through this, so a run exported from the store is the file the logger wrote.
#pragma once

#include <string>
#include <string_view>

#include "OutputFormat.h"
#include "Reading.h"
#include "ResultsFile.h"
#include "TidyFormats.h"

namespace qtx {

class RunTextWriter {
public:
    explicit RunTextWriter(OutputFormat format) : m_format(format) {}

    OutputFormat Format() const { return m_format; }
    // The results file's head (`file` as the window would save it, no result lines), the tidy
    // CSV header, or nothing (JSON lines).
    std::string Head(const ResultsFileData &file) const;
    // Nothing for a reading that is no result. `resultLines` are the results file's lines of the
    // reading as the engine gave them; empty, they are made from the reading.
    std::string Row(const Reading &reading, std::string_view resultLines = {}) const;
    // The results file's empty last line, nothing (tidy CSV), or the summary line (JSON lines)
    // of the results written.
    std::string Tail(const RunSummary &summary) const;

private:
    OutputFormat m_format;
};

} // namespace qtx
