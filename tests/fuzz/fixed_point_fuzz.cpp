// Fuzz target for the fixed-point fields, and the reference formatter it
// checks them against.
//
// The input's first 4 bytes are a binary32 bit pattern (little-endian); a
// fifth byte picks a width 1..64 and a sixth a digit count 0..9 for the
// general form. The row field, the general form at 15/3 and the general form
// at the picked width and digits must equal the reference byte for byte, and
// must not write past their width; any difference aborts.
//
// The reference works the other way round from textio/fields.cpp: it writes
// the significand as a decimal digit string and doubles or halves that
// string by powers of two (up to 2^16 a pass, digit by digit with a carry or
// a remainder), then rounds on the decimal digits. It keeps only two
// fraction digits beyond the ones shown, plus a flag for anything nonzero
// further down: dividing a truncated value leaves the kept digits and that
// flag exact, which is all the half-to-even decision needs.
//
// The unit tests include this file with FIXED_POINT_REFERENCE_ONLY defined
// to sweep the same reference over many bit patterns.
#include "textio/fields.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fixed_point_reference {

// A non-negative decimal number: integer digits least significant first,
// fraction digits most significant first, and whether anything nonzero lies
// beyond the last kept fraction digit.
struct DecimalDigits {
  std::array<std::uint8_t, 48> whole{};
  int whole_count = 0;
  std::array<std::uint8_t, 16> fraction{};
  int fraction_count = 0;
  bool beyond = false;
};

// Multiplies by 2^k (1 <= k <= 16), one digit at a time with a carry.
inline void double_digits(DecimalDigits& n, int k) {
  std::uint32_t carry = 0;
  for (int i = 0; i < n.whole_count; ++i) {
    const std::uint32_t v = (std::uint32_t{n.whole[i]} << k) + carry;
    n.whole[i] = static_cast<std::uint8_t>(v % 10);
    carry = v / 10;
  }
  for (; carry != 0; carry /= 10) n.whole[n.whole_count++] = static_cast<std::uint8_t>(carry % 10);
}

// Divides by 2^k (1 <= k <= 16) by long division from the leading digit;
// the remainder continues into new fraction digits up to the kept count.
inline void halve_digits(DecimalDigits& n, int k, int kept_fraction_digits) {
  const std::uint32_t mask = (std::uint32_t{1} << k) - 1;
  std::uint32_t remainder = 0;
  for (int i = n.whole_count - 1; i >= 0; --i) {
    const std::uint32_t v = remainder * 10 + n.whole[i];
    n.whole[i] = static_cast<std::uint8_t>(v >> k);
    remainder = v & mask;
  }
  while (n.whole_count > 0 && n.whole[n.whole_count - 1] == 0) --n.whole_count;
  for (int i = 0; i < n.fraction_count; ++i) {
    const std::uint32_t v = remainder * 10 + n.fraction[i];
    n.fraction[i] = static_cast<std::uint8_t>(v >> k);
    remainder = v & mask;
  }
  while (remainder != 0 && n.fraction_count < kept_fraction_digits) {
    const std::uint32_t v = remainder * 10;
    n.fraction[n.fraction_count++] = static_cast<std::uint8_t>(v >> k);
    remainder = v & mask;
  }
  if (remainder != 0) n.beyond = true;
}

// Adds one unit in the last of the first `digits` fraction places.
inline void round_up(DecimalDigits& n, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    if (++n.fraction[i] < 10) return;
    n.fraction[i] = 0;
  }
  for (int i = 0; i < n.whole_count; ++i) {
    if (++n.whole[i] < 10) return;
    n.whole[i] = 0;
  }
  n.whole[n.whole_count++] = 1;
}

inline std::string special_text(const char* text, int width) {
  std::string s(text);
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

// The field of the binary32 value with these bits, `width` characters.
inline std::string field_text(std::uint32_t bits, int width, int digits) {
  const bool negative = (bits & 0x80000000u) != 0;
  const int exponent_field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction_field = bits & 0x7FFFFF;
  if (exponent_field == 0xFF) {
    if (fraction_field != 0) return special_text(" NaN", width);
    return special_text(negative ? " -Infinity" : " Infinity", width);
  }

  // |value| = significand * 2^power.
  std::uint32_t significand = fraction_field;
  int power = -149;
  if (exponent_field != 0) {
    significand |= 0x800000u;
    power = exponent_field - 150;
  }

  DecimalDigits n;
  for (std::uint32_t s = significand; s != 0; s /= 10)
    n.whole[n.whole_count++] = static_cast<std::uint8_t>(s % 10);
  const int kept = digits + 2;
  for (int left = power; left > 0; left -= 16) double_digits(n, left < 16 ? left : 16);
  for (int left = -power; left > 0; left -= 16) halve_digits(n, left < 16 ? left : 16, kept);
  while (n.fraction_count < kept) n.fraction[n.fraction_count++] = 0;

  const int next = n.fraction[digits];
  const bool rest = n.fraction[digits + 1] != 0 || n.beyond;
  const int last = digits > 0 ? n.fraction[digits - 1] : (n.whole_count > 0 ? n.whole[0] : 0);
  if (next > 5 || (next == 5 && (rest || last % 2 != 0))) round_up(n, digits);

  bool zero = n.whole_count == 0;
  for (int i = 0; i < digits; ++i) zero = zero && n.fraction[i] == 0;

  std::string text;
  if (negative && !zero) text += '-';
  if (n.whole_count == 0) text += '0';
  for (int i = n.whole_count - 1; i >= 0; --i) text += static_cast<char>('0' + n.whole[i]);
  text += '.';
  for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + n.fraction[i]);

  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

}  // namespace fixed_point_reference

#ifndef FIXED_POINT_REFERENCE_ONLY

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
  const std::string expected = fixed_point_reference::field_text(bits, width, digits);
  if (std::memcmp(expected.data(), got, expected.size()) != 0 || got[width] != guard)
    report_mismatch(form, bits, width, digits, expected, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t bits = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                             std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
  const float value = std::bit_cast<float>(bits);
  const int width = size > 4 ? 1 + data[4] % 64 : textio::row_field_width;
  const int digits = size > 5 ? data[5] % 10 : textio::row_field_digits;

  char out[80];
  std::memset(out, guard, sizeof out);
  textio::format_row_field(value, out);
  check("format_row_field", bits, textio::row_field_width, textio::row_field_digits, out);

  std::memset(out, guard, sizeof out);
  textio::format_fixed_point(value, textio::row_field_width, textio::row_field_digits, out);
  check("format_fixed_point", bits, textio::row_field_width, textio::row_field_digits, out);

  std::memset(out, guard, sizeof out);
  textio::format_fixed_point(value, width, digits, out);
  check("format_fixed_point", bits, width, digits, out);
  return 0;
}

#endif
