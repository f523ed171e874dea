// Bytes made readable in a test's failure message: carriage return, line
// feed, tab, backslash and quotation mark as their escapes, every other
// control or non-ASCII byte as \xHH, the whole in quotation marks.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

inline std::string escaped(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      default:
        if (byte < 32 || byte >= 127) {
          text += "\\x";
          text += hex[byte >> 4];
          text += hex[byte & 15];
        } else {
          text += c;
        }
    }
  }
  return text + "\"";
}

}  // namespace test_support
