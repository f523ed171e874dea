// The message catalog: one entry per condition the tool can meet.
#pragma once

#include <cstdint>

#include "diagnostics/status.h"

namespace diagnostics {

struct Message {
  std::uint16_t number;
  Severity severity;
  // The template: "%d" and "%s" (and "%lx", "%ld" for 172) filled in order;
  // every template ends with carriage return and line feed.
  const char* text;
};

// The entry for a message number, or nullptr when the catalog has none.
const Message* find_message(std::uint16_t number);

}  // namespace diagnostics
