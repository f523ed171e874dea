// The whole content of a file, for checking what a test or a child process
// wrote; "<missing>" when the file cannot be opened.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace test_support {

inline std::string file_contents(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string content;
  char block[4096];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;)
    content.append(block, static_cast<std::size_t>(got));
  close(fd);
  return content;
}

}  // namespace test_support
