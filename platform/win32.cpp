// The Win32 back end of platform.h (64-bit Windows, built with mingw-w64).
// Every system header of the Windows build is included here or in the other
// win32_ files. The calls that move a stream's bytes go through the table of
// win32_syscalls.h, so that tests can make them fail.
//
// A stream is the system's HANDLE itself; the standard streams are the
// process's standard handles at the moment they are asked for. An error
// number is the system's own error code (GetLastError), kept whole so that
// error_description finds its text; the role of a failed open's code is
// given beside it by open_failure_of.
// Functions marked "safe in the reports" (platform.h) are those that the
// console-event handler and the fault reporter may call.
#include <windows.h>

#include <float.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/open_failures.h"
#include "platform/platform.h"
#include "platform/win32_syscalls.h"

namespace platform {

// The causes of a failed open that the layers above tell apart, by the
// system's error codes.
OpenFailure open_failure_of(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_SUCCESS: return OpenFailure::none;
    // The file, or a directory on its path, does not exist.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenFailure::not_found;
    // A new file that exists.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return OpenFailure::exists;
    // Access refused, or a write-protected medium (both retried for reading).
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return OpenFailure::access_denied;
    // No such drive or device.
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH: return OpenFailure::no_device;
    // Not a valid name, too long, or a chain of links that ends nowhere.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME: return OpenFailure::invalid_name;
    case ERROR_TOO_MANY_OPEN_FILES: return OpenFailure::too_many_open;
    default: return OpenFailure::other;
  }
}

namespace {

// ---------------------------------------------------------------------------
// Descriptors and error codes

int error_number(DWORD code) { return static_cast<int>(code); }

OpenResult failed_open(DWORD code, OpenFailure cause) { return {Stream{}, error_number(code), cause}; }

constexpr DWORD standard_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

// The thread on which a console event is being reported, 0 when none.
std::atomic<DWORD> console_event_thread{0};

HANDLE handle_of(Stream stream) { return reinterpret_cast<HANDLE>(stream.handle()); }

Stream stream_of(HANDLE handle) { return Stream{reinterpret_cast<std::intptr_t>(handle)}; }

// Whether `handle` is one of the process's standard handles.
bool is_standard(HANDLE handle) {
  for (DWORD id : standard_ids) {
    if (GetStdHandle(id) == handle) return true;
  }
  return false;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// "X:" at the start of a name.
bool has_drive(const char* name) {
  return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}

// A name on a drive letter that has no root: the drive does not exist,
// which the system reports as a path that is not found.
bool on_missing_drive(const char* path) {
  char full[MAX_PATH + 1];
  DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full || !has_drive(full)) return false;
  char root[4] = {full[0], ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR;
}

}  // namespace

// ---------------------------------------------------------------------------
// Streams and files

Stream standard_input() { return stream_of(GetStdHandle(STD_INPUT_HANDLE)); }
Stream standard_output() { return stream_of(GetStdHandle(STD_OUTPUT_HANDLE)); }
Stream standard_error() { return stream_of(GetStdHandle(STD_ERROR_HANDLE)); }

StreamKind stream_kind(Stream stream) {
  HANDLE handle = handle_of(stream);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return StreamKind::regular_file;
    case FILE_TYPE_CHAR: return is_console(handle) ? StreamKind::terminal : StreamKind::device;
    case FILE_TYPE_PIPE: return StreamKind::pipe;
    default: return StreamKind::other;
  }
}

namespace {

bool same_letters(const char* text, const char* lower_case, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c == '\0' || c != lower_case[i]) return false;
  }
  return true;
}

}  // namespace

// Names in the device namespace ("\\.\NUL", "\\.\pipe\name", which is
// also the full path that the system gives a reserved name such as NUL or
// CON) are told apart by name: asking a named pipe for its attributes may
// take one of its instances.
StreamKind file_kind(const char* path) {
  const bool device_namespace =
      (path[0] == '\\' && path[1] == '\\' && (path[2] == '.' || path[2] == '?') && path[3] == '\\');
  if (device_namespace) {
    const char* rest = path + 4;
    if (same_letters(rest, "pipe\\", 5)) return StreamKind::pipe;
    // "\\?\X:\..." is an ordinary name in its long form.
    if (!(path[2] == '?' && has_drive(rest))) return StreamKind::device;
  }
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return StreamKind::missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return StreamKind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return StreamKind::device;
  return StreamKind::regular_file;
}

