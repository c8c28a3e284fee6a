#include "RunFileParse.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "LineParse.h"
#include "ResultsFile.h"
#include "TextFormat.h"
#include "TidyFormats.h"

namespace qtx {

namespace {

const char *const ANY_FORMAT = "a results file (\"QTX4720 v1.0\"), a tidy CSV file (\"time,elapsed_s,...\") or "
                               "JSON lines (\"{\\\"time\\\":...\")";

bool EndsWith(const std::string &text, const char *end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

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

// The file mapped read-only: the pages are read as the parser reaches them, so an over-long
// line is refused after MAX_LINE bytes, not after reading it whole.
class MappedFile {
public:
    ~MappedFile()
    {
        CutShortGuard::Forget(m_guard);
        if (m_data != MAP_FAILED && m_data != nullptr)
            munmap(m_data, m_size);
        if (m_fd >= 0)
            close(m_fd);
    }
    // False with the reason in `problem`.
    bool Open(const std::string &path, std::string &problem)
    {
        // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
        m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return problem = std::strerror(errno), false;
        struct stat info {};
        if (fstat(m_fd, &info) != 0)
            return problem = std::strerror(errno), false;
        if (S_ISDIR(info.st_mode))
            return problem = "is a folder; expected a file", false;
        if (!S_ISREG(info.st_mode))
            return problem = "is not a regular file (a pipe or a device); expected a file", false;
        if (info.st_size == 0)
            return problem = "is empty; expected " + std::string(ANY_FORMAT), false;
        m_size = static_cast<size_t>(info.st_size);
        m_data = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (m_data == MAP_FAILED)
            return problem = std::strerror(errno), false;
        m_guard = CutShortGuard::Watch(m_data, m_size);
        madvise(m_data, m_size, MADV_SEQUENTIAL);
        return true;
    }
    std::string_view Text() const { return {static_cast<const char *>(m_data), m_size}; }
    // Another program cut the file short while it was read.
    bool CutShort() const { return CutShortGuard::CutShort(m_guard); }

private:
    int m_fd = -1;
    void *m_data = nullptr;
    size_t m_size = 0;
    size_t m_guard = CutShortGuard::SLOTS;
};

} // namespace

std::string BaseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

RunFormat DetectRunFormat(std::string_view text)
{
    if (text.rfind(RESULTS_FILE_MAGIC, 0) == 0)
        return RunFormat::ResultsFile;
    const size_t header = std::strlen(TIDY_CSV_COLUMNS);
    if (text.compare(0, header, TIDY_CSV_COLUMNS) == 0 &&
        (text.size() == header || text[header] == '\n' || text.compare(header, 2, "\r\n") == 0))
        return RunFormat::TidyCsv;
    if (!text.empty() && text[0] == '{')
        return RunFormat::JsonLines;
    return RunFormat::Unknown;
}

namespace {

const std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The end of the text without one blank last line, which editors and other tools' writers add.
size_t WithoutBlankLastLine(std::string_view text)
{
    for (std::string_view blank : {"\n\n", "\n\r\n"})
        if (text.size() >= blank.size() && text.compare(text.size() - blank.size(), blank.size(), blank) == 0)
            return text.size() - blank.size() + 1;
    return text.size();
}

// The tidy formats have no column for the kind of a reading. An interrupt watch (measure 0)
// ends at its detection, and the logger writes nothing else of it: its last reading is the
// detection. Which channel left its window is not written.
void MarkWatchDetection(ReadResult &result)
{
    ReadingSeries &readings = result.series->readings;
    if (!readings.Empty() && readings.Measure(readings.Size() - 1) == 0)
        readings.MarkLastAsDetection(InterruptHit::None);
}

void ReadTidy(const std::string &name, std::string_view text, size_t begin, size_t firstLine, parse::LineParser parser,
              bool part, ReadProgress &progress, ReadResult &result)
{
    parse::ParseLines(name, text.substr(0, WithoutBlankLastLine(text)), begin, firstLine, parser, part, true,
                      progress, result);
    if (result.ok)
        MarkWatchDetection(result);
}

} // namespace

ReadResult ParseRunText(const std::string &name, std::string_view text, ReadProgress &progress)
{
    ReadResult result;
    progress.total = text.size();
    const bool part = EndsWith(name, ".part");
    // A byte-order mark is no part of the first line.
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        text.remove_prefix(UTF8_BOM.size());
        progress.done += UTF8_BOM.size();
    }
    if (text.empty()) {
        result.message = name + ": is empty; expected " + ANY_FORMAT;
        return result;
    }
    switch (DetectRunFormat(text)) {
    case RunFormat::ResultsFile:
        parse::ReadResultsFile(name, text, part, progress, result);
        break;
    case RunFormat::TidyCsv: {
        const size_t first = text.find('\n');
        const size_t begin = first == std::string_view::npos ? text.size() : first + 1;
        progress.done += begin;
        ReadTidy(name, text, begin, 2, parse::TidyCsvLine, part, progress, result);
        break;
    }
    case RunFormat::JsonLines:
        ReadTidy(name, text, 0, 1, parse::JsonLine, part, progress, result);
        break;
    case RunFormat::Unknown: {
        const size_t end = text.find_first_of("\r\n");
        result.message = parse::LineMessage(name, 1, ANY_FORMAT, text.substr(0, std::min<size_t>(end, 60)));
        return result;
    }
    }
    if (result.ok && result.series->readings.Empty()) {
        result.ok = false;
        result.series.reset();
        result.message = name + ": holds no readings; expected at least one reading after its head";
    }
    if (result.ok)
        result.series->name = ShowableUtf8(BaseName(name));
    // What was left unread (a dropped unfinished line, a blank last line) is read all the same.
    if (!result.cancelled)
        progress.done = progress.total.load();
    return result;
}

ReadResult ParseRunFile(const std::string &path, ReadProgress &progress)
{
    MappedFile file;
    std::string problem;
    if (!file.Open(path, problem)) {
        ReadResult result;
        result.message = path + ": " + problem;
        return result;
    }
    ReadResult result = ParseRunText(path, file.Text(), progress);
    if (file.CutShort() && !result.cancelled) {
        result = ReadResult();
        result.message = path + ": was cut short by another program while it was read; expected it to stay as it "
                                "was until read";
    }
    return result;
}

} // namespace qtx
