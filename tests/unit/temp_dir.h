/*
 * A test helper that creates a uniquely named directory with mkdtemp, which replaces the trailing
 * six X characters. A failure is recorded as a non-fatal test failure rather than thrown. The
 * destructor removes the tree, ignoring errors, so it never throws. Copying is deleted, so each
 * directory is removed by exactly one owner.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    explicit TempDir(std::string const& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
        // On failure this keeps the pattern as the path.
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::filesystem::path const& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};
