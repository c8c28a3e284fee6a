#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "Os.h"

namespace qtx {

int FileCalls::MakeTemp(char *pattern) { return os::MakeTemp(pattern); }
int FileCalls::Open(const char *path, int flags, mode_t mode) { return os::Open(path, flags, mode); }
int FileCalls::Fchmod(int fd, mode_t mode) { return os::Fchmod(fd, mode); }
ssize_t FileCalls::Write(int fd, const void *data, size_t size) { return ::write(fd, data, size); }
int FileCalls::Fsync(int fd) { return os::Fsync(fd); }
int FileCalls::Close(int fd) { return ::close(fd); }
int FileCalls::Rename(const char *from, const char *to) { return os::Rename(from, to); }
int FileCalls::Unlink(const char *path) { return os::Unlink(path); }
int FileCalls::Stat(const char *path, struct stat *info) { return os::Stat(path, info); }
int FileCalls::Lstat(const char *path, struct stat *info) { return os::Lstat(path, info); }
ssize_t FileCalls::ReadLink(const char *path, char *buffer, size_t size) { return os::ReadLink(path, buffer, size); }

FileCalls &PosixFileCalls()
{
    static FileCalls calls;
    return calls;
}

std::string FileResult::Message() const { return "Cannot write " + path + ": " + reason; }

namespace {

// A target that exists but is no regular file (a device, a pipe): renaming over it would replace
// the node itself, so it is refused.
constexpr int NOT_REGULAR_FILE = -1;

FileResult Failure(const std::string &path, int error)
{
    FileResult result;
    result.ok = false;
    result.path = path;
    result.error = error;
    result.reason = error == NOT_REGULAR_FILE ? "Not a regular file" : std::strerror(error);
    return result;
}

// Writes all of `data`, retrying short writes and interrupted calls. Returns 0 or the errno.
int WriteAll(FileCalls &calls, int fd, std::string_view data)
{
    const char *next = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t written = calls.Write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // no progress and no reason: stop rather than spin
        next += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

std::string DirectoryOf(const std::string &path)
{
    const size_t slash = os::LastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename durable. Best effort: the new file is complete and in place already, and some
// file systems refuse to sync a directory; a failure here is no reason to tell the user the save
// failed.
void SyncDirectory(FileCalls &calls, const std::string &path)
{
    const int fd = calls.Open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return;
    (void)calls.Fsync(fd);
    (void)calls.Close(fd);
}

// A target that is a directory fails before anything is written, with the system's own reason.
int CheckTarget(FileCalls &calls, const std::string &path, mode_t &mode, bool *exists = nullptr)
{
    struct stat info {};
    mode = 0666 & ~os::CreationMask();
    if (exists)
        *exists = false;
    if (calls.Stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return NOT_REGULAR_FILE;
    mode = info.st_mode & 07777;
    if (exists)
        *exists = true;
    return 0;
}

// The file a save replaces. Renaming over a symbolic link would replace the link with a regular
// file and leave the file it names untouched, so the links are followed, one by one, to the
// name they end at (which need not exist yet). Returns 0 or the errno.
int ResolveLinks(FileCalls &calls, const std::string &path, std::string &target)
{
    // The kernel's own limit on links in one lookup.
    const int MAX_LINKS = 40;
    target = path;
    for (int followed = 0; followed <= MAX_LINKS; ++followed) {
        struct stat info {};
        if (calls.Lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        std::string text(PATH_MAX, '\0');
        const ssize_t length = calls.ReadLink(target.c_str(), text.data(), text.size());
        if (length < 0)
            return errno;
        if (static_cast<size_t>(length) >= text.size())
            return ENAMETOOLONG;
        text.resize(static_cast<size_t>(length));
        // A relative link is relative to the directory that holds it.
        target = !text.empty() && text.front() == '/' ? text : DirectoryOf(target) + "/" + text;
    }
    return ELOOP;
}

// The file a save of `path` writes (after its links) and the permission bits it keeps, or errno.
int ResolveTarget(FileCalls &calls, const std::string &path, std::string &target, mode_t &mode)
{
    if (const int error = ResolveLinks(calls, path, target))
        return error;
    return CheckTarget(calls, target, mode);
}

} // namespace

FileResult WriteFileAtomically(const std::string &path, std::initializer_list<std::string_view> pieces,
                               FileCalls &calls)
{
    return WriteFileAtomically(path, std::vector<std::string_view>(pieces), calls);
}

FileResult WriteFileAtomically(const std::string &path, const std::vector<std::string_view> &pieces,
                               FileCalls &calls)
{
    // Messages name the file as the user gave it; the writing goes to where its links lead.
    std::string target;
    mode_t mode = 0;
    if (const int error = ResolveTarget(calls, path, target, mode))
        return Failure(path, error);

    // ".name.XXXXXX" beside the target, so the rename stays within one file system; the name is
    // shortened when the target's own name is near the limit.
    const size_t slash = os::LastSeparator(target);
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t room = os::MaxNameLength() - std::strlen("..XXXXXX");
    if (name.size() > room)
        name.resize(room);
    std::string temp = directory + "." + name + ".XXXXXX";

    const int fd = calls.MakeTemp(temp.data());
    if (fd < 0)
        return Failure(path, errno);

    int error = calls.Fchmod(fd, mode) != 0 ? errno : 0;
    for (size_t i = 0; error == 0 && i < pieces.size(); ++i)
        error = WriteAll(calls, fd, pieces[i]);
    if (error == 0 && calls.Fsync(fd) != 0)
        error = errno;
    // Close is checked: on some file systems it is where a failed write is reported.
    if (calls.Close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && calls.Rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        (void)calls.Unlink(temp.c_str());
        return Failure(path, error);
    }
    SyncDirectory(calls, target);
    FileResult result;
    result.path = path;
    return result;
}

FileResult CheckAtomicTarget(const std::string &path, FileCalls &calls)
{
    std::string target;
    mode_t mode = 0;
    if (const int error = ResolveTarget(calls, path, target, mode))
        return Failure(path, error);
    struct stat info {};
    if (calls.Stat(DirectoryOf(target).c_str(), &info) != 0)
        return Failure(path, errno);
    if (!S_ISDIR(info.st_mode))
        return Failure(path, ENOTDIR);
    FileResult result;
    result.path = path;
    return result;
}

PartFileWriter::~PartFileWriter()
{
    if (m_fd >= 0)
        (void)m_calls.Close(m_fd);
}

FileResult PartFileWriter::Open(const std::string &path)
{
    if (m_fd >= 0) {
        (void)m_calls.Close(m_fd);
        m_fd = -1;
    }
    m_path = path;
    m_partPath = path + ".part";
    mode_t mode = 0;
    bool exists = false;
    if (const int error = CheckTarget(m_calls, path, mode, &exists))
        return Failure(path, error);
    // Never over what is there already, and never through a link put in its place.
    m_fd = m_calls.Open(m_partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (m_fd < 0)
        return Failure(m_partPath, errno);
    // Only read to word a second writer's refusal (PartFileInUse).
    os::LockForWriting(m_fd);
    if (exists && m_calls.Fchmod(m_fd, mode & 0777) != 0) {
        const int error = errno;
        (void)m_calls.Close(m_fd);
        (void)m_calls.Unlink(m_partPath.c_str());
        m_fd = -1;
        return Failure(m_partPath, error);
    }
    FileResult result;
    result.path = m_partPath;
    return result;
}

FileResult PartFileWriter::Append(std::string_view data, bool sync)
{
    if (m_fd < 0)
        return Failure(m_partPath, EBADF);
    int error = WriteAll(m_calls, m_fd, data);
    if (error == 0 && sync && m_calls.Fsync(m_fd) != 0)
        error = errno;
    if (error != 0)
        return Failure(m_partPath, error);
    FileResult result;
    result.path = m_partPath;
    return result;
}

FileResult PartFileWriter::Commit()
{
    if (m_fd < 0)
        return Failure(m_partPath, EBADF);
    int error = m_calls.Fsync(m_fd) != 0 ? errno : 0;
    if (m_calls.Close(m_fd) != 0 && error == 0)
        error = errno;
    m_fd = -1;
    // On failure PATH.part stays with everything appended so far: the results are not lost.
    if (error != 0)
        return Failure(m_partPath, error);
    if (m_calls.Rename(m_partPath.c_str(), m_path.c_str()) != 0)
        return Failure(m_path, errno);
    SyncDirectory(m_calls, m_path);
    FileResult result;
    result.path = m_path;
    return result;
}

bool PartFileInUse(const std::string &partPath) { return os::LockedByAnother(partPath); }

} // namespace qtx
