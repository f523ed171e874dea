// The POSIX back end of the file identities of platform.h: a file is its
// device and inode number.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {
namespace {

FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

int stream_identity(Stream stream, FileIdentity& out) {
  struct stat status {};
  if (fstat(static_cast<int>(stream.handle()), &status) != 0) return errno;
  out = identity_of(status);
  return 0;
}

int file_identity(const char* path, FileIdentity& out) {
  struct stat status {};
  if (stat(path, &status) != 0) return errno;
  out = identity_of(status);
  return 0;
}

bool name_in_use(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0;
}

// signal-safe: lstat and unlink are async-signal-safe.
bool remove_file_if_same(const char* path, const FileIdentity& identity) {
  struct stat status {};
  if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (!(identity_of(status) == identity)) return false;
  return unlink(path) == 0;
}

}  // namespace platform
