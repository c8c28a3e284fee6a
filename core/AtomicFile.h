// Files written whole or not at all. A save goes into a temporary file beside the target, every
// write checked, synced, closed, then renamed over the target: on any failure the target is left
// as it was and the temporary file is removed. The headless logger, which writes as results
// arrive, writes into FILE.part and renames it at the end; a crash leaves FILE.part.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace qtx {

// The system calls the writers make, POSIX by default; tests replace single calls to make them
// fail. Each returns what the POSIX call returns and leaves errno set on failure.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int MakeTemp(char *pattern);
    virtual int Open(const char *path, int flags, mode_t mode);
    virtual int Fchmod(int fd, mode_t mode);
    virtual ssize_t Write(int fd, const void *data, size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char *from, const char *to);
    virtual int Unlink(const char *path);
    virtual int Stat(const char *path, struct stat *info);
    virtual int Lstat(const char *path, struct stat *info);
    virtual ssize_t ReadLink(const char *path, char *buffer, size_t size);
};

// The POSIX calls, shared by every writer that is given none.
FileCalls &PosixFileCalls();

struct FileResult {
    bool ok = true;
    std::string path;   // the file the reason is about
    std::string reason; // the system's text for errno, e.g. "No space left on device"
    int error = 0;      // errno

    // "Cannot write <path>: <reason>", for a message box or standard error.
    std::string Message() const;
};

// Writes the pieces in order, without joining them, to `path`, replacing it only when all of
// them are on disk. An existing target keeps its permission bits; a new one gets 0666 less the
// umask, as a plain create would. A path that names a symbolic link is written to the file the
// link ends at, and the link stays as it is.
FileResult WriteFileAtomically(const std::string &path, const std::vector<std::string_view> &pieces,
                               FileCalls &calls = PosixFileCalls());
FileResult WriteFileAtomically(const std::string &path, std::initializer_list<std::string_view> pieces,
                               FileCalls &calls = PosixFileCalls());

// What WriteFileAtomically would refuse before writing anything: a target (after its links) that
// is a directory or no regular file, a folder that is not there. For a caller that writes only
// at the end of a long job, to tell it at the start.
FileResult CheckAtomicTarget(const std::string &path, FileCalls &calls = PosixFileCalls());

// Streaming writer: Open creates PATH.part, Append writes straight to the kernel (no buffer in
// between, so a crash of the program keeps every appended piece; `sync` also puts it on disk),
// Commit syncs, closes and renames PATH.part to PATH. Destroying an uncommitted writer closes the
// file and leaves PATH.part, as a crash would.
// Open never creates PATH.part over anything that is there already (the results of a run that
// was killed, the file another writer writes now, a link put in its place): it fails with EEXIST
// naming PATH.part, which stays as it is. PATH.part gets the permission bits of the PATH it will
// replace, and is locked while it is written, so that PartFileInUse tells "being written" from
// "left behind".
class PartFileWriter {
public:
    explicit PartFileWriter(FileCalls &calls = PosixFileCalls()) : m_calls(calls) {}
    ~PartFileWriter();
    PartFileWriter(const PartFileWriter &) = delete;
    PartFileWriter &operator=(const PartFileWriter &) = delete;

    FileResult Open(const std::string &path);
    FileResult Append(std::string_view data, bool sync = false);
    FileResult Commit();

    bool IsOpen() const { return m_fd >= 0; }
    const std::string &PartPath() const { return m_partPath; }

private:
    FileCalls &m_calls;
    int m_fd = -1;
    std::string m_path;
    std::string m_partPath;
};

// Whether another writer holds `partPath` (a PATH.part) open now.
bool PartFileInUse(const std::string &partPath);

} // namespace qtx
