// Fatal reports: the numbered line, the traceback table, the log copy, the
// closing of every open stream and the exit. Nothing here knows the dialogue
// or the units; the text-record layer hands over the arguments of a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace diagnostics {

// The arguments of a message: the values its template is filled in with
// (each message takes the ones its catalog entry names), and the
// operating-system error number recorded by the failing operation (0 when
// the system reported none), which is shown on a line of its own.
struct MessageArguments {
  int unit = 0;                // the unit number
  const char* file = nullptr;  // the unit's name (full path, "CONIN$", "CONOUT$"), or a check's source file
  int os_error = 0;
  int line = 0;                 // the source line of a failed internal check
  long fault_code = 0;          // the system's code of a processor fault
  const char* event = nullptr;  // the name of a console event
};

// Reports a severe failure of a text-record operation on a unit and ends the
// process with its status value. When unit.os_error is not 0 the
// operating-system line comes first.
[[noreturn]] void report_io_failure(std::uint16_t number, const MessageArguments& unit);

// Reports a severe condition whose message names no unit (41 "insufficient
// virtual memory", 201 the division flaw) and ends the process.
[[noreturn]] void report_condition(std::uint16_t number);

// Reports a failed internal consistency check (8) of the text-record layer.
[[noreturn]] void report_internal_check(const char* file, int line);

// The parts of a report shared with the fault reporter (faults.cpp). Only
// those marked so are safe in the reports.
//
// Where the traceback of a processor fault starts: the faulting instruction
// (or the call that raised the fault) and the saved registers (nullptr when
// none were saved); pc nullptr starts the walk inside the reporting code.
struct FaultOrigin {
  const void* pc;
  const platform::SavedRegisters* registers;
};
// In place of the severe report of `status`, when the switch
// FOR_GENERATE_DEBUG_EXCEPTION is on and FOR__IS_DEBUGGER_PRESENT is off:
// raises the noncontinuable exception for a debugger, which the fault
// reporter reports as 169 when nothing else takes it. Returns when the
// report is to be written after all (the switches say so, or `status` is
// already 169).
void raise_debug_exception_instead(std::uint32_t status);
// The status to report in place of `status`: severe 169 when the switch
// FOR_GENERATE_DEBUG_EXCEPTION is on (reached with FOR__IS_DEBUGGER_PRESENT
// on, where no exception is raised), else `status` itself.
std::uint32_t reported_status(std::uint32_t status);
// Appends a report to the diagnostic log file `path` (opened for appending,
// created when missing, closed again at once); a log that cannot be opened
// is skipped. Safe in the reports (platform.h).
void append_to_log(const char* path, const char* bytes, std::size_t size);
// Reopens the error stream on the FORT0 file before the first report (once
// per run); `path` nullptr does nothing. The error stream as it was before
// is kept as a stream of its own, for write_to_error_stream.
// Safe in the reports (platform.h).
void redirect_error_stream_once(const char* path);
// Writes lines of a report to the error stream. When the FORT0 file refuses
// them, the line it failed on and everything after it, of this call and of
// every later one, goes to the error stream as it was before the reopen.
// Safe in the reports (platform.h).
void write_to_error_stream(const char* bytes, std::size_t size);
// Forms the numbered line (`arguments` as for format_numbered_line), adds the
// traceback to a severe report, appends the report to the log file and
// writes it to the error stream, as the configuration keys say.
void write_report(std::uint32_t status, const MessageArguments* arguments, const FaultOrigin* origin);
// Closes the tracked streams and removes the noted files
// (created_files.h), requests a debugger break when
// FOR__IS_DEBUGGER_PRESENT is on, and exits with `status`.
[[noreturn]] void end_after_severe_report(std::uint32_t status);

// Pure formatting, for the report and for tests. Each returns the number of
// bytes written to `out` (never more than `capacity`).
//
// The numbered line: prefix, " (", number, "): ", the filled-in template.
// Its template line end CR LF reaches the error stream as CR CR LF, so the
// line formed here ends in the bytes 13, 13, 10.
// The placeholders are filled in order with the arguments that the
// message's catalog entry names; nullptr fills nothing in.
std::size_t format_numbered_line(char* out, std::size_t capacity, std::uint32_t status,
                                 const MessageArguments* arguments);
// The operating-system line: "forrtl: " and the system's text for the code
// (or "FormatMessage failed for sysmem message number %i"), ending in 13, 13, 10.
std::size_t format_os_line(char* out, std::size_t capacity, int os_error);

}  // namespace diagnostics
