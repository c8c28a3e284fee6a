/*
 * Chooses the text of each piece of a run by the output format. The writer keeps no state besides
 * the format, so the caller has to ask for head, rows and tail in that order and gather the
 * summary itself.
 */
#include "RunText.h"

namespace qtx {

std::string RunTextWriter::Head(const ResultsFileData &file) const
{
    switch (m_format) {
    case OutputFormat::Qtx:
        return BuildResultsFileHead(file);
    case OutputFormat::Csv:
        return TidyCsvHeader();
    case OutputFormat::Jsonl:
        break;
    }
    return {};
}

std::string RunTextWriter::Row(const Reading &reading, std::string_view resultLines) const
{
    if (!reading.IsResult())
        return {};
    switch (m_format) {
    case OutputFormat::Qtx:
        // Lines given by the engine are passed on unchanged; formatting again is only the
        // fallback.
        return resultLines.empty() ? ResultLine(reading) : std::string(resultLines);
    case OutputFormat::Csv:
        return TidyCsvRow(reading);
    case OutputFormat::Jsonl:
        return TidyJsonLine(reading);
    }
    return {};
}

std::string RunTextWriter::Tail(const RunSummary &summary) const
{
    switch (m_format) {
    case OutputFormat::Qtx:
        return RESULTS_FILE_TAIL;
    case OutputFormat::Csv:
        break;
    case OutputFormat::Jsonl:
        return TidyJsonSummary(summary);
    }
    return {};
}

} // namespace qtx
