// MappedFile on POSIX systems: mmap, with a SIGBUS guard for files cut short while mapped.
#include "MappedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qtx::os {

namespace {

// A mapped file cut short by another program while it is read would end the whole program with
// SIGBUS at the first page past its new end. The pages from there to the mapping's end become
// zeros instead (the parser then finds a line it does not expect), and the reader is told.
struct GuardSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

class CutShortGuard {
public:
    static constexpr size_t SLOTS = 16;

    // A slot for the mapping, or SLOTS when all are taken (the read then goes unguarded).
    static size_t Watch(const void *data, size_t size)
    {
        std::call_once(s_installed, Install);
        for (size_t i = 0; i < SLOTS; ++i) {
            uintptr_t free = 0;
            if (s_slots[i].begin.compare_exchange_strong(free, reinterpret_cast<uintptr_t>(data))) {
                s_slots[i].cut = false;
                s_slots[i].end = reinterpret_cast<uintptr_t>(data) + size;
                return i;
            }
        }
        return SLOTS;
    }
    static bool CutShort(size_t slot) { return slot < SLOTS && s_slots[slot].cut; }
    static void Forget(size_t slot)
    {
        if (slot >= SLOTS)
            return;
        s_slots[slot].end = 0;
        s_slots[slot].begin = 0;
    }

private:
    using Slot = GuardSlot;

    static void Install()
    {
        s_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &s_previous);
    }

    static void OnBusError(int signal, siginfo_t *info, void *context)
    {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Slot &slot : s_slots) {
            const uintptr_t end = slot.end;
            if (address < slot.begin || address >= end || end == 0)
                continue;
            const uintptr_t page = address & ~(s_page - 1);
            if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                     0) != MAP_FAILED) {
                slot.cut = true;
                return; // the read is done again, from zeros
            }
        }
        // Not ours: as it would have gone without this handler.
        if ((s_previous.sa_flags & SA_SIGINFO) != 0 && s_previous.sa_sigaction != nullptr) {
            s_previous.sa_sigaction(signal, info, context);
        } else if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
            s_previous.sa_handler(signal);
        } else {
            std::signal(SIGBUS, SIG_DFL);
            raise(SIGBUS);
        }
    }

    static inline Slot s_slots[SLOTS];
    static inline std::once_flag s_installed;
    static inline struct sigaction s_previous {};
    static inline uintptr_t s_page = 4096;
};

} // namespace

MappedFile::~MappedFile()
{
    CutShortGuard::Forget(static_cast<size_t>(m_mapping));
    if (m_data != nullptr)
        munmap(m_data, m_size);
    if (m_file >= 0)
        close(static_cast<int>(m_file));
}

bool MappedFile::Open(const std::string &path, std::string &problem)
{
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return problem = std::strerror(errno), false;
    m_file = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return problem = std::strerror(errno), false;
    if (S_ISDIR(info.st_mode))
        return problem = "is a folder; expected a file", false;
    if (!S_ISREG(info.st_mode))
        return problem = "is not a regular file (a pipe or a device); expected a file", false;
    if (info.st_size == 0)
        return true;
    void *data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED)
        return problem = std::strerror(errno), false;
    m_data = data;
    m_size = static_cast<size_t>(info.st_size);
    m_mapping = static_cast<intptr_t>(CutShortGuard::Watch(m_data, m_size));
    madvise(m_data, m_size, MADV_SEQUENTIAL);
    return true;
}

bool MappedFile::CutShort() const { return CutShortGuard::CutShort(static_cast<size_t>(m_mapping)); }

void PrefetchMapped(const void *data, size_t size)
{
#ifdef MADV_POPULATE_READ
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    madvise(reinterpret_cast<void *>(from), reinterpret_cast<uintptr_t>(data) + size - from, MADV_POPULATE_READ);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace qtx::os