OpenResult open_file(const char* path, OpenRequest request, Access access) {
  DWORD desired = 0;
  switch (access) {
    case Access::read_write: desired = GENERIC_READ | GENERIC_WRITE; break;
    case Access::read_only: desired = GENERIC_READ; break;
    case Access::write_only: desired = GENERIC_WRITE; break;
  }
  // While the tool holds a file, other processes may read it but not write
  // it. A diagnostic log is shared for writing too: parallel runs append to
  // the same log.
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (request) {
    case OpenRequest::existing: break;
    // CREATE_NEW also refuses a symbolic link, dangling or not.
    case OpenRequest::create_new: disposition = CREATE_NEW; break;
    case OpenRequest::open_or_create: disposition = OPEN_ALWAYS; break;
    case OpenRequest::append_or_create:
      // CreateFileA never waits: a named pipe without a free instance is
      // refused at once (ERROR_PIPE_BUSY), and a pipe nobody serves does
      // not exist.
      disposition = OPEN_ALWAYS;
      // Without FILE_WRITE_DATA every write goes to the end of the file.
      desired = FILE_APPEND_DATA | SYNCHRONIZE;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
  }
  // No security attributes: the handle is not inherited by child processes.
  HANDLE handle =
      system_calls().create_file(path, desired, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A drive letter without a root is reported as a path not found.
    if ((code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) && on_missing_drive(path)) {
      return failed_open(code, OpenFailure::no_device);
    }
    return failed_open(code, open_failure_of(error_number(code)));
  }
  return {stream_of(handle), 0, OpenFailure::none};
}

namespace {

bool is_pipe(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_PIPE; }

// The system offers no wait on a pipe that its creator set to PIPE_NOWAIT:
// the next try follows a moment later.
void wait_a_moment() { Sleep(1); }

}  // namespace

// A pipe that the parent left non-waiting (PIPE_NOWAIT) is waited on as a
// waiting one would be: when it is empty, it refuses a read with
// ERROR_NO_DATA, which a waiting pipe never gives on a read.
IoResult read_some(Stream stream, void* buffer, std::size_t size) {
  HANDLE handle = handle_of(stream);
  DWORD want = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
  for (;;) {
    DWORD got = 0;
    if (system_calls().read_file(handle, buffer, want, &got, nullptr) != 0) {
      // A console read that a control-C cut short comes back empty: the
      // event's own report, on its own thread, is let run first.
      if (got == 0 && want > 0 && is_console(handle)) Sleep(0);
      return {static_cast<std::ptrdiff_t>(got), 0};
    }
    DWORD code = GetLastError();
    // The writer of a pipe has gone: the end of the stream, as on a file, but
    // one that the system reports as an error of its own.
    if (code == ERROR_BROKEN_PIPE) return {0, error_number(code)};
    if (code == ERROR_HANDLE_EOF) return {0, 0};
    if (code == ERROR_NO_DATA && is_pipe(handle)) {
      wait_a_moment();
      continue;
    }
    if (code == ERROR_OPERATION_ABORTED) Sleep(0);
    return {-1, error_number(code)};
  }
}

