// The live system-call table of the Win32 back end and the real calls it
// starts with.
#include "platform/win32_syscalls.h"

namespace platform {
namespace {

const SystemCalls real_calls{CreateFileA, ReadFile, WriteFile, SetEndOfFile, CloseHandle};

}  // namespace

SystemCalls live_system_calls = real_calls;

const SystemCalls& real_system_calls() { return real_calls; }

}  // namespace platform
