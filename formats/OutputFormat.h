// The formats a run is written out in, by the names the logger's --format, `runs export --format`
// and the Run History's Export know them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qtx {

enum class OutputFormat {
    Qtx,   // the results file, as Save To File writes it
    Csv,   // tidy CSV
    Jsonl, // JSON lines, the run's summary last
};

// "qtx", "csv", "jsonl"
const char *OutputFormatName(OutputFormat format);
// The names above in that order, for an option's check.
std::vector<std::string> OutputFormatNames();
// False (and `format` unchanged) for any other text.
bool ParseOutputFormat(std::string_view text, OutputFormat &format);

} // namespace qtx
