// The system calls behind platform.h, as a table that tests can swap: a test
// replaces one entry (say, write failing with ENOSPC on the third call, or
// returning a short count) and restores it afterwards. Production code never
// touches the table; it only calls through it.
#pragma once

#include <sys/types.h>

namespace platform {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*ftruncate)(int fd, off_t length);
  int (*close)(int fd);
};

// The live table, initialised to the real calls. Every call goes through
// it, so it is read in place rather than through a call of its own.
extern SystemCalls live_system_calls;
inline SystemCalls& system_calls() { return live_system_calls; }

// The real calls, for restoring the table.
const SystemCalls& real_system_calls();

}  // namespace platform
