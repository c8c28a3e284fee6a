// MappedFile on Windows: a file mapping over the file opened by its UTF-8 name. Windows refuses
// to cut short a file while a view of it is mapped, so there is nothing to guard against.
#include "MappedFile.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <io.h>

#include "Os.h"

namespace qtx::os {

MappedFile::~MappedFile()
{
    if (m_data != nullptr)
        UnmapViewOfFile(m_data);
    if (m_mapping != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_mapping));
    if (m_file >= 0)
        ::_close(static_cast<int>(m_file));
}

bool MappedFile::Open(const std::string &path, std::string &problem)
{
    struct stat info {};
    if (Stat(path.c_str(), &info) != 0)
        return problem = std::strerror(errno), false;
    if (S_ISDIR(info.st_mode))
        return problem = "is a folder; expected a file", false;
    if (!S_ISREG(info.st_mode))
        return problem = "is not a regular file (a pipe or a device); expected a file", false;
    const int fd = qtx::os::Open(path.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return problem = std::strerror(errno), false;
    m_file = fd;
    if (info.st_size == 0)
        return true;
    const HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), nullptr, PAGE_READONLY,
                                              0, 0, nullptr);
    if (mapping == nullptr)
        return problem = "cannot be mapped (Windows error " + std::to_string(GetLastError()) + ")", false;
    m_mapping = reinterpret_cast<intptr_t>(mapping);
    void *data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr)
        return problem = "cannot be mapped (Windows error " + std::to_string(GetLastError()) + ")", false;
    m_data = data;
    m_size = static_cast<size_t>(info.st_size);
    return true;
}

bool MappedFile::CutShort() const { return false; }

void PrefetchMapped(const void *data, size_t size)
{
    WIN32_MEMORY_RANGE_ENTRY range{const_cast<void *>(data), size};
    PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
}

} // namespace qtx::os
