// Linked into every test program: before main, XDG_DATA_HOME points at a fresh temporary
// directory, so nothing a test runs (the window, the logger binary it starts, the run store)
// writes to the user's own data directory (~/.local/share, or %LOCALAPPDATA% on Windows, where
// the program takes XDG_DATA_HOME too when it is set, and which points there as well). Removed at
// exit by the process that made it.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "Os.h"

namespace {

struct TempDataHome {
    TempDataHome()
    {
        std::random_device random;
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate = temp / ("qtx4720-data-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
                m_path = candidate.u8string();
            }
        }
        if (m_path.empty())
            std::abort(); // a test must never fall back to the user's own data directory
        m_owner = qtx::os::ThisProcessId();
        qtx::os::SetEnvironment("XDG_DATA_HOME", m_path);
#ifdef _WIN32
        // Also where the program goes without XDG_DATA_HOME, for the tests that unset it.
        qtx::os::SetEnvironment("LOCALAPPDATA", m_path);
#endif
    }
    ~TempDataHome()
    {
        // A forked child that exits normally must not remove its parent's directory.
        if (qtx::os::ThisProcessId() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(m_path), ignored);
    }
    std::string m_path;
    int64_t m_owner = 0;
};

TempDataHome g_tempDataHome;

} // namespace
