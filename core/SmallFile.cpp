/*
 * Reads a whole file into memory in a fixed order: open, type check, size check, bounded read. The
 * checks use the open descriptor, so they hold for the very file that is then read, and each
 * failure comes back as ok false with a reason.
 */
#include "SmallFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Os.h"

namespace qtx {

namespace {

std::string SizeText(size_t bytes)
{
    // Takes a larger unit only when it divides exactly: 1048576 gives "1 MiB", 1536 gives "1536
    // bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

SmallFileResult Refused(std::string reason)
{
    SmallFileResult result;
    result.reason = std::move(reason);
    return result;
}

} // namespace

SmallFileResult ReadSmallFile(const std::string &path, size_t limit)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked right after.
    const int fd = os::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0)
        return Refused(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return Refused(std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Refused(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        ::close(fd);
        return Refused("larger than " + SizeText(limit));
    }
    SmallFileResult result;
    // One byte past the bound tells a file that grew after fstat from one that fits.
    char buffer[16384];
    // A file of exactly `limit` bytes stays in the loop for one more read, which returns 0. A
    // longer one leaves it at most one buffer past the limit.
    while (result.text.size() <= limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return Refused(std::strerror(error));
        }
        if (got == 0)
            break;
        result.text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (result.text.size() > limit)
        return Refused("larger than " + SizeText(limit));
    result.ok = true;
    return result;
}

} // namespace qtx