// A non-waiting pipe that is full takes nothing and reports no error (a
// waiting pipe takes all or fails): the write is tried again. Such a pipe
// may take a write whole or not at all, so that one larger than its buffer
// would never go; each try that takes nothing asks for half as much as the
// one before. (On a write, ERROR_NO_DATA means that the reader has closed
// the pipe: a failure like any other.)
// safe in the reports
WriteResult write_all_in_record(Stream stream, const void* bytes, std::size_t size) {
  HANDLE handle = handle_of(stream);
  const char* const first = static_cast<const char*>(bytes);
  std::size_t done = 0;
  DWORD limit = 1u << 30;
  while (done < size) {
    std::size_t left = size - done;
    DWORD chunk = left < limit ? static_cast<DWORD>(left) : limit;
    DWORD put = 0;
    if (system_calls().write_file(handle, first + done, chunk, &put, nullptr) == 0) {
      const DWORD code = GetLastError();
      // A failure without a code is still a failure.
      return {done, error_number(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT)};
    }
    if (put == 0) {
      // Anywhere else a write that takes nothing without an error would loop
      // for ever. The last error code then still holds that of some earlier
      // call.
      if (!is_pipe(handle)) return {done, error_number(ERROR_WRITE_FAULT)};
      if (chunk > 1) limit = chunk / 2;
      wait_a_moment();
    }
    done += put;
  }
  return {done, 0};
}

// Console events wait only in the whole records that the caller opens: a
// write to a pipe may wait for ever.
// safe in the reports
WriteResult write_all(Stream stream, const void* bytes, std::size_t size) {
  return write_all_in_record(stream, bytes, size);
}

int truncate_file(Stream stream, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return error_number(ERROR_INVALID_PARAMETER);
  HANDLE handle = handle_of(stream);
  // The end is set at the file pointer; the pointer is put back afterwards,
  // so that the next write goes where it would have gone.
  LARGE_INTEGER zero{};
  LARGE_INTEGER current{};
  if (SetFilePointerEx(handle, zero, &current, FILE_CURRENT) == 0) return error_number(GetLastError());
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  int error = 0;
  if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) == 0 ||
      system_calls().set_end_of_file(handle) == 0) {
    error = error_number(GetLastError());
  }
  SetFilePointerEx(handle, current, nullptr, FILE_BEGIN);
  return error;
}

// A standard handle that is closed is taken from the process's standard
// handles too, so that a handle opened later under the same value is never
// written as a standard stream.
// safe in the reports
int close_stream(Stream stream) {
  HANDLE handle = handle_of(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return error_number(ERROR_INVALID_HANDLE);
  if (is_standard(handle)) {
    // During a console-event report the interrupted flow may be inside a
    // read of a standard handle, and closing a handle with a read pending
    // waits for the read. The handles are left to the end of the process,
    // which follows at once; what was written has reached the system.
    if (console_event_thread.load() == GetCurrentThreadId()) return 0;
    for (DWORD id : standard_ids) {
      if (GetStdHandle(id) == handle) SetStdHandle(id, INVALID_HANDLE_VALUE);
    }
  }
  if (system_calls().close_handle(handle) == 0) return error_number(GetLastError());
  return 0;
}

// The file's handle becomes the standard error handle; the handle it
// replaces is closed (a copy taken by duplicate_stream stays open).
// safe in the reports
int reopen_standard_error_for_append(const char* path) {
  OpenResult opened = open_file(path, OpenRequest::append_or_create, Access::write_only);
  if (!opened.stream.valid()) return opened.error;
  HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, handle_of(opened.stream));
  if (previous != nullptr && previous != INVALID_HANDLE_VALUE) system_calls().close_handle(previous);
  return 0;
}

// safe in the reports
Stream duplicate_stream(Stream stream) {
  HANDLE original = handle_of(stream);
  if (original == INVALID_HANDLE_VALUE || original == nullptr) return Stream{};
  HANDLE copy = nullptr;
  // Not inheritable: a child process gets only the handles it is given.
  if (DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return Stream{};
  }
  return stream_of(copy);
}

// ---------------------------------------------------------------------------
// Names

// The system's own full path: GetFullPathNameA folds "." and ".."
// lexically and gives the drive-letter form.
bool full_path(const char* name, char* out, std::size_t capacity) {
  if (capacity == 0 || capacity > MAXDWORD) return false;
  DWORD length = GetFullPathNameA(name, static_cast<DWORD>(capacity), out, nullptr);
  // A buffer too small gives the size it needs, terminating zero included.
  return length != 0 && length < capacity;
}

