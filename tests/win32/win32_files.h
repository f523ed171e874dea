// Files for the Windows tests, made and read through the Win32 services
// themselves: a fresh directory under the system's temporary directory,
// removed with everything in it at the end (read-only files too), and the
// whole content of a file written or read in one go.
#pragma once

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace win32_test {

inline std::string read_whole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) != 0 && got > 0) content.append(block, got);
  CloseHandle(file);
  return content;
}

inline void write_whole(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

class TempDir {
 public:
  // "<temp>\delay-embed-<prefix>-<process>-<attempt>", the first such name
  // that does not exist yet.
  explicit TempDir(const std::string& prefix) {
    char base[MAX_PATH];
    if (GetTempPathA(sizeof base, base) == 0) {
      ADD_FAILURE() << "no temporary directory: " << GetLastError();
      return;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = std::string(base) + "delay-embed-" + prefix + "-" +
                                    std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
      if (CreateDirectoryA(candidate.c_str(), nullptr) != 0) {
        dir_ = candidate;
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ADD_FAILURE() << "cannot create a temporary directory under " << base << ": " << GetLastError();
  }
  ~TempDir() {
    if (!dir_.empty()) remove_tree(dir_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "\\" + name; }

 private:
  static void remove_tree(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string full = dir + "\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          remove_tree(full);
        } else {
          SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(full.c_str());
        }
      } while (FindNextFileA(search, &entry) != 0);
      FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
  }

  std::string dir_;
};

}  // namespace win32_test
