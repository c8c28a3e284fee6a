// Reading a small file that a user names (a setup file, a password file): only a regular file,
// and only up to a bound, so that a pipe, a device or a huge file is refused at once instead of
// blocking the program or filling its memory.
#pragma once

#include <cstddef>
#include <string>

namespace qtx {

// The bound of a setup file and of the other small texts the programs read.
constexpr size_t SMALL_FILE_LIMIT = 1024 * 1024;

struct SmallFileResult {
    bool ok = false;
    std::string text;
    // The reason without the path: the system's text ("No such file or directory"), "not a
    // regular file" or "larger than 1 MiB".
    std::string reason;
};

// The whole of `path` when it is a regular file of at most `limit` bytes. Opening never waits
// (a FIFO without a writer is refused, not waited for); a link is followed as any reader would.
SmallFileResult ReadSmallFile(const std::string &path, size_t limit = SMALL_FILE_LIMIT);

} // namespace qtx
