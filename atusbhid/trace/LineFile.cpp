/*
 * Feeds text or a file line by line to a caller's handler and turns a refusal into an error that
 * names the place. Both public readers run the same private loop and differ only in how they open
 * the source and word the error.
 */
#include "LineFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace atusbhid {

namespace {

// On failure `lineNumber` and `problem` say where and what.
bool ReadLines(std::istream &in, const LineHandler &handle, int &lineNumber, std::string &problem)
{
    lineNumber = 0;
    // An empty source calls no handler and succeeds. A last line without a line end is still
    // handled.
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (!handle(line, lineNumber, problem))
            return false;
    }
    return true;
}

} // namespace

bool ReadTextLines(const std::string &text, const LineHandler &handle, std::string &error)
{
    std::istringstream in(text);
    int lineNumber = 0;
    std::string problem;
    if (ReadLines(in, handle, lineNumber, problem))
        return true;
    error = "line " + std::to_string(lineNumber) + ": " + problem;
    return false;
}

bool ReadFileLines(const std::string &path, const LineHandler &handle, std::string &error)
{
    std::ifstream in(std::filesystem::u8path(path));
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    int lineNumber = 0;
    std::string problem;
    if (ReadLines(in, handle, lineNumber, problem))
        return true;
    error = path + ":" + std::to_string(lineNumber) + ": " + problem;
    return false;
}

} // namespace atusbhid
