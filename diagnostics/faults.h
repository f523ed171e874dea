// Start-up of the diagnostics, processor faults and console events.
#pragma once

namespace diagnostics {

// Run once by the entry point before the driver: console-event handler,
// fault reporter on an alternate stack, floating-point conditions masked,
// SIGPIPE and SIGXFSZ ignored. Prints nothing.
void start_diagnostics();

enum class FaultKind {
  array_bounds,         // 161, raised by the driver's index checks
  access_violation,     // 157
  illegal_instruction,  // 168
  stack_overflow,       // 170
  other                 // 172, with the fault code (the signal number)
};

// Reports a processor fault and ends the process (or leaves it to the
// system when FOR_IGNORE_EXCEPTIONS is on).
[[noreturn]] void report_fault(FaultKind kind, long code = 0);

// Reports a console event (0 control-C, 1 control-BREAK, 2 window-CLOSE) and
// ends the process. Async-signal-safe.
[[noreturn]] void report_console_event(int event);

}  // namespace diagnostics
