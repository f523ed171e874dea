// Fuzz target for the fixed-point field against the reference formatters.
//
// The input's first 4 bytes are a binary32 bit pattern (little-endian); a
// fifth byte picks a width 1..64 and a sixth a digit count 0..9. The tool's
// field at 15/3 and at the picked width and digits must equal the
// independent reference byte for byte and must not write past its width; so
// must the second 15/3 formatter. Any difference aborts.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/reference_fields.h"
#include "textio/fields.h"

namespace {

constexpr char guard = '\x7f';

[[noreturn]] void report_mismatch(const char* form, std::uint32_t bits, int width, int digits,
                                  const std::string& expected, const char* got) {
  std::string line = form;
  line += " bits 0x";
  for (int shift = 28; shift >= 0; shift -= 4) line += "0123456789abcdef"[(bits >> shift) & 0xF];
  line += " width " + std::to_string(width) + " digits " + std::to_string(digits);
  line += "\n expected [" + expected + "]\n got      [" + std::string(got, expected.size()) + "]\n";
  std::fputs(line.c_str(), stderr);
  std::abort();
}

void check(const char* form, std::uint32_t bits, int width, int digits, const char* got) {
  const std::string expected = reference::field_text(bits, width, digits);
  if (std::memcmp(expected.data(), got, expected.size()) != 0 || got[width] != guard)
    report_mismatch(form, bits, width, digits, expected, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t bits = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                             std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
  const float value = std::bit_cast<float>(bits);
  const int width = size > 4 ? 1 + data[4] % 64 : 15;
  const int digits = size > 5 ? data[5] % 10 : 3;

  char out[80];
  std::memset(out, guard, sizeof out);
  reference::format_15_3(value, out);
  check("reference::format_15_3", bits, 15, 3, out);

  std::memset(out, guard, sizeof out);
  textio::format_fixed_point(value, 15, 3, out);
  check("format_fixed_point", bits, 15, 3, out);

  std::memset(out, guard, sizeof out);
  textio::format_fixed_point(value, width, digits, out);
  check("format_fixed_point", bits, width, digits, out);
  return 0;
}
