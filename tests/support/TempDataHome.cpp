// Linked into every test program: before main, XDG_DATA_HOME points at a fresh temporary
// directory, so nothing a test runs (the window, the logger binary it starts, the run store)
// writes to the user's own ~/.local/share. Removed at exit by the process that made it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct TempDataHome {
    TempDataHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qtx4720-data-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort(); // a test must never fall back to the user's own data directory
        m_path = pattern;
        m_owner = getpid();
        setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    }
    ~TempDataHome()
    {
        // A forked child that exits normally must not remove its parent's directory.
        if (getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string m_path;
    pid_t m_owner = 0;
};

TempDataHome g_tempDataHome;

} // namespace
