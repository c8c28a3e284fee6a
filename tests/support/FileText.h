// A file's whole text, and a results file without the lines that say when it was written, for
// tests that compare what two runs wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Empty when the file cannot be read.
inline std::string ReadFileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The results file's "Date:;" and "Time:;" lines left out, every other line kept.
inline std::string WithoutDateAndTime(const std::string &text)
{
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Date:;", 0) != 0 && line.rfind("Time:;", 0) != 0)
            kept += line + "\n";
    return kept;
}
