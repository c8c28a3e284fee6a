// A fresh directory for the files a test writes, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qtx4720-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool Ok() const { return !m_path.empty(); }
    std::string File(const std::string &name) const { return (m_path / name).string(); }
    bool Empty() const { return std::filesystem::is_empty(m_path); }

private:
    std::filesystem::path m_path;
};
