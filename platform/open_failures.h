// The role of a system error number in a failed open, as each back end
// (posix.cpp, win32.cpp) maps its own numbers: used by its open_file, and
// by its tests.
#pragma once

#include "platform/platform.h"

namespace platform {

// The role of the system's error number `error` in a failed open.
OpenFailure open_failure_of(int error);

}  // namespace platform
