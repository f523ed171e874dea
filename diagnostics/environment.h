// Configuration keys: environment variables read when they first matter.
#pragma once

namespace diagnostics {

// A switch is on when its value begins with "T", "t", "Y" or "y", or consists
// only of decimal digits that give a number other than zero.
bool is_switch_on_value(const char* value);

// Whether the switch `key` is on in the environment.
bool switch_on(const char* key);

}  // namespace diagnostics
