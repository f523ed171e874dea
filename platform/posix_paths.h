// How the POSIX back end forms a full path: lexically, without asking the
// system to resolve anything. Used by platform/posix.cpp (full_path) only,
// and by its tests.
#pragma once

#include <cstddef>

namespace platform::posix {

// `name` joined to `directory` (an absolute name ignores the directory) and
// folded lexically: "." and ".." segments and repeated slashes are folded,
// symbolic links are not resolved; "/.." stays "/", and a name that ends in
// a slash keeps it. Returns false when the result would not fit in
// `capacity` bytes including the terminating zero byte.
bool fold_full_path(const char* directory, const char* name, char* out, std::size_t capacity);

}  // namespace platform::posix
