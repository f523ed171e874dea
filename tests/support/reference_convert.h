// A second conversion of the common form of a series value, held against the
// tool's conversion steps by the tests.
#pragma once

#include <cstddef>

namespace reference {

// "[sign] digits [. digits]" with at most nine significant digits and at
// most 30 digits after the point, taken and converted in one pass from
// `begin`: M from the digits, exact; V = M times the tool's table entry for
// 10^-F, rounded once to binary32. The form ends at a blank, tab, ",", "/",
// ")" or `end`; `length` is then the number of characters taken. For any
// other text `matched` is false. For every token it takes, the tool's steps
// must give the same value: M has at most nine digits and is exact, P is the
// table's 10^-F and V lies in the normal range.
struct PlainRealConversion {
  bool matched;
  std::size_t length;
  float value;
};
PlainRealConversion convert_plain_real(const char* begin, const char* end);

}  // namespace reference
