// The fixed limits of the tool that a program preparing its runs keeps to
// as well, so that both take them from one place.
#pragma once

#include <cstdint>

namespace textio {

// The most values that the tool's series holds.
inline constexpr std::int32_t series_capacity = 50000;

}  // namespace textio
