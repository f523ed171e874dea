// The live system-call table and the real calls it starts with. The table is
// constant-initialised, so it is usable before any constructor runs and from
// signal handlers.
#include "platform/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// open is variadic in the C library; the table wants a fixed signature.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t real_read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t real_write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }
int real_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int real_close(int fd) { return ::close(fd); }

constexpr SystemCalls real_calls{real_open, real_read, real_write, real_ftruncate, real_close};
SystemCalls live_calls = real_calls;

}  // namespace

SystemCalls& system_calls() { return live_calls; }

const SystemCalls& real_system_calls() { return real_calls; }

}  // namespace platform
