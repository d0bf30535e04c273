// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh temporary folder that becomes the working folder while it lives, so
// that code built with relative daemon-socket and settings paths finds the
// test's own files there. Removed, and the old working folder restored, at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes `content` to the file `name` in the folder; returns its path.
    std::string write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace test_support