// The system's text for an error code, in English where the system has it.
const char* error_description(int code) {
  if (code == 0) return nullptr;
  const DWORD native = static_cast<DWORD>(code);
  static char text[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageA(flags, nullptr, native, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                                sizeof text, nullptr);
  if (length == 0) length = FormatMessageA(flags, nullptr, native, 0, text, sizeof text, nullptr);
  if (length == 0) return nullptr;
  // The system's texts end with a line end of their own.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
    --length;
  }
  text[length] = '\0';
  return text;
}

const char* environment(const char* key) { return getenv(key); }

// Carriage return and line feed.
const char* text_line_end() { return "\r\n"; }

// The processors of the process's affinity mask (those of its processor
// group). Windows has no processor quota of the kind that the parameter
// names.
int usable_processors(const char*) {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  int processors = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0) {
    for (DWORD_PTR bits = process_mask; bits != 0; bits &= bits - 1) ++processors;
  }
  return processors > 0 ? processors : 1;
}

// ---------------------------------------------------------------------------
// The end of the process

namespace {
// The code of the processor fault being reported, 0 when none.
std::atomic<DWORD> current_fault_code{0};
}  // namespace

// safe in the reports
void exit_process(std::uint32_t status) { ExitProcess(status); }

// Control-C ends the process with STATUS_CONTROL_C_EXIT, as the system
// ends a console program that does not handle it; control-BREAK and
// window-CLOSE exit with their event numbers.
// safe in the reports
void end_after_console_event(int event) {
  if (event == event_control_c) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  ExitProcess(static_cast<UINT>(event));
}

// Without a debugger the process ends with the breakpoint's code, as an
// unhandled breakpoint would end it; the system's own path for unhandled
// exceptions is not taken, since it may start a debugger of its own.
void debugger_break() {
  if (IsDebuggerPresent() != 0) {
    DebugBreak();
    return;
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_BREAKPOINT));
}

void mask_floating_point_exceptions() { _controlfp(_MCW_EM, _MCW_EM); }

// No critical-error box (a drive without its medium), no box for an
// unhandled fault, no box for a file that cannot be found.
void suppress_error_dialogs() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// ---------------------------------------------------------------------------
// Console events

namespace {

std::atomic<ConsoleEventHandler> console_handler{nullptr};
std::atomic<bool> console_event_taken{false};
// The thread that installed the handler: the tool's own thread.
HANDLE tool_thread = nullptr;
DWORD tool_thread_id = 0;

// The whole records that the tool's thread holds open, and whether a console
// event waits for their end (begin_whole_record).
std::atomic<int> open_records{0};
std::atomic<bool> event_waiting{false};

// Stops the tool's thread outside every whole record: while it holds one,
// it runs on until the record is whole or cut back, and stops at its end.
void suspend_tool_thread() {
  event_waiting.store(true);
  SuspendThread(tool_thread);
  while (open_records.load() != 0) {
    ResumeThread(tool_thread);
    Sleep(1);
    SuspendThread(tool_thread);
  }
}

// Runs on a thread that the system starts for the event.
BOOL WINAPI on_console_event(DWORD type) {
  int event = 0;
  switch (type) {
    case CTRL_C_EVENT: event = event_control_c; break;
    case CTRL_BREAK_EVENT: event = event_control_break; break;
    case CTRL_CLOSE_EVENT: event = event_window_close; break;
    default: return FALSE;
  }
  ConsoleEventHandler handler = console_handler.load();
  if (handler == nullptr) return FALSE;
  // One event report at a time: a later event waits until the first has
  // ended the process.
  if (console_event_taken.exchange(true)) {
    Sleep(INFINITE);
    return TRUE;
  }
  console_event_thread.store(GetCurrentThreadId());
  // The report runs while the tool's own thread stands still, as it does on
  // a system that runs the report on the interrupted thread itself: the
  // tool must not go on writing to the units that the report closes, nor
  // report the failed writes that would follow.
  if (tool_thread != nullptr) suspend_tool_thread();
  handler(event);
  return TRUE;
}

}  // namespace

