// A fresh directory for the files a test writes, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

// An empty m_path is the shared sign of failure: the constructor sets it only after creating a
// directory, Ok() reports it, and the destructor then removes nothing. Check Ok() before File(),
// since with an empty path File() returns a name relative to the current directory.
class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() / ("qtx4720-test-" + std::to_string(random()));
            std::error_code error;
            // create_directory returns false for a directory that already exists, so a name
            // collision leads to another random number.
            if (std::filesystem::create_directory(candidate, error)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
                m_path = candidate;
            }
        }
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
    std::string Path() const { return m_path.string(); }
    std::string File(const std::string &name) const { return (m_path / name).string(); }
    bool Empty() const { return std::filesystem::is_empty(m_path); }

private:
    std::filesystem::path m_path;
};
