/*
 * Gives qtx::os on Windows, over the wide Win32 API and the C runtime. Text arrives as UTF-8,
 * passes through Widen before a call and through Narrow on its way back. The file calls keep to
 * POSIX results, -1 with errno set, with Failed turning a Win32 error into errno. The locale
 * functions hold a CLocaleScope while they format or parse. Libraries given by bare name go
 * through the search in LoadNamedLibrary, and a stop handler given to OnStopRequest is called from
 * OnConsoleEvent on another thread.
 */
#include "Os.h"
#include "OsInternal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <malloc.h>
#include <clocale>
#include <io.h>
#include <random>
#include <share.h>
#include <vector>
#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

namespace qtx::os {

namespace {

// Stat passes the caller's struct stat to _wstat64 through a cast, so both must have one layout; a
// build where their sizes differ stops here.
static_assert(sizeof(struct stat) == sizeof(struct _stat64), "build with _FILE_OFFSET_BITS=64");

// UTF-8 to UTF-16 for the wide API; false for text that is no UTF-8 (errno EINVAL).
bool Widen(const std::string &text, std::wstring &wide)
{
    wide.clear();
    if (text.empty())
        return true;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (length <= 0) {
        errno = EINVAL;
        return false;
    }
    wide.resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return true;
}

std::string Narrow(const wchar_t *wide)
{
    // Length -1 makes the count include the terminator: "ab" gives 3, so three bytes are converted
    // and the last is dropped again. A count of 1 is empty text, 0 a failure.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.pop_back();
    return text;
}

int ErrnoOf(DWORD error)
{
    // MakeTemp goes on to another name only at EEXIST, so the error of CREATE_NEW on an existing
    // file must keep that value. Errors not listed become EIO.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

int Failed(DWORD error)
{
    errno = ErrnoOf(error);
    return -1;
}

std::string Environment(const wchar_t *name)
{
    const wchar_t *value = _wgetenv(name);
    return value ? Narrow(value) : std::string();
}

bool IsAbsolute(const std::string &path)
{
    // "C:\data" and "\\server\share" pass; "C:data" and "\data" still depend on a current folder
    // or drive and do not.
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'));
}

void (*g_stopHandler)(int) = nullptr;

// TRUE ends the handling here; FALSE passes the event to the next routine, in the end to the
// default one, which ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    void (*handler)(int) = g_stopHandler;
    if (!handler)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        handler(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        handler(SIGTERM);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int Open(const char *path, int flags, mode_t mode)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return -1;
    // _O_RDONLY is 0 and cannot be tested as a bit, so the mode is compared as a whole and reading
    // is what remains.
    const int accessMode = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    const DWORD access = accessMode == _O_RDWR     ? GENERIC_READ | GENERIC_WRITE
                         : accessMode == _O_WRONLY ? GENERIC_WRITE
                                                   : GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // Pairs of flags come before _O_CREAT alone, which would otherwise win: it would open an
    // existing file that _O_EXCL must refuse, or keep the contents that _O_TRUNC must drop.
    if ((flags & _O_CREAT) && (flags & _O_EXCL))
        disposition = CREATE_NEW;
    else if ((flags & _O_CREAT) && (flags & _O_TRUNC))
        disposition = CREATE_ALWAYS;
    else if (flags & _O_CREAT)
        disposition = OPEN_ALWAYS;
    else if (flags & _O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    // Only the write bits count: 0444 & 0222 is 0 and makes a new file read-only, 0600 & 0222 is
    // 0200 and leaves it writable.
    const DWORD attributes = (flags & _O_CREAT) && (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    // Shared as POSIX files are: others may read, write, rename and remove it while it is open
    // (SQLite removes its write-ahead log that the store keeps open to sync). Not inherited.
    const HANDLE handle = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Fetched before GetFileAttributesW can replace it. CreateFileW refuses a folder with
        // "access denied" when it is opened without FILE_FLAG_BACKUP_SEMANTICS, so the attributes
        // are needed to tell EISDIR from a file the user may not open.
        const DWORD error = GetLastError();
        const DWORD existing = GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && existing != INVALID_FILE_ATTRIBUTES &&
            (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return -1;
        }
        return Failed(error);
    }
    // From here the descriptor owns the handle, and closing the descriptor closes both; only if
    // this call fails must the handle be closed separately. _O_BINARY keeps the runtime from
    // translating line ends.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), (flags & (_O_APPEND | _O_RDONLY)) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

int MakeTemp(char *pattern)
{
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // sizeof LETTERS counts the terminator, so 1 is taken off and the index stays within 0 to
        // 35.
        for (size_t i = length - 6; i < length; ++i)
            pattern[i] = LETTERS[random() % (sizeof LETTERS - 1)];
        const int fd = Open(pattern, _O_RDWR | _O_CREAT | _O_EXCL, 0600);
        // Only a name already taken is worth another try; other errors go straight to the caller.
        // After 100 taken names errno is still EEXIST.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Windows keeps no permission bits beyond read-only, which a new file never gets here.
int Fchmod(int, mode_t) { return 0; }

int Fsync(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (FlushFileBuffers(handle))
        return 0;
    DWORD error = GetLastError();
    // A file opened for reading (the store's write-ahead log) is synced through a second handle
    // that may write.
    if (error == ERROR_ACCESS_DENIED) {
        // Reopened from the handle, not by name, so it is the same file even after a rename. If
        // this fails, the first error is reported.
        const HANDLE writer = ReOpenFile(handle, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        if (writer != INVALID_HANDLE_VALUE) {
            const bool flushed = FlushFileBuffers(writer);
            error = GetLastError();
            CloseHandle(writer);
            if (flushed)
                return 0;
        }
    }
    return Failed(error);
}

int Rename(const char *from, const char *to)
{
    std::wstring wideFrom, wideTo;
    if (!Widen(from, wideFrom) || !Widen(to, wideTo))
        return -1;
    // Replacing the target is what POSIX rename does, and write-through returns only once the move
    // is on disk. Copying is not allowed here, so a move to another volume fails, with EXDEV for
    // ERROR_NOT_SAME_DEVICE.
    if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Failed(GetLastError());
    return 0;
}

int Unlink(const char *path)
{
    std::wstring wide;
    return Widen(path, wide) ? ::_wunlink(wide.c_str()) : -1;
}

int Stat(const char *path, struct stat *info)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return -1;
    // The C runtime finds no folder named with a trailing separator ("C:\\runs\\"), and no device
    // (NUL, CON) or pipe at all: those are told apart by their type, as fstat does.
    bool folderOnly = false;
    // "C:\runs\" becomes "C:\runs", but "C:\" keeps its separator, since "C:" alone would mean the
    // current folder of that drive.
    while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') && wide[wide.size() - 2] != L':') {
        wide.pop_back();
        folderOnly = true;
    }
    if (::_wstat64(wide.c_str(), reinterpret_cast<struct _stat64 *>(info)) == 0) {
        if (!folderOnly || S_ISDIR(info->st_mode))
            return 0;
        errno = ENOTDIR; // "file.txt\\", as POSIX has it
        return -1;
    }
    // Kept for the caller: unless the path turns out to be a device or pipe, the first failure is
    // the one to report.
    const int error = errno;
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const DWORD type = handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        errno = error;
        return -1;
    }
    *info = {};
    info->st_mode = type == FILE_TYPE_CHAR ? _S_IFCHR : _S_IFIFO;
    return 0;
}

int Lstat(const char *path, struct stat *info) { return Stat(path, info); }

ssize_t ReadLink(const char *, char *, size_t)
{
    // POSIX readlink gives EINVAL for a path that is no link, so callers see every path here as an
    // ordinary one.
    errno = EINVAL;
    return -1;
}

ssize_t ReadAt(int fd, void *buffer, size_t size, int64_t offset)
{
    // Unlike pread, this moves the descriptor's own position, so threads must not read through one
    // descriptor at the same time.
    if (::_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    return ::_read(fd, buffer, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
}

mode_t CreationMask() { return 0; }

// Windows tells a file being written without a lock: see LockedByAnother.
void LockForWriting(int) {}

bool LockedByAnother(const std::string &path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return false;
    // Sharing the file only with readers fails while anyone holds it open for writing.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

std::FILE *OpenStream(const std::string &path, const char *mode)
{
    std::wstring widePath, wideMode;
    if (!Widen(path, widePath) || !Widen(mode, wideMode))
        return nullptr;
    return ::_wfopen(widePath.c_str(), wideMode.c_str());
}

size_t LastSeparator(const std::string &path) { return path.find_last_of("/\\"); }

size_t MaxNameLength() { return 255; }

std::string RealPath(const std::string &path)
{
    std::wstring wide;
    if (!Widen(path, wide))
        return std::string();
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::string();
    wchar_t full[MAX_PATH * 4];
    // If the buffer is too small, the result is the size needed, which is at least MAX_PATH * 4;
    // the check below therefore catches that as well as the 0 of a failure.
    const DWORD length = GetFinalPathNameByHandleW(handle, full, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    if (length == 0 || length >= MAX_PATH * 4)
        return std::string();
    // Without the "\\?\" that marks a long path, for messages and SQLite.
    const wchar_t *start = full;
    // In "\\?\UNC\server\share" the 'C' at index 6 is overwritten with a backslash, and the text
    // from there on reads "\\server\share".
    if (std::wcsncmp(full, L"\\\\?\\UNC\\", 8) == 0) {
        full[6] = L'\\';
        start = full + 6;
    } else if (std::wcsncmp(full, L"\\\\?\\", 4) == 0) {
        start = full + 4;
    }
    return Narrow(start);
}

bool Writable(const std::string &path)
{
    std::wstring wide;
    return Widen(path, wide) && ::_waccess(wide.c_str(), 2) == 0;
}

// Large pages on Windows need a privilege users do not have: plain aligned memory.
void *AllocateHugePages(size_t bytes, size_t alignment) { return ::_aligned_malloc(bytes, alignment); }
void FreeHugePages(void *memory) { ::_aligned_free(memory); }

namespace {

// Switches the calling thread to the "C" locale while it lives, when the process has another one
// (Windows has no per-call locale for the printf and strtod the build uses).
class CLocaleScope {
public:
    CLocaleScope(bool always = false)
    {
        if (!always && std::strcmp(std::localeconv()->decimal_point, ".") == 0)
            return;
        // Must come before setlocale, which would otherwise change the locale of the whole
        // process. The old mode is kept for the destructor.
        m_mode = ::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
        const char *current = std::setlocale(LC_ALL, nullptr);
        // Copied, since the next setlocale may overwrite the string that this one returned.
        m_previous = current ? current : "C";
        std::setlocale(LC_ALL, "C");
        m_switched = true;
    }
    ~CLocaleScope()
    {
        if (!m_switched)
            return;
        std::setlocale(LC_ALL, m_previous.c_str());
        ::_configthreadlocale(m_mode);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    bool m_switched = false;
    int m_mode = 0;
    std::string m_previous;
};

} // namespace

std::string FormatInCLocale(const char *format, va_list args)
{
    const CLocaleScope scope;
    return FormatText(format, args);
}

long ParseLongInCLocale(const char *text, int base)
{
    const CLocaleScope scope;
    return std::strtol(text, nullptr, base);
}

double ParseDoubleInCLocale(const char *text)
{
    const CLocaleScope scope;
    return std::strtod(text, nullptr);
}

size_t FormatTimeInCLocale(char *buffer, size_t size, const char *format, const std::tm &time)
{
    // Names of days and months follow LC_TIME, not the decimal point: always switched.
    const CLocaleScope scope(true);
    return std::strftime(buffer, size, format, &time);
}

bool LocalTime(std::time_t time, std::tm &out) { return ::localtime_s(&out, &time) == 0; }
bool UtcTime(std::time_t time, std::tm &out)
{
    // Computed here rather than by gmtime_s, which refuses times before 1970.
    const int64_t seconds = static_cast<int64_t>(time);
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds toward zero, so time -1 gives day 0 and rest -1; going one day back makes
    // them -1 and 86399.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    // Days since 1970-01-01 to a proleptic Gregorian date, in eras of 400 years.
    const int64_t shifted = days + 719468;
    // Rounds down for negative days too: a shifted of -1 becomes -146097 and gives era -1, so
    // dayOfEra is 146096 and stays within 0 to 146096.
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    // Years here start on 1 March, so a leap day comes last, and monthIndex 0 is March. For time
    // -1, dayOfEra is 135079, yearOfEra 369, dayOfYear 305 and monthIndex 9, which gives 31
    // December 1969.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out = std::tm{};
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_mday = static_cast<int>(day);
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest / 60 % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    // Day 0 was a Thursday: 11 % 7 is 4. Adding 11 also keeps the sum positive for days before
    // 1970.
    out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // dayOfYear counts from 1 March: 59 days come before that date, or 60 in a leap year, while 1
    // January has dayOfYear 306 and becomes 0.
    out.tm_yday = static_cast<int>(month > 2 ? dayOfYear + 59 + (leap ? 1 : 0) : dayOfYear - 306);
    return true;
}

void *LoadNamedLibrary(const std::string &name)
{
    HardenLibrarySearch();
    std::wstring file;
    if (!Widen(LibraryFileName(name), file))
        return nullptr;
    // Beside the program first, then the system folders. The loader's own wider search is not
    // used: depending on the system's settings it also looks in the current directory, where
    // anyone can put a library of this name.
    if (HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR))
        return reinterpret_cast<void *>(module);
    if (HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        return reinterpret_cast<void *>(module);
    // Then the folders on PATH, each by its full name; a relative entry would name the current
    // directory again and is passed over.
    const wchar_t *path = _wgetenv(L"PATH");
    std::wstring folders = path ? path : L"";
    size_t start = 0;
    // With <=, an entry after a final ';' is seen too; an empty one is not absolute and is
    // skipped, and start then passes the end.
    while (start <= folders.size()) {
        size_t end = folders.find(L';', start);
        if (end == std::wstring::npos)
            end = folders.size();
        std::wstring folder = folders.substr(start, end - start);
        start = end + 1;
        const bool absolute = (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                              (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\');
        if (!absolute)
            continue;
        if (folder.back() != L'\\' && folder.back() != L'/')
            folder += L'\\';
        const std::wstring candidate = folder + file;
        // A folder without the file is skipped; if the file is there but cannot be loaded, the
        // search goes on with the next folder.
        if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (HMODULE module = LoadLibraryExW(candidate.c_str(), nullptr,
                                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
            return reinterpret_cast<void *>(module);
    }
    return nullptr;
}

std::string LibraryFileName(const std::string &name) { return name + ".dll"; }

void *LoadLibraryFile(const std::string &file)
{
    // LoadNamedLibrary adds ".dll" itself, so the ending is taken off first, in any case of
    // letters: "foo.DLL" is passed on as "foo" and looked for as "foo.dll".
    if (file.find_first_of("/\\") == std::string::npos)
        return LoadNamedLibrary(file.size() > 4 && _stricmp(file.c_str() + file.size() - 4, ".dll") == 0
                                    ? file.substr(0, file.size() - 4)
                                    : file);
    HardenLibrarySearch();
    std::wstring wide;
    if (!Widen(file, wide))
        return nullptr;
    // The folder of the library chosen is where its own dependencies are looked for, which
    // needs a full path.
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4)
        return nullptr;
    return reinterpret_cast<void *>(
        LoadLibraryExW(full, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void *LibrarySymbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string LibraryLoadError(const std::string &file)
{
    return file + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
}

void HardenLibrarySearch() { SetDllDirectoryW(L""); }

std::string DataHome()
{
    const std::string data = Environment(L"XDG_DATA_HOME");
    if (IsAbsolute(data))
        return data;
    const std::string local = Environment(L"LOCALAPPDATA");
    if (!local.empty())
        return local;
    return Environment(L"USERPROFILE") + "\\AppData\\Local";
}

bool SetEnvironment(const std::string &name, const std::string &value)
{
    std::wstring wideName, wideValue;
    return Widen(name, wideName) && Widen(value, wideValue) && ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
}

bool UnsetEnvironment(const std::string &name)
{
    std::wstring wide;
    return Widen(name, wide) && ::_wputenv_s(wide.c_str(), L"") == 0;
}

int64_t ThisProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

std::string HostName()
{
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return std::string();
    return Narrow(name);
}

int64_t ProcessStartTime(int64_t pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return -1;
    DWORD code = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    // An ended process can still be opened while somebody holds a handle to it, so its exit code
    // is looked at too; STILL_ACTIVE means that it runs.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                         GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!running)
        return -1;
    // Counted in units of 100 nanoseconds since 1601, so it cannot be compared with a value from
    // Linux, which counts clock ticks since boot.
    return static_cast<int64_t>((uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

std::vector<std::string> CommandLineArguments(int, char **)
{
    std::vector<std::string> arguments;
    int count = 0;
    // The wide command line keeps characters that the narrow argv may lose in the system's code
    // page. The array and its strings are one block, freed by one LocalFree.
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

void UseBinaryStandardOutput()
{
    // What is already buffered was written as text and must leave before the mode changes.
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool StandardErrorIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void UsePreciseTimers() { timeBeginPeriod(1); }

// 1 tells PreciseTimersEnd that there is a request to take back: a successful timeBeginPeriod
// needs one timeEndPeriod with the same period.
long PreciseTimersBegin() { return timeBeginPeriod(1) == TIMERR_NOERROR ? 1 : 0; }

void PreciseTimersEnd(long previous)
{
    if (previous > 0)
        timeEndPeriod(1);
}

void OnStopRequest(void (*handler)(int))
{
    // Ctrl+C and Ctrl+Break come to a console program on a thread of their own; the handler only
    // sets a flag, as it does for a signal.
    g_stopHandler = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    std::signal(SIGTERM, handler);
}

} // namespace qtx::os