void install_console_event_handler(ConsoleEventHandler handler) {
  console_handler.store(handler);
  if (tool_thread == nullptr) {
    tool_thread_id = GetCurrentThreadId();
    tool_thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tool_thread_id);
  }
  // A process started with control-C disabled (a new process group) keeps
  // it disabled: that flag is separate from the handler list.
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Only the tool's own thread holds whole records open: the event's report,
// on a thread of its own, must never wait for itself. SuspendThread does not
// wait for the thread to stand still, so an outermost record that begins
// after an event has found none open stops here, before it writes.
void begin_whole_record() {
  if (GetCurrentThreadId() != tool_thread_id) return;
  if (open_records.fetch_add(1) == 0 && event_waiting.load()) {
    open_records.fetch_sub(1);
    Sleep(INFINITE);
  }
}

// A console event that came meanwhile stops the thread here, outside the
// record; its report then ends the process.
void end_whole_record() {
  if (GetCurrentThreadId() != tool_thread_id) return;
  if (open_records.fetch_sub(1) == 1 && event_waiting.load()) Sleep(INFINITE);
}

// ---------------------------------------------------------------------------
// Termination requests

// This system ends a process without notice (TerminateProcess, what
// `taskkill /F` does): there is no request to handle.
void install_termination_handler(TerminationHandler) {}

// ---------------------------------------------------------------------------
// Processor faults and the stack walk

namespace {

std::atomic<FaultHandler> fault_handler{nullptr};
PVOID vectored_handler = nullptr;
std::atomic<bool> handling_fault{false};

// The fault is reported on a thread of its own, started at installation
// with a stack of its own: after a stack overflow the faulting thread has
// too little stack left for the report. The faulting thread hands over the
// exception record and the saved registers, then waits; the reporter ends
// the process. The traceback's walk on the reporter starts from the saved
// registers of the fault.
constexpr SIZE_T reporter_stack_size = 256 * 1024;
HANDLE reporter_thread = nullptr;
HANDLE fault_ready = nullptr;
std::atomic<DWORD> reporter_thread_id{0};
EXCEPTION_RECORD fault_record;
CONTEXT fault_registers;
// The bounds of the faulting thread's stack, for the walk from the fault.
ULONG_PTR fault_stack_low = 0;
ULONG_PTR fault_stack_high = 0;

// The stack kept for the faulting thread's handler when its stack
// overflows: enough for the hand-over to the reporter, or for the report
// itself when the reporter could not be started.
constexpr ULONG overflow_reserve = 64 * 1024;

// The exception codes that processor faults raise. Everything else (C++
// exceptions, breakpoints, codes raised by programs) is left to the
// program's own handlers first; the last-chance filter reports what none of
// them handled.
bool is_processor_fault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW: return true;
    default: return false;
  }
}

// The call site of raise_fault while a raised fault is being delivered
// (the instruction after the call), nullptr otherwise.
std::atomic<const void*> raised_at{nullptr};
// Set by raise_fault while the noncontinuable exception is on its way: the
// fault handler may raise it in place of the report of a first fault, and
// it then reaches the handler once more.
std::atomic<bool> noncontinuable_raised{false};

// The exception code that stands for each kind of fault.
DWORD exception_code_of(FaultKind kind) {
  switch (kind) {
    case FaultKind::array_bounds: return static_cast<DWORD>(EXCEPTION_ARRAY_BOUNDS_EXCEEDED);
    case FaultKind::access_violation: return static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION);
    case FaultKind::illegal_instruction: return static_cast<DWORD>(EXCEPTION_ILLEGAL_INSTRUCTION);
    case FaultKind::stack_overflow: return static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW);
    // STATUS_NONCONTINUABLE_EXCEPTION, 0xC0000025.
    case FaultKind::noncontinuable: break;
    case FaultKind::other: break;
  }
  return static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
}

