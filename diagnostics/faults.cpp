// Start-up of the diagnostics, the processor-fault reporter and the
// console-event report. The console-event report may run while the
// interrupted flow is anywhere and uses only what start_diagnostics
// prepared; the fault reporter runs on a stack kept for it after a fault of
// the processor, or on the stack of a failed index check that raised the
// array-bounds fault, where the report code may run even though it is not
// safe in the reports.
#include "diagnostics/faults.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "diagnostics/created_files.h"
#include "diagnostics/environment.h"
#include "diagnostics/report.h"
#include "diagnostics/shown_line.h"
#include "diagnostics/status.h"
#include "diagnostics/tracked_streams.h"
#include "platform/platform.h"

namespace diagnostics {
namespace {

// ---------------------------------------------------------------------------
// Console events

constexpr int event_count = 3;
constexpr const char* event_names[event_count] = {"control-C", "control-BREAK", "window-CLOSE"};

// File names of the keys kept for the event report; a longer name cannot be
// opened by the system anyway.
constexpr std::size_t path_capacity = 4096;

// Everything the event report needs, read and formed at start-up, since the
// report may not look up keys or format where it runs.
struct ConsoleEventPlan {
  char lines[event_count][96];
  std::size_t lengths[event_count];
  char error_stream_file[path_capacity];  // FORT0, "" when unset
  char log_file[path_capacity];           // FOR_DIAGNOSTIC_LOG_FILE, "" when unset
  bool display;
};
ConsoleEventPlan plan;
std::atomic<bool> plan_ready{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::size_t format_event_line(char* out, std::size_t capacity, int event) {
  MessageArguments name;
  name.event = event_names[event];
  return format_numbered_line(out, capacity, status_value(Severity::error, message::console_event), &name);
}

// Copies a key's value, or leaves "" when it is unset or too long to copy
// whole (a cut name would name another file).
void keep_setting(const char* key, char* out) {
  out[0] = '\0';
  const char* value = platform::environment(key);
  if (value == nullptr) return;
  std::size_t length = 0;
  while (value[length] != '\0') {
    if (length + 1 >= path_capacity) return;
    ++length;
  }
  for (std::size_t i = 0; i <= length; ++i) out[i] = value[i];
}

// not safe in the reports
void prepare_console_events() {
  for (int event = 0; event < event_count; ++event) {
    plan.lengths[event] = format_event_line(plan.lines[event], sizeof plan.lines[event], event);
  }
  keep_setting("FORT0", plan.error_stream_file);
  keep_setting("FOR_DIAGNOSTIC_LOG_FILE", plan.log_file);
  plan.display = !switch_on("FOR_DISABLE_DIAGNOSTIC_DISPLAY");
  plan_ready.store(true);
}

// ---------------------------------------------------------------------------
// Processor faults

// The faults and their numbers: array_bounds 161 (raised by the driver's
// index checks through platform::raise_fault), access_violation 157,
// illegal_instruction 168, noncontinuable 169 (raised in place of a severe
// report by the switch FOR_GENERATE_DEBUG_EXCEPTION), stack_overflow 170,
// other 172 with the fault code.
using FaultKind = platform::FaultKind;

// The fault context: a copy of the saved registers, static so that it
// exists from start-up on without an allocation that could fail.
platform::SavedRegisters fault_context;

std::uint16_t number_of_fault(FaultKind kind) {
  switch (kind) {
    case FaultKind::array_bounds: return message::array_bounds;
    case FaultKind::access_violation: return message::access_violation;
    case FaultKind::illegal_instruction: return message::illegal_instruction;
    case FaultKind::stack_overflow: return message::stack_overflow;
    case FaultKind::noncontinuable: return message::noncontinuable;
    case FaultKind::other: break;
  }
  return message::exception_code;
}

// not safe in the reports (reads keys, walks the stack); reached only from a
// synchronous fault or a failed check.
[[noreturn]] void report_processor_fault(FaultKind kind, long code, const FaultOrigin* origin) {
  if (switch_on("FOR_IGNORE_EXCEPTIONS")) {
    // Left to the system, which ends the process the way it ends any
    // unhandled fault.
    platform::end_by_unhandled_fault(kind, code);
  }
  // With the debug-exception switch the report of this fault gives way to
  // the noncontinuable exception, raised here, inside the handling of this
  // fault: the platform hands it to this reporter once more (the one fault
  // that reaches it while it handles another), and it is reported as 169.
  const std::uint32_t fault_status = status_value(Severity::severe, number_of_fault(kind));
  raise_debug_exception_instead(fault_status);
  const std::uint32_t status = reported_status(fault_status);
  MessageArguments fault;
  fault.fault_code = code;
  write_report(status, &fault, origin);
  if (switch_on("FOR__IS_DEBUGGER_PRESENT")) {
    // Handed on to the system, so that a debugger sees the fault itself.
    platform::end_by_unhandled_fault(kind, code);
  }
  end_after_severe_report(status);
}

void on_fault(const platform::FaultInfo& fault) {
  fault_context = fault.registers;
  FaultOrigin origin{fault.pc, fault_context.count > 0 ? &fault_context : nullptr};
  report_processor_fault(fault.kind, fault.code, &origin);
}

}  // namespace

void start_diagnostics() {
  prepare_console_events();
  platform::install_console_event_handler(report_console_event);
  platform::install_fault_handler(on_fault);
  // A termination request (the system or another process asking the run to
  // end) is no failure: no report, only the streams closed and the noted
  // files removed, as after a console event, and the process ends by the
  // request itself.
  platform::install_termination_handler(close_files_of_failed_run);
  platform::mask_floating_point_exceptions();
  platform::turn_write_failures_into_errors();
  // The first walk may load the unwinder; it must not happen inside a fault.
  void* frames[4];
  platform::capture_stack(frames, 4);
  if (switch_on("FOR_NOERROR_DIALOGS")) platform::suppress_error_dialogs();
}

// safe in the reports
void report_console_event(int event) {
  erase_shown_line();
  if (event < 0 || event >= event_count) {
    close_files_of_failed_run();
    platform::exit_process(static_cast<std::uint32_t>(event));
  }
  char line[96];
  const char* text = plan.lines[event];
  std::size_t length = plan.lengths[event];
  bool display = plan.display;
  if (!plan_ready.load()) {
    // Not started: the line is formed here (pure), with the defaults.
    length = format_event_line(line, sizeof line, event);
    text = line;
    display = true;
  } else {
    if (plan.error_stream_file[0] != '\0') redirect_error_stream_once(plan.error_stream_file);
    if (plan.log_file[0] != '\0') append_to_log(plan.log_file, text, length);
  }
  if (display) write_to_error_stream(text, length);
  close_files_of_failed_run();
  // An interrupted run never ends as a success; the other events exit with
  // their event number.
  platform::end_after_console_event(event);
}

}  // namespace diagnostics
