// The skeleton both line-based readers of the board libraries share (trace recordings and
// scenario files): lines numbered from 1, the first failing line stops the reading, and the
// error names the place as "line N: problem" or, for a file, "FILE:N: problem".
#pragma once

#include <functional>
#include <string>

namespace atusbhid {

// Handles one line (without its line end). False with `problem` set stops the reading.
using LineHandler = std::function<bool(const std::string &line, int number, std::string &problem)>;

// On failure `error` reads "line N: problem".
bool ReadTextLines(const std::string &text, const LineHandler &handle, std::string &error);
// On failure `error` reads "path:N: problem", or "path: cannot be read" when it cannot be opened.
bool ReadFileLines(const std::string &path, const LineHandler &handle, std::string &error);

} // namespace atusbhid
