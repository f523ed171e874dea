// Start-up of the diagnostics, processor faults and console events.
#pragma once

#include "platform/platform.h"

namespace diagnostics {

// Run once by the entry point before the driver: console-event handler,
// fault reporter on a stack of its own, termination requests that close the
// tracked streams and remove the noted files, floating-point conditions
// masked, failed writes to pipes and beyond file-size limits turned into
// errors. Prints nothing.
void start_diagnostics();

// The faults and their numbers: array_bounds 161 (raised by the driver's
// index checks through platform::raise_fault), access_violation 157,
// illegal_instruction 168, noncontinuable 169 (raised in place of a severe
// report by the switch FOR_GENERATE_DEBUG_EXCEPTION), stack_overflow 170,
// other 172 with the fault code.
using FaultKind = platform::FaultKind;

// Reports a console event (0 control-C, 1 control-BREAK, 2 window-CLOSE) and
// ends the process. Safe in the reports (platform.h).
[[noreturn]] void report_console_event(int event);

}  // namespace diagnostics