FaultKind kind_of_exception(DWORD code) {
  switch (code) {
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return FaultKind::array_bounds;
    case EXCEPTION_ACCESS_VIOLATION: return FaultKind::access_violation;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: return FaultKind::illegal_instruction;
    case EXCEPTION_STACK_OVERFLOW: return FaultKind::stack_overflow;
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return FaultKind::noncontinuable;
    // Any other fault is reported with its exception code.
    default: return FaultKind::other;
  }
}

// The general registers of a saved CONTEXT, in the order of the processor's
// manuals.
void save_registers(const CONTEXT& state, SavedRegisters& out) {
  const struct {
    const char* name;
    DWORD64 value;
  } order[] = {{"RAX", state.Rax}, {"RBX", state.Rbx},      {"RCX", state.Rcx}, {"RDX", state.Rdx},
               {"RSI", state.Rsi}, {"RDI", state.Rdi},      {"RBP", state.Rbp}, {"RSP", state.Rsp},
               {"R8", state.R8},   {"R9", state.R9},        {"R10", state.R10}, {"R11", state.R11},
               {"R12", state.R12}, {"R13", state.R13},      {"R14", state.R14}, {"R15", state.R15},
               {"RIP", state.Rip}, {"EFLAGS", state.EFlags}};
  out.count = 0;
  for (const auto& r : order) {
    if (out.count < saved_register_capacity) out.entries[out.count++] = {r.name, r.value};
  }
}

// One frame up by the unwind data of the module: the registers become those
// of the caller of the frame at state.Rip. False, with the registers left
// as they were, for a frame without unwind data (a leaf routine).
bool unwind_one_frame(CONTEXT& state) {
  DWORD64 image_base = 0;
  PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(state.Rip, &image_base, nullptr);
  if (function == nullptr) return false;
  PVOID handler_data = nullptr;
  DWORD64 establisher = 0;
  RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, state.Rip, function, &state, &handler_data, &establisher,
                   nullptr);
  return true;
}

// Unwinds the saved registers, frame by frame, to the frame whose
// instruction is `pc`: for a raised fault, from inside the system's raise
// to the call site of raise_fault. The registers stay as they were when
// that frame cannot be reached.
void unwind_to(CONTEXT& state, const void* pc) {
  CONTEXT walked = state;
  const auto target = reinterpret_cast<DWORD64>(pc);
  for (int frame = 0; frame < 8; ++frame) {
    if (walked.Rip == target) {
      state = walked;
      return;
    }
    if (!unwind_one_frame(walked)) return;
  }
}

// Hands the saved fault to the fault handler; ends the process when the
// handler returns.
[[noreturn]] void report_saved_fault() {
  const DWORD code = fault_record.ExceptionCode;
  FaultInfo fault{};
  fault.kind = kind_of_exception(code);
  fault.code = static_cast<long>(code);
  fault.pc = fault_record.ExceptionAddress;
  const void* call_site = raised_at.load();
  if (call_site != nullptr) {
    // Raised by raise_fault: the fault is that of its caller.
    unwind_to(fault_registers, call_site);
    fault.pc = call_site;
  }
  save_registers(fault_registers, fault.registers);
  FaultHandler handler = fault_handler.load();
  if (handler != nullptr) handler(fault);
  // A handler that returns leaves the fault to the system.
  end_by_unhandled_fault(fault.kind, fault.code);
}

DWORD WINAPI run_reporter(LPVOID) {
  WaitForSingleObject(fault_ready, INFINITE);
  report_saved_fault();
}

