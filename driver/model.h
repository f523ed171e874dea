// The tool's static state: the five answers, the loaded series and the row
// count, and the capacities that the index checks hold them to. All of it
// is zero at start and lives for the whole run; nothing here is allocated.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "textio/limits.h"
#include "textio/statements.h"

namespace driver {

inline constexpr std::int32_t series_capacity = textio::series_capacity;
inline constexpr std::int32_t row_capacity = 20;

struct Model {
  std::int32_t requested_count;
  char input_file_name[textio::name_length];
  char output_file_name[textio::name_length];
  std::int32_t embedding_dimension;
  std::int32_t delay;
  std::int32_t point_count;
  std::int32_t row_count;
  float series[series_capacity];
};

extern Model model;

// Every element access is checked first against 1, then against the
// capacity; a failed check raises the array-bounds fault here, before the
// access, and the fault reporter ends the run with the registers and the
// stack of this point.
inline void check_index(std::int32_t index, std::int32_t capacity) {
  if (index < 1) platform::raise_fault(platform::FaultKind::array_bounds);
  if (index > capacity) platform::raise_fault(platform::FaultKind::array_bounds);
}

inline float& series_element(std::int32_t index) {
  check_index(index, series_capacity);
  return model.series[index - 1];
}

// Integer arithmetic on the answers is 32-bit two's complement and wraps
// without a report; it is done in unsigned arithmetic, where wrapping is
// defined, and converted back.
inline std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_subtract(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_multiply(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace driver
