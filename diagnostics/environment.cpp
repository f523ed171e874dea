// Configuration keys. Nothing is cached: a key is looked up at the moment it
// matters. The console-event report cannot look keys up (it may run while
// the interrupted flow is anywhere), so start_diagnostics reads what that
// report needs beforehand.
#include "diagnostics/environment.h"

#include "platform/platform.h"

namespace diagnostics {

// safe in the reports
bool is_switch_on_value(const char* value) {
  if (value == nullptr) return false;
  char first = value[0];
  if (first == 'T' || first == 't' || first == 'Y' || first == 'y') return true;
  // Only digits, and at least one of them not zero: any such number, however
  // long, is other than zero.
  bool any_nonzero = false;
  for (const char* digit = value; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    if (*digit != '0') any_nonzero = true;
  }
  return any_nonzero;
}

bool switch_on(const char* key) { return is_switch_on_value(platform::environment(key)); }

}  // namespace diagnostics