// On the faulting thread: saves the fault and lets the reporter run; runs
// the report here only when there is no reporter, or when the fault comes
// from the reporter itself. A second fault while the first is being
// reported ends the process with its code, except the noncontinuable
// exception that raise_fault raised (in place of the first fault's report):
// that one is reported on the thread that raised it.
[[noreturn]] void report_exception(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  const bool raised_again =
      code == static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION) && noncontinuable_raised.exchange(false);
  const bool second = handling_fault.exchange(true);
  if ((second && !raised_again) || fault_handler.load() == nullptr) {
    TerminateProcess(GetCurrentProcess(), code);
  }
  fault_record = *pointers->ExceptionRecord;
  fault_registers = *pointers->ContextRecord;
  GetCurrentThreadStackLimits(&fault_stack_low, &fault_stack_high);
  current_fault_code.store(code);
  const bool on_reporter = GetCurrentThreadId() == reporter_thread_id.load();
  if (!on_reporter && reporter_thread != nullptr && SetEvent(fault_ready) != 0) {
    WaitForSingleObject(reporter_thread, INFINITE);
    TerminateProcess(GetCurrentProcess(), code);
  }
  reporter_thread_id.store(GetCurrentThreadId());
  report_saved_fault();
}

LONG WINAPI on_vectored_exception(EXCEPTION_POINTERS* pointers) {
  if (!is_processor_fault(pointers->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  report_exception(pointers);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
  DWORD code = pointers->ExceptionRecord->ExceptionCode;
  // A breakpoint without a debugger ends the process the system's way.
  if (code == EXCEPTION_BREAKPOINT || code == EXCEPTION_SINGLE_STEP) return EXCEPTION_CONTINUE_SEARCH;
  report_exception(pointers);
}

bool in_some_module(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExA(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             static_cast<LPCSTR>(address), &module) != 0;
}

// The walk from the saved registers of the fault, by the unwind tables of
// the modules: the faulting instruction first, then each return address.
// A frame without unwind data is a leaf routine, whose return address is at
// the stack pointer, or just above the two registers that the stack probe
// of large frames (which has no unwind data) pushes before it touches the
// stack: the first of the three slots that holds an address in a module.
// The walk ends where the stack pointer leaves the faulting thread's stack,
// so that a corrupted frame never makes it read elsewhere.
int walk_from_fault(void** frames, int capacity) {
  CONTEXT registers = fault_registers;
  int found = 0;
  while (found < capacity) {
    if (registers.Rip == 0) break;
    frames[found++] = reinterpret_cast<void*>(registers.Rip);
    if (!unwind_one_frame(registers)) {
      DWORD64 slot = registers.Rsp;
      DWORD64 return_address = 0;
      for (int pushed = 0; pushed < 3 && slot + 8 <= fault_stack_high && slot >= fault_stack_low; ++pushed) {
        DWORD64 value = *reinterpret_cast<const DWORD64*>(slot);
        slot += 8;
        if (in_some_module(reinterpret_cast<const void*>(value))) {
          return_address = value;
          break;
        }
      }
      if (return_address == 0) break;
      registers.Rip = return_address;
      registers.Rsp = slot;
    }
    if (registers.Rsp < fault_stack_low || registers.Rsp >= fault_stack_high) break;
  }
  return found;
}

const char* name_of_module(HMODULE module);

}  // namespace

void install_fault_handler(FaultHandler handler) {
  fault_handler.store(handler);
  // The program's own name is looked up in its folder now: inside a fault's
  // report that search could wait on a lock that the faulting thread holds.
  name_of_module(GetModuleHandleA(nullptr));
  ULONG reserve = overflow_reserve;
  SetThreadStackGuarantee(&reserve);
  if (reporter_thread == nullptr) {
    fault_ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (fault_ready != nullptr) {
      DWORD id = 0;
      reporter_thread = CreateThread(nullptr, reporter_stack_size, run_reporter, nullptr,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
      reporter_thread_id.store(id);
    }
  }
  if (vectored_handler == nullptr) vectored_handler = AddVectoredExceptionHandler(1, on_vectored_exception);
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

namespace {

// The system's own handling of processor faults again, so that a fault
// raised afterwards ends the process the system's way.
void restore_default_fault_handling() {
  if (vectored_handler != nullptr) RemoveVectoredExceptionHandler(vectored_handler);
  vectored_handler = nullptr;
  SetUnhandledExceptionFilter(nullptr);
}

}  // namespace

// Not inlined, so that the return address is the call site of the check
// that raised the fault. The exception is raised as a processor would raise
// it, and reaches the same handlers.
[[gnu::noinline]] void raise_fault(FaultKind kind) {
  if (fault_handler.load() == nullptr) end_by_unhandled_fault(kind, 0);
  raised_at.store(__builtin_return_address(0));
  if (kind == FaultKind::noncontinuable) noncontinuable_raised.store(true);
  RaiseException(exception_code_of(kind), EXCEPTION_NONCONTINUABLE, 0, nullptr);
  // Not reached: a noncontinuable exception never returns.
  end_by_unhandled_fault(kind, 0);
}

// The system's own handling is restored, and the process ends with the
// fault's exception code, as an unhandled fault ends it when no debugger
// takes it.
// safe in the reports
void end_by_unhandled_fault(FaultKind kind, long code) {
  restore_default_fault_handling();
  const DWORD status = code != 0 ? static_cast<DWORD>(code) : exception_code_of(kind);
  TerminateProcess(GetCurrentProcess(), status);
  ExitProcess(status);
}

// A closed pipe or a full disk comes back from WriteFile as an error code;
// no signal is raised on this system.
void turn_write_failures_into_errors() {}

int capture_stack(void** frames, int capacity, bool* walk_faulted) {
  if (walk_faulted != nullptr) *walk_faulted = false;
  if (capacity <= 0) return 0;
  int found = 0;
  // On the reporter, during a fault report: the walk of the faulting thread.
  if (current_fault_code.load() != 0 && GetCurrentThreadId() == reporter_thread_id.load() &&
      fault_stack_high != 0) {
    found = walk_from_fault(frames, capacity);
  } else {
    // The walker takes fewer than 63 frames per call on some versions of
    // the system; later calls continue where the previous one ended.
    while (found < capacity) {
      DWORD want = static_cast<DWORD>(capacity - found < 62 ? capacity - found : 62);
      USHORT got = RtlCaptureStackBackTrace(static_cast<DWORD>(found), want, frames + found, nullptr);
      found += got;
      if (got < want) break;
    }
  }
  // After the thread's start routine the walk may go on with entries that
  // are zero or lie in no module; the walk ends before the first of them.
  for (int i = 0; i < found; ++i) {
    if (frames[i] == nullptr || !in_some_module(frames[i])) return i;
  }
  return found;
}

namespace {

// One copy of each module's file name; the traceback keeps pointers to them.
struct ModuleName {
  HMODULE module;
  char name[MAX_PATH];
};
ModuleName module_names[16];
int module_name_count = 0;

const char* name_of_module(HMODULE module) {
  for (int i = 0; i < module_name_count; ++i) {
    if (module_names[i].module == module) return module_names[i].name;
  }
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return nullptr;
  const char* name = path;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') name = path + i + 1;
  }
  // The program's path is the name it was started by, in the letter case
  // typed, with ".exe" added where it was left out; the directory entry
  // holds the file's own name. The search runs once, when the fault handler
  // is installed; other modules keep the name they were loaded by.
  WIN32_FIND_DATAA entry_data;
  if (module == GetModuleHandleA(nullptr)) {
    HANDLE found = FindFirstFileA(path, &entry_data);
    if (found != INVALID_HANDLE_VALUE) {
      FindClose(found);
      name = entry_data.cFileName;
    }
  }
  if (module_name_count == static_cast<int>(sizeof module_names / sizeof module_names[0])) return nullptr;
  ModuleName& entry = module_names[module_name_count];
  entry.module = module;
  strcpy(entry.name, name);
  ++module_name_count;
  return entry.name;
}

}  // namespace

bool describe_address(const void* pc, ModuleAddress& out) {
  HMODULE module = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(pc), &module) == 0) {
    return false;
  }
  const char* name = name_of_module(module);
  out.file_name = name != nullptr ? name : "";
  out.offset = reinterpret_cast<std::uintptr_t>(pc) - reinterpret_cast<std::uintptr_t>(module);
  out.is_main_executable = module == GetModuleHandleA(nullptr);
  return true;
}

}  // namespace platform
