/*
 * Passes the program's system calls on to POSIX and Linux: files and locks, text in the "C"
 * locale, shared libraries, the environment, process identity, timer precision and stop signals.
 * The thin file wrappers hand back the system's result with errno as the system left it, so
 * callers must read errno before their next call. Some functions work in pairs: LockForWriting
 * takes the lock that LockedByAnother probes, and PreciseTimersEnd takes back the value
 * PreciseTimersBegin returned. The locale functions share one locale object, made at its first
 * use.
 */
#include "Os.h"
#include "OsInternal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace qtx::os {

int Open(const char *path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }
int MakeTemp(char *pattern) { return ::mkostemp(pattern, O_CLOEXEC); }
int Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Fsync(int fd) { return ::fsync(fd); }
int Rename(const char *from, const char *to) { return ::rename(from, to); }
int Unlink(const char *path) { return ::unlink(path); }
int Stat(const char *path, struct stat *info) { return ::stat(path, info); }
int Lstat(const char *path, struct stat *info) { return ::lstat(path, info); }
ssize_t ReadLink(const char *path, char *buffer, size_t size) { return ::readlink(path, buffer, size); }
ssize_t ReadAt(int fd, void *buffer, size_t size, int64_t offset) { return ::pread(fd, buffer, size, offset); }

mode_t CreationMask()
{
    // Read once: umask can only be read by setting it, which is not safe while threads create files.
    static const mode_t mask = [] {
        // Between these two calls the process has no mask, and a file another thread creates with
        // 0666 really gets 0666; make the first call before such threads run.
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

void LockForWriting(int fd)
{
    // Advisory, and only read to word a second writer's refusal: a file system without locks
    // costs nothing here.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
}

bool LockedByAnother(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The path may change after lstat: O_NOFOLLOW refuses a link put in its place, and O_NONBLOCK
    // keeps the open from waiting on a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // flock locks belong to the open file, not to the process, so a lock this process took through
    // another open counts too. errno is read before close can change it.
    const bool locked = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        ::close(fd);
    return locked;
}

std::FILE *OpenStream(const std::string &path, const char *mode) { return std::fopen(path.c_str(), mode); }

size_t LastSeparator(const std::string &path) { return path.rfind('/'); }

size_t MaxNameLength() { return NAME_MAX; }

std::string RealPath(const std::string &path)
{
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

bool Writable(const std::string &path) { return ::access(path.c_str(), W_OK) == 0; }

void *AllocateHugePages(size_t bytes, size_t alignment)
{
    // The alignment must be a power of two, and at least a page for the advice to be taken, since
    // madvise refuses an unaligned address.
    void *memory = std::aligned_alloc(alignment, bytes);
    // Only advice: without huge pages the memory works as any other.
    if (memory)
        ::madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

void FreeHugePages(void *memory) { std::free(memory); }

namespace {

// The "C" locale, created once and kept for the life of the process.
locale_t CLocale()
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return cLocale;
}

} // namespace

std::string FormatInCLocale(const char *format, va_list args)
{
    // printf takes its decimal point from the thread's locale; switch only this thread, briefly.
    const locale_t previous = uselocale(CLocale());
    std::string text = FormatText(format, args);
    uselocale(previous);
    return text;
}

// No end pointer is passed, so text without a number gives 0 and whatever follows a number is
// ignored: "12x" in base 10 gives 12.
long ParseLongInCLocale(const char *text, int base) { return ::strtol_l(text, nullptr, base, CLocale()); }
double ParseDoubleInCLocale(const char *text) { return ::strtod_l(text, nullptr, CLocale()); }

size_t FormatTimeInCLocale(char *buffer, size_t size, const char *format, const std::tm &time)
{
    return ::strftime_l(buffer, size, format, &time, CLocale());
}

bool LocalTime(std::time_t time, std::tm &out) { return ::localtime_r(&time, &out) != nullptr; }
bool UtcTime(std::time_t time, std::tm &out) { return ::gmtime_r(&time, &out) != nullptr; }

void *LoadNamedLibrary(const std::string &name)
{
    // A bare file name makes dlopen search LD_LIBRARY_PATH, the RUNPATH and the system.
    return LoadLibraryFile(LibraryFileName(name));
}

std::string LibraryFileName(const std::string &name) { return "lib" + name + ".so"; }

// RTLD_NOW makes a missing function fail here rather than at its first call; RTLD_LOCAL keeps the
// library's symbols from those loaded later.
void *LoadLibraryFile(const std::string &file) { return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *LibrarySymbol(void *library, const char *name) { return ::dlsym(library, name); }
std::string LibraryLoadError(const std::string &file)
{
    // dlerror forgets an error once it has told it, so ask right after the failed load; null means
    // that none is pending.
    const char *reason = ::dlerror();
    return reason ? reason : file + ": cannot be loaded";
}
void HardenLibrarySearch() {}

std::string DataHome()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char *home = std::getenv("HOME");
    return (std::filesystem::path(home ? home : "") / ".local" / "share").string();
}

bool SetEnvironment(const std::string &name, const std::string &value)
{
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnvironment(const std::string &name) { return ::unsetenv(name.c_str()) == 0; }

int64_t ThisProcessId() { return ::getpid(); }

std::string HostName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return std::string();
    return host;
}

int64_t ProcessStartTime(int64_t pid)
{
    // Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command in parentheses may itself hold spaces and parentheses, so the last ')' ends it:
    // in "7 (my prog) S 1" it is at 10, and the fields start at 12 with "S". A process that is
    // gone leaves the text empty and gives -1.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the command come state (field 3) ... starttime (field 22).
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return -1;
    return std::stoll(field);
}

std::vector<std::string> CommandLineArguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseBinaryStandardOutput() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void UsePreciseTimers() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

long PreciseTimersBegin()
{
    // Read before it is overwritten, for PreciseTimersEnd. The slack belongs to the calling
    // thread, so both must run on the same one.
    const long slack = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return slack;
}

void PreciseTimersEnd(long previous)
{
    // prctl gives -1 on failure, which must not be written back as a huge slack.
    if (previous > 0)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous), 0UL, 0UL, 0UL);
}

void OnStopRequest(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait returns early, and the loop looks at the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a closed pipe then fails with EPIPE instead of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace qtx::os
