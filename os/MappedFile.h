// A file mapped read-only, for the readers of large files: the pages are read as the reader
// reaches them, so an over-long line is refused after its limit, not after reading it whole.
// On POSIX systems a file another program cuts short while it is mapped reads as zeros past the
// cut (CutShort() then says so) instead of ending the program with SIGBUS; Windows does not let a
// mapped file be cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qtx::os {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    // False with the reason in `problem` (a folder, a pipe or device, or the system's words). An
    // empty file opens, with empty Text(). Never waits for a FIFO's writer.
    bool Open(const std::string &path, std::string &problem);
    std::string_view Text() const { return {static_cast<const char *>(m_data), m_size}; }
    // Another program cut the file short while it was read.
    bool CutShort() const;

private:
    void *m_data = nullptr;
    size_t m_size = 0;
    // POSIX: the descriptor and the guard's slot; Windows: the file and mapping handles.
    intptr_t m_file = -1;
    intptr_t m_mapping = -1;
};

// Asks the system to read [data, data + size) of a mapping in now, in one go, where it can
// (Linux's MADV_POPULATE_READ, Windows' PrefetchVirtualMemory); only advice.
void PrefetchMapped(const void *data, size_t size);

} // namespace qtx::os
