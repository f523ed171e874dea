// The message catalog: one entry per condition the tool can meet.
#pragma once

#include <cstdint>

#include "diagnostics/status.h"

namespace diagnostics {

// What a message's template is filled in with, in the order of its
// placeholders.
enum class Arguments {
  none,
  unit_and_file,  // "unit %d, file %s": the unit number and its file name
  file_and_line,  // "file %s, line %d": where an internal check failed
  fault_code,     // "0x%lx (%ld)": the system's code of a processor fault
  event,          // "%s event": the name of a console event
};

struct Message {
  std::uint16_t number;
  Severity severity;
  Arguments arguments;
  // The template: "%d", "%s", "%lx" and "%ld" filled in order; every
  // template ends with carriage return and line feed.
  const char* text;
};

// The entry for a message number, or nullptr when the catalog has none.
const Message* find_message(std::uint16_t number);

}  // namespace diagnostics
