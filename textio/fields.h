// Text of the output fields. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio {

// The fixed-point field of a binary32 value: exactly `width` characters
// written to `out` (no terminator). The exact decimal value of the number,
// rounded half-to-even to `digits` places; "-" only when the rounded value
// is not zero; a "0" before the point below 1; right-justified; `width`
// asterisks when the text does not fit; " NaN", " Infinity", " -Infinity"
// left-justified. Subnormal values follow the same rules (they read 0.000
// with 3 digits). Supports 1 <= width <= 64 and 0 <= digits <= 9.
void format_fixed_point(float value, int width, int digits, char* out);
// The fields of `count` values side by side, `width` characters each from
// `out` on, each as format_fixed_point forms it.
void format_fixed_points(const float* values, std::size_t count, int width, int digits, char* out);

// The console's integer field: exactly 12 characters, right-justified, a
// minus sign directly before the first digit, never a plus sign.
inline constexpr int integer_field_width = 12;
void format_integer_field(std::int32_t value, char* out);

}  // namespace textio
