// Start-up of the diagnostics, processor faults and console events.
#pragma once

namespace diagnostics {

// Run once by the entry point before the driver: console-event handler,
// fault reporter on a stack of its own, termination requests that close the
// tracked streams and remove the noted files, floating-point conditions
// masked, failed writes to pipes and beyond file-size limits turned into
// errors. Prints nothing.
void start_diagnostics();

// Reports a console event (0 control-C, 1 control-BREAK, 2 window-CLOSE) and
// ends the process. Safe in the reports (platform.h).
[[noreturn]] void report_console_event(int event);

}  // namespace diagnostics
