// A fresh directory for one test, removed with everything in it at the end,
// also what the test made read-only; and the whole content of a file. The
// same on every system the tests run on: names are joined with the system's
// own separator, so that a name given to the tool is the one it shows.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace test_support {

// The whole content of a file, for checking what a test or a child process
// wrote; "<missing>" when the file cannot be opened.
inline std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("delay-embed-test-" + std::to_string(seed()));
      if (fs::create_directory(candidate, ec)) path_ = fs::canonical(candidate, ec).string();
    }
    if (path_.empty()) ADD_FAILURE() << "cannot create a temporary directory under " << base;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    if (path_.empty()) return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // What a test made read-only (never through a link: its target may be
      // anywhere): a directory must be writable for its entries to go, and on
      // Windows a file too.
      if (it->is_symlink(ec)) continue;
      if (it->is_directory(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      } else if (it->is_regular_file(ec)) {
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const {
    return (std::filesystem::path(path_) / std::string(name)).string();
  }
  // Writes `bytes` to the file `name` of the directory; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << full;
    return full;
  }
  std::string read(std::string_view name) const { return file_contents(file(name)); }

 private:
  std::string path_;
};

}  // namespace test_support
