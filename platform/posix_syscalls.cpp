// The live system-call table and the real calls it starts with. The table is
// constant-initialised, so it is usable before any constructor runs and from
// signal handlers.
#include "platform/posix_syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// open is variadic in the C library; the table wants a fixed signature. The
// other calls have the table's signatures and are taken as they are.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr SystemCalls real_calls{real_open, ::read, ::write, ::ftruncate, ::close};

}  // namespace

SystemCalls live_system_calls = real_calls;

const SystemCalls& real_system_calls() { return real_calls; }

}  // namespace platform
