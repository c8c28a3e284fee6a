/*
 * Turns the bytes of a stored run into a reading series, choosing the parser by how the text
 * begins. ParseRunFile maps the file and passes its text on to ParseRunText, which drops a
 * byte-order mark, runs the matching parser, refuses a run without readings and names the series.
 * The parsers work on views into the mapping, so it has to stay open until they return. Failures
 * travel back as a message in the result, with ok left false.
 */
#include "RunFileParse.h"

#include <cstring>

#include "LineParse.h"
#include "MappedFile.h"
#include "Os.h"
#include "ResultsFile.h"
#include "TextFormat.h"
#include "TidyFormats.h"

namespace qtx {

namespace {

const char *const ANY_FORMAT = "a results file (\"QTX4720 v1.0\"), a tidy CSV file (\"time,elapsed_s,...\") or "
                               "JSON lines (\"{\\\"time\\\":...\")";

// The length is compared first, since the subtraction would wrap for a text shorter than the
// ending.
bool EndsWith(const std::string &text, const char *end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

} // namespace

// A path without a separator comes back whole; one ending in a separator gives an empty name.
std::string BaseName(const std::string &path)
{
    const size_t slash = os::LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Expects any byte-order mark to be gone already, as it would hide each of these beginnings.
RunFormat DetectRunFormat(std::string_view text)
{
    if (text.rfind(RESULTS_FILE_MAGIC, 0) == 0)
        return RunFormat::ResultsFile;
    const size_t header = std::strlen(TIDY_CSV_COLUMNS);
    // The header has to be the whole first line: with a further column after it the text is not
    // taken as tidy CSV. The size test comes before text[header] is read.
    if (text.compare(0, header, TIDY_CSV_COLUMNS) == 0 &&
        (text.size() == header || text[header] == '\n' || text.compare(header, 2, "\r\n") == 0))
        return RunFormat::TidyCsv;
    if (!text.empty() && text[0] == '{')
        return RunFormat::JsonLines;
    return RunFormat::Unknown;
}

namespace {

const std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The end of the text without one blank last line, which editors and other tools' writers add.
size_t WithoutBlankLastLine(std::string_view text)
{
    // The + 1 keeps the line end of the last real line: "a\n\n" has 3 characters and gives 2,
    // leaving "a\n". Further blank lines stay for the parser to judge.
    for (std::string_view blank : {"\n\n", "\n\r\n"})
        if (text.size() >= blank.size() && text.compare(text.size() - blank.size(), blank.size(), blank) == 0)
            return text.size() - blank.size() + 1;
    return text.size();
}

// The tidy formats have no column for the kind of a reading. An interrupt watch (measure 0)
// ends at its detection, and the logger writes nothing else of it: its last reading is the
// detection. Which channel left its window is not written.
void MarkWatchDetection(ReadResult &result)
{
    ReadingSeries &readings = result.series->readings;
    // An empty series has no last reading, and Size() - 1 would be no valid index.
    if (!readings.Empty() && readings.Measure(readings.Size() - 1) == 0)
        readings.MarkLastAsDetection(InterruptHit::None);
}

void ReadTidy(const std::string &name, std::string_view text, size_t begin, size_t firstLine, parse::LineParser parser,
              bool part, ReadProgress &progress, ReadResult &result)
{
    parse::ParseLines(name, text.substr(0, WithoutBlankLastLine(text)), begin, firstLine, parser, part, true,
                      progress, result);
    if (result.ok)
        MarkWatchDetection(result);
}

} // namespace

ReadResult ParseRunText(const std::string &name, std::string_view text, ReadProgress &progress)
{
    ReadResult result;
    // The total includes the byte-order mark and the CSV header, so both are added to done by hand
    // when skipped. done is not reset here; the caller passes one starting at 0.
    progress.total = text.size();
    const bool part = EndsWith(name, ".part");
    // A byte-order mark is no part of the first line.
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        text.remove_prefix(UTF8_BOM.size());
        progress.done += UTF8_BOM.size();
    }
    if (text.empty()) {
        result.message = name + ": is empty; expected " + ANY_FORMAT;
        return result;
    }
    switch (DetectRunFormat(text)) {
    case RunFormat::ResultsFile:
        parse::ReadResultsFile(name, text, part, progress, result);
        break;
    case RunFormat::TidyCsv: {
        const size_t first = text.find('\n');
        // A header without a line end puts `begin` at the end of the text, leaving no rows.
        const size_t begin = first == std::string_view::npos ? text.size() : first + 1;
        progress.done += begin;
        ReadTidy(name, text, begin, 2, parse::TidyCsvLine, part, progress, result);
        break;
    }
    case RunFormat::JsonLines:
        ReadTidy(name, text, 0, 1, parse::JsonLine, part, progress, result);
        break;
    case RunFormat::Unknown: {
        const size_t end = text.find_first_of("\r\n");
        // Quotes at most 60 characters of the first line; npos, the largest size_t, is cut to 60
        // too.
        result.message = parse::LineMessage(name, 1, ANY_FORMAT, text.substr(0, std::min<size_t>(end, 60)));
        return result;
    }
    }
    // Guarantees that a result with ok set has at least one reading.
    if (result.ok && result.series->readings.Empty()) {
        result.ok = false;
        result.series.reset();
        result.message = name + ": holds no readings; expected at least one reading after its head";
    }
    if (result.ok)
        result.series->name = ShowableUtf8(BaseName(name));
    // What was left unread (a dropped unfinished line, a blank last line) is read all the same.
    if (!result.cancelled)
        progress.done = progress.total.load();
    return result;
}

ReadResult ParseRunFile(const std::string &path, ReadProgress &progress)
{
    os::MappedFile file;
    std::string problem;
    // Text is only looked at after a successful Open. A failed Open has to fill `problem`, as that
    // alone stops the read below.
    if (file.Open(path, problem) && file.Text().empty())
        problem = "is empty; expected " + std::string(ANY_FORMAT);
    if (!problem.empty()) {
        ReadResult result;
        result.message = path + ": " + problem;
        return result;
    }
    ReadResult result = ParseRunText(path, file.Text(), progress);
    // Asked only after parsing, because the file can shrink at any moment until then. It replaces
    // a parse error too, which may come from the lost bytes.
    if (file.CutShort() && !result.cancelled) {
        result = ReadResult();
        result.message = path + ": was cut short by another program while it was read; expected it to stay as it "
                                "was until read";
    }
    return result;
}

} // namespace qtx
