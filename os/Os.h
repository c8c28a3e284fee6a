// What the operating system does differently, in one place: file calls on UTF-8 paths, loading
// the board library, the identity of a process, the environment, the console's stop request and
// where the program keeps its data. OsPosix.cpp and OsWindows.cpp implement it; nothing above
// this layer includes a system header of its own for these.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#ifdef _WIN32
// POSIX names Windows has no use for: a handle is never inherited by a started program (the
// Windows Open adds that itself), there are no links or FIFOs to refuse and no terminals to
// adopt, so these ask for nothing there.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif
#endif

namespace qtx::os {

// File calls on UTF-8 paths, as their POSIX namesakes: -1 (or false) with errno set on failure.
// Files are opened in binary mode everywhere and are never inherited by a started program.
int Open(const char *path, int flags, mode_t mode);
// Replaces the trailing "XXXXXX" of `pattern` and creates that file exclusively, read-write.
int MakeTemp(char *pattern);
int Fchmod(int fd, mode_t mode);
// Puts what was written on disk (fsync; FlushFileBuffers).
int Fsync(int fd);
// Renames `from` over `to` in one step, replacing it when it is there.
int Rename(const char *from, const char *to);
int Unlink(const char *path);
int Stat(const char *path, struct stat *info);
int Lstat(const char *path, struct stat *info);
ssize_t ReadLink(const char *path, char *buffer, size_t size);
// Reads up to `size` bytes at `offset` without moving the file position where it can.
ssize_t ReadAt(int fd, void *buffer, size_t size, int64_t offset);
// The permission bits a new file does not get (the umask; 0 on Windows).
mode_t CreationMask();
// An advisory lock held while a file is written, and whether another writer holds one.
void LockForWriting(int fd);
bool LockedByAnother(const std::string &path);
// The position of the last separator in `path` ('/', and '\\' on Windows), or npos.
size_t LastSeparator(const std::string &path);
// fopen on a UTF-8 path; `mode` as fopen takes it ("rb", "wb"...).
std::FILE *OpenStream(const std::string &path, const char *mode);
// The longest name one directory entry may have.
size_t MaxNameLength();
// The absolute name of an existing file after its links; empty when it cannot be had.
std::string RealPath(const std::string &path);
// Whether this process may write `path`.
bool Writable(const std::string &path);
// The directory separator names are built with.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// Memory aligned for huge pages, on huge pages where the system offers them (only advice);
// null when there is none. Freed with FreeHugePages.
void *AllocateHugePages(size_t bytes, size_t alignment);
void FreeHugePages(void *memory);

// Numbers and times written and read in the "C" locale, whatever locale the process has, and
// without changing it for other threads: vsnprintf, strtol, strtod and strftime.
std::string FormatInCLocale(const char *format, va_list args);
long ParseLongInCLocale(const char *text, int base);
double ParseDoubleInCLocale(const char *text);
size_t FormatTimeInCLocale(char *buffer, size_t size, const char *format, const std::tm &time);

// Local and UTC calendar time of `time`; false when it cannot be expressed.
bool LocalTime(std::time_t time, std::tm &out);
bool UtcTime(std::time_t time, std::tm &out);

// The board library by its name (e.g. "AtUsbHid"): "libAtUsbHid.so" through the platform's
// search, or "AtUsbHid.dll" beside the program first, then in the system folders, then in the
// folders on PATH, never from the current directory. Null when it cannot be loaded. Never unloaded.
void *LoadNamedLibrary(const std::string &name);
// The file LoadNamedLibrary looks for: "libAtUsbHid.so", "AtUsbHid.dll".
std::string LibraryFileName(const std::string &name);
// A library by file name or path, as the platform's loader takes it.
void *LoadLibraryFile(const std::string &file);
void *LibrarySymbol(void *library, const char *name);
// Why the last load of `file` failed, in the loader's words where it has them.
std::string LibraryLoadError(const std::string &file);
// Makes the current directory no place a library is ever loaded from, for the libraries the
// process loads later on its own (Windows; nothing to do elsewhere). Called first thing in main.
void HardenLibrarySearch();

// The user's data directory for the program's files, without the program's own folder:
// XDG_DATA_HOME (an absolute path) or ~/.local/share; on Windows XDG_DATA_HOME too when it is
// set (the tests give every process its own), else %LOCALAPPDATA%.
std::string DataHome();
bool SetEnvironment(const std::string &name, const std::string &value);
bool UnsetEnvironment(const std::string &name);

// This process, a host name and whether a process still runs: a process is named by its id and
// its start time, which tells it from a later process that got the same id. -1 when unknown.
int64_t ThisProcessId();
std::string HostName();
int64_t ProcessStartTime(int64_t pid);

// The program's arguments after its name, in UTF-8 (on Windows read from the wide command line,
// as argv holds them in the code page, which loses characters it lacks).
std::vector<std::string> CommandLineArguments(int argc, char **argv);

// Standard output passes bytes as they are (Windows would turn "\n" into "\r\n", doubling the
// results file's own CR LF).
void UseBinaryStandardOutput();

// Standard error is a terminal (for a progress line that redraws itself).
bool StandardErrorIsTerminal();
// Asks for sleeps that wake on time rather than within the system's default slack.
void UsePreciseTimers();
// The same for the calling thread until PreciseTimersEnd is given what PreciseTimersBegin returned.
long PreciseTimersBegin();
void PreciseTimersEnd(long previous);
// Calls `handler` with SIGINT for Ctrl+C (and Ctrl+Break on Windows) and SIGTERM for a request
// to end; a write to a closed pipe fails with EPIPE instead of ending the process. The handler
// runs as a signal handler does: it may only set a flag.
void OnStopRequest(void (*handler)(int));

} // namespace qtx::os
