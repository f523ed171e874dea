// Formatters the tests hold the tool's fields against, shared by the unit
// tests, the fuzz targets and the exhaustive comparison.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

// The fixed-point field of the binary32 value with these bits, `width`
// characters (1 to 64) with `digits` (0 to 9) after the point, formed
// independently of the tool: the significand is written as a decimal digit
// string that is doubled or halved by powers of two (up to 2^16 a pass, digit
// by digit with a carry or a remainder), then rounded on the decimal digits.
// It keeps only two fraction digits beyond the ones shown, plus a flag for
// anything nonzero further down: dividing a truncated value leaves the kept
// digits and that flag exact, which is all the half-to-even decision needs.
std::string field_text(std::uint32_t bits, int width, int digits);

// The field of width 15 with 3 digits by a second way: the magnitude in
// thousandths as one 64-bit integer, then its digits, fifteen characters at
// `out`. Kept beside the reference as a second opinion on the row field.
void format_15_3(float value, char* out);

}  // namespace reference
