/*
 * Converts between output formats and their option names in both directions. Listing and parsing
 * walk the same table and take names from one switch, so a format missing from the table is
 * neither listed nor accepted.
 */
#include "OutputFormat.h"

namespace qtx {

namespace {

constexpr OutputFormat ALL[] = {OutputFormat::Qtx, OutputFormat::Csv, OutputFormat::Jsonl};

} // namespace

const char *OutputFormatName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Qtx:
        return "qtx";
    case OutputFormat::Csv:
        return "csv";
    case OutputFormat::Jsonl:
        return "jsonl";
    }
    return "";
}

std::vector<std::string> OutputFormatNames()
{
    std::vector<std::string> names;
    for (OutputFormat format : ALL)
        names.emplace_back(OutputFormatName(format));
    return names;
}

bool ParseOutputFormat(std::string_view text, OutputFormat &format)
{
    for (OutputFormat candidate : ALL) {
        // The match is exact: "CSV" is refused.
        if (text == OutputFormatName(candidate)) {
            format = candidate;
            return true;
        }
    }
    return false;
}

} // namespace qtx
