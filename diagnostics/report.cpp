// Fatal reports of text-record failures and conditions: the operating-system
// line, the numbered line, the traceback, the log copy, the display, the
// closing of the tracked streams and the exit. The numbered line and the
// operating-system line are pure; the rest runs once, at the end of a run.
#include "diagnostics/report.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>

#include "diagnostics/created_files.h"
#include "diagnostics/environment.h"
#include "diagnostics/messages.h"
#include "diagnostics/shown_line.h"
#include "diagnostics/status.h"
#include "diagnostics/traceback.h"
#include "diagnostics/tracked_streams.h"
#include "platform/platform.h"

namespace diagnostics {
namespace {

// The report buffer is static: a report can never lack it, not even when
// memory has run out (41) or the fault reporter runs on the alternate stack.
constexpr std::size_t report_capacity = 16384;
char report_buffer[report_capacity];

// Frames asked of the walker: room for the system's fault-delivery frames
// that a fault report skips, and enough beyond the row limit to tell "no further
// frame" from "row limit reached".
constexpr int walk_capacity = 64;

std::atomic<bool> error_stream_redirected{false};
// The error stream as it was before the FORT0 file took its place (invalid
// while it has not), and whether a write to that file has failed, so that
// the rest of the report goes there.
std::atomic<platform::Stream> original_error_stream;
std::atomic<bool> error_file_failed{false};
static_assert(std::atomic<platform::Stream>::is_always_lock_free);
std::atomic<bool> report_in_progress{false};

const char* prefix_of(Severity severity) {
  switch (severity) {
    case Severity::severe: return "forrtl: severe";
    case Severity::error: return "forrtl: error";
    case Severity::info: return "forrtl: info";
    case Severity::none: break;
  }
  return "forrtl";
}

bool starts_with(const char* text, const char* head) {
  while (*head != '\0') {
    if (*text++ != *head++) return false;
  }
  return true;
}

// The placeholders of the catalog's templates: the length of the one at
// `pattern`, or 0 when it holds none.
std::size_t placeholder_length(const char* pattern) {
  for (const char* form : {"%lx", "%ld", "%d", "%s"}) {
    if (starts_with(pattern, form)) return form[2] == '\0' ? 2 : 3;
  }
  return 0;
}

// One value that fills a placeholder: a number or a text.
struct Filling {
  bool is_text;
  long number;
  const char* text;
};

// The values of a message's placeholders, in their order in its template.
int fillings_of(Arguments kind, const MessageArguments& arguments, Filling (&out)[2]) {
  switch (kind) {
    case Arguments::none: return 0;
    case Arguments::unit_and_file:
      out[0] = {false, arguments.unit, nullptr};
      out[1] = {true, 0, arguments.file};
      return 2;
    case Arguments::file_and_line:
      out[0] = {true, 0, arguments.file};
      out[1] = {false, arguments.line, nullptr};
      return 2;
    case Arguments::fault_code:
      out[0] = {false, arguments.fault_code, nullptr};
      out[1] = {false, arguments.fault_code, nullptr};
      return 2;
    case Arguments::event: out[0] = {true, 0, arguments.event}; return 1;
  }
  return 0;
}

// The template with its placeholders filled in order: "%s" with a text,
// "%d" and "%ld" with a number in decimal, "%lx" in hexadecimal.
void put_filled(TextBuilder& text, const Message& message, const MessageArguments* arguments) {
  Filling fillings[2];
  const int count = arguments != nullptr ? fillings_of(message.arguments, *arguments, fillings) : 0;
  int next = 0;
  for (const char* pattern = message.text; *pattern != '\0';) {
    const std::size_t length = *pattern == '%' ? placeholder_length(pattern) : 0;
    if (length == 0) {
      text.put(*pattern++);
      continue;
    }
    if (next < count) {
      const Filling& filling = fillings[next++];
      if (filling.is_text) {
        text.put(filling.text);
      } else if (pattern[length - 1] == 'x') {
        text.put_hex(static_cast<unsigned long>(filling.number), 1, false);
      } else {
        text.put_decimal(filling.number);
      }
    }
    pattern += length;
  }
}

// A traceback laid out: its length in the report, and whether the walker
// stopped on its own before the row limit (it found no further frame).
struct LaidOutTraceback {
  std::size_t length;
  bool no_further_frame;
};

// Walks the stack and lays the table out in `out`. For a fault the rows
// start at the faulting instruction when the walk passes it; otherwise they
// start inside this reporting code. A frame of its own in the traceback it
// lays out, as is every step of the report below it.
[[gnu::noinline]] LaidOutTraceback put_traceback(char* out, std::size_t capacity, const FaultOrigin* origin,
                                                 bool verbose) {
  void* addresses[walk_capacity];
  bool walk_faulted = false;
  int found = platform::capture_stack(addresses, walk_capacity, &walk_faulted);
  int start = 0;
  if (origin != nullptr && origin->pc != nullptr) {
    for (int i = 0; i < found; ++i) {
      if (addresses[i] == origin->pc) {
        start = i;
        break;
      }
    }
  }
  int available = found - start;
  int rows = available < traceback_row_limit ? available : traceback_row_limit;
  TracebackFrame frames[traceback_row_limit];
  for (int i = 0; i < rows; ++i) {
    const void* address = addresses[start + i];
    platform::ModuleAddress module{};
    if (platform::describe_address(address, module)) {
      frames[i] = {module.file_name, module.offset, address, module.is_main_executable};
    } else {
      frames[i] = {nullptr, reinterpret_cast<std::uintptr_t>(address), address, false};
    }
  }
  // The walker stopped on its own before the row limit (and before the room
  // given to it): it found no further frame. At exactly the row limit the
  // table ends by the limit, since no further frame is asked for.
  const bool no_further_frame =
      !walk_faulted && found > 0 && found < walk_capacity && available < traceback_row_limit;
  if (verbose) {
    const platform::SavedRegisters* registers = origin != nullptr ? origin->registers : nullptr;
    return {format_verbose_dump(out, capacity, registers, frames, rows, walk_faulted), no_further_frame};
  }
  return {format_traceback(out, capacity, frames, rows, walk_faulted), no_further_frame};
}

// A walk that found no further frame leaves one line feed on the process's
// own standard output, before the report reaches the error stream.
void end_walk_on_standard_output() { platform::write_all(platform::standard_output(), "\n", 1); }

// A frame of its own in the traceback of every severe report.
[[noreturn, gnu::noinline]] void finish_severe(std::uint32_t status, const MessageArguments* arguments) {
  raise_debug_exception_instead(status);
  status = reported_status(status);
  write_report(status, arguments, nullptr);
  end_after_severe_report(status);
}

}  // namespace

std::size_t format_numbered_line(char* out, std::size_t capacity, std::uint32_t status,
                                 const MessageArguments* arguments) {
  TextBuilder text(out, capacity, true);
  text.put(prefix_of(severity_of(status)));
  text.put(" (");
  text.put_decimal(number_of(status));
  text.put("): ");
  // Every number reported is in the catalog; an unknown one still gets a
  // complete line.
  static constexpr Message unknown{0, Severity::none, Arguments::none, "\r\n"};
  const Message* entry = find_message(number_of(status));
  put_filled(text, entry != nullptr ? *entry : unknown, arguments);
  return text.size();
}

std::size_t format_os_line(char* out, std::size_t capacity, int os_error) {
  TextBuilder text(out, capacity, true);
  text.put("forrtl: ");
  const char* description = platform::error_description(os_error);
  if (description != nullptr) {
    text.put(description);
  } else {
    text.put("FormatMessage failed for sysmem message number ");
    text.put_decimal(os_error);
  }
  text.put("\r\n");
  return text.size();
}

void raise_debug_exception_instead(std::uint32_t status) {
  if (number_of(status) == message::noncontinuable) return;
  if (!switch_on("FOR_GENERATE_DEBUG_EXCEPTION") || switch_on("FOR__IS_DEBUGGER_PRESENT")) return;
  platform::raise_fault(platform::FaultKind::noncontinuable);
}

std::uint32_t reported_status(std::uint32_t status) {
  if (number_of(status) != message::noncontinuable && switch_on("FOR_GENERATE_DEBUG_EXCEPTION")) {
    return status_value(Severity::severe, message::noncontinuable);
  }
  return status;
}

// safe in the reports
void append_to_log(const char* path, const char* bytes, std::size_t size) {
  platform::OpenResult log =
      platform::open_file(path, platform::OpenRequest::append_or_create, platform::Access::write_only);
  // A log that cannot be opened leaves the report to the display alone.
  if (!log.stream.valid()) return;
  platform::write_all(log.stream, bytes, size);
  platform::close_stream(log.stream);
}

// safe in the reports
void redirect_error_stream_once(const char* path) {
  if (path == nullptr) return;
  if (error_stream_redirected.exchange(true)) return;
  // A file that cannot be opened leaves the error stream where it was.
  const platform::Stream original = platform::duplicate_stream(platform::standard_error());
  if (platform::reopen_standard_error_for_append(path) != 0) {
    if (original.valid()) platform::close_stream(original);
    return;
  }
  original_error_stream.store(original);
}

// safe in the reports
void write_to_error_stream(const char* bytes, std::size_t size) {
  const platform::Stream original = original_error_stream.load();
  if (original.valid() && error_file_failed.load()) {
    platform::write_all(original, bytes, size);
    return;
  }
  const platform::WriteResult result = platform::write_all(platform::standard_error(), bytes, size);
  if (result.error == 0 || !original.valid()) return;
  // A full disk, a file-size limit: the report must not be lost. It goes on
  // from the start of the line that the file did not take whole, so that
  // the error stream shows whole lines.
  std::size_t from = result.written;
  while (from > 0 && bytes[from - 1] != '\n') --from;
  error_file_failed.store(true);
  platform::write_all(original, bytes + from, size - from);
}

// A frame of its own in the traceback of every report.
[[gnu::noinline]] void write_report(std::uint32_t status, const MessageArguments* arguments,
                                    const FaultOrigin* origin) {
  // A fault inside the report itself must not start a second one over the
  // same buffer; the run then ends with the first report's status.
  if (report_in_progress.exchange(true)) return;
  erase_shown_line();
  redirect_error_stream_once(platform::environment("FORT0"));
  std::size_t length = format_numbered_line(report_buffer, report_capacity, status, arguments);
  if (severity_of(status) == Severity::severe && !switch_on("FOR_DISABLE_STACK_TRACE")) {
    const LaidOutTraceback traceback = put_traceback(report_buffer + length, report_capacity - length, origin,
                                                     switch_on("FOR_ENABLE_VERBOSE_STACK_TRACE"));
    length += traceback.length;
    if (traceback.no_further_frame) end_walk_on_standard_output();
  }
  const char* log = platform::environment("FOR_DIAGNOSTIC_LOG_FILE");
  if (log != nullptr) append_to_log(log, report_buffer, length);
  if (!switch_on("FOR_DISABLE_DIAGNOSTIC_DISPLAY")) {
    write_to_error_stream(report_buffer, length);
  }
  report_in_progress.store(false);
}

void end_after_severe_report(std::uint32_t status) {
  close_files_of_failed_run();
  if (switch_on("FOR__IS_DEBUGGER_PRESENT")) platform::debugger_break();
  platform::exit_process(status);
}

// A frame of its own in the traceback of a failed text-record operation.
[[gnu::noinline]] void report_io_failure(std::uint16_t number, const MessageArguments& unit) {
  // The operating-system line is part of what the error stream shows, so the
  // FORT0 redirection comes before it. It is never copied to the log and is
  // written even when the display of the report is switched off.
  erase_shown_line();
  redirect_error_stream_once(platform::environment("FORT0"));
  if (unit.os_error != 0) {
    char line[512];
    std::size_t length = format_os_line(line, sizeof line, unit.os_error);
    write_to_error_stream(line, length);
  }
  finish_severe(status_value(Severity::severe, number), &unit);
}

void report_condition(std::uint16_t number) {
  finish_severe(status_value(Severity::severe, number), nullptr);
}

void report_internal_check(const char* file, int line) {
  MessageArguments check;
  check.file = file;
  check.line = line;
  finish_severe(status_value(Severity::severe, message::internal_check_failure), &check);
}

}  // namespace diagnostics
