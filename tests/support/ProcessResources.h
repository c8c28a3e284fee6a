// What this process holds right now: open file descriptors and resident memory, read from /proc,
// for soak tests that repeat an action many times and compare before and after.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>

namespace soak {

// Entries of /proc/self/fd, without the one the listing itself opens.
inline int OpenFdCount()
{
    DIR *directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    return count - 1;
}

inline long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long sizePages = 0;
    long residentPages = 0;
    statm >> sizePages >> residentPages;
    return residentPages * sysconf(_SC_PAGESIZE);
}

constexpr long MEMORY_SLACK_BYTES = 2L * 1024 * 1024;

// AddressSanitizer keeps freed memory in quarantine, so resident memory grows without a leak;
// under it the leak checker judges memory instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RESIDENT_MEMORY_IS_MEANINGFUL = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool RESIDENT_MEMORY_IS_MEANINGFUL = false;
#else
constexpr bool RESIDENT_MEMORY_IS_MEANINGFUL = true;
#endif
#else
constexpr bool RESIDENT_MEMORY_IS_MEANINGFUL = true;
#endif

} // namespace soak
