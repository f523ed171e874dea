// The operating-system layer: every service the tool takes from the system,
// behind a handful of free functions. Nothing above this layer includes a
// system header or looks at errno; failures come back as the system's error
// number in the result, and the layers above decide what they mean.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Bytes moved by a read, or the system's error number.
// count >= 0 and error == 0 on success; count == -1 and error != 0 on failure.
// count == 0 and error != 0: the end of the stream, which the system reported
// as an error of its own (a pipe whose writer has gone, on systems that say
// so); error is its code, for the text that the end-of-file report shows.
struct IoResult {
  std::ptrdiff_t count;
  int error;
};

// What a stream or a name is connected to.
enum class StreamKind {
  terminal,      // a console or terminal
  regular_file,  // a file on disk
  pipe,          // a pipe, a named pipe or a socket
  device,        // any other character device (the null device, ...)
  directory,
  other,   // anything else (a block device, ...)
  missing  // by name only: nothing of that name can be reached
};
StreamKind stream_kind(int fd);
// The kind of what `path` names, through symbolic links. Nothing is opened,
// so a named pipe is not waited on; a terminal named by its device file is a
// device here (stream_kind of the opened stream tells it apart).
StreamKind file_kind(const char* path);

enum class OpenRequest {
  existing,        // the file must exist
  create_new,      // the file must not exist; a symbolic link counts as existing
  open_or_create,  // open if present, create otherwise; content kept until cut
  // For diagnostic logs: writes go to the end. The open never waits: a file
  // that cannot be had at once (a named pipe without a reader) is refused,
  // and once open, writes wait as usual, so that a slow reader gets it all.
  append_or_create
};
enum class Access { read_write, read_only, write_only };

// Why an open failed, by role: the causes the layers above tell apart.
enum class OpenFailure {
  none,
  not_found,      // the file, or a directory on its path, does not exist
  exists,         // a file that must be new exists
  access_denied,  // permission refused, or a write-protected medium
  no_device,      // the drive or device does not exist
  invalid_name,   // not a valid name on this system, or too long
  too_many_open,  // the process or the system has too many open files
  other           // any other refusal; the system's own text says why
};

// The role of the system's error number `error` in a failed open.
OpenFailure open_failure_of(int error);

// fd >= 3 on success (never one of the standard streams, even when one of
// them is closed), else fd == -1, error holds the system's error number (for
// the system's own text) and cause its role. A name that holds a zero byte
// cannot be passed to the system; the caller checks that before it opens.
struct OpenResult {
  int fd;
  int error;
  OpenFailure cause;
};
OpenResult open_file(const char* path, OpenRequest request, Access access);

// One read of at most `size` bytes; interrupted reads are retried.
IoResult read_some(int fd, void* buffer, std::size_t size);

// Writes all `size` bytes, retrying interrupted and partial writes. The
// result holds the bytes the system took, and the system's error number:
// 0 when it took them all, else the error that stopped the write.
struct WriteResult {
  std::size_t written;
  int error;
};
WriteResult write_all(int fd, const void* bytes, std::size_t size);

// Cuts the file to `length` bytes. Returns 0 or the system's error number.
int truncate_file(int fd, std::uint64_t length);

// Closes the stream. Returns 0 or the system's error number.
int close_stream(int fd);

// Forms the absolute form of `name` against the current directory, with "."
// and ".." segments and repeated separators folded lexically (symbolic links
// are not resolved). Returns false when it cannot be formed or when it would
// not fit in `capacity` bytes including the terminating zero byte.
bool full_path(const char* name, char* out, std::size_t capacity);

// The system's own text for an error number, or nullptr when it has none.
const char* error_description(int code);

// The value of an environment variable, or nullptr when it is not set.
const char* environment(const char* key);

// The line end of the system's text files: "\n", or "\r\n" where text
// lines end with carriage return and line feed.
const char* text_line_end();

// Reopens stream `fd` for appending on the file `path` (created when
// missing), so that everything later written to `fd` goes to the file's end.
// Returns 0 or the system's error number. Async-signal-safe.
int reopen_for_append(int fd, const char* path);

// A second descriptor (>= 3, not inherited by child processes) for what
// stream `fd` is connected to, so that it can still be reached after `fd`
// is reopened elsewhere. Returns it, or -1 when `fd` is not open or cannot
// be copied. Async-signal-safe.
int duplicate_stream(int fd);

// Ends the process with the 32-bit status value; the system keeps its low 8
// bits. Nothing buffered is flushed and no destructor runs.
[[noreturn]] void exit_process(std::uint32_t status);

// Asks a debugger, if one is attached, to stop here. Without one the
// process ends the way the system ends an unhandled breakpoint; the fault
// handler never takes it.
void debugger_break();

// Leaves every floating-point condition masked: no floating-point operation
// raises a fault; results follow the default rules (infinities, NaNs).
void mask_floating_point_exceptions();

// Tells the system not to show its own error dialogs (critical errors,
// unhandled faults, a missing medium) for the rest of the run, so that an
// unattended run ends instead of waiting for someone to click. Systems
// without such dialogs have nothing to suppress.
void suppress_error_dialogs();

// Console events: control-C (event 0, SIGINT), control-BREAK (event 1,
// SIGQUIT) and window-CLOSE (event 2, SIGHUP). The handler runs in signal
// context and must restrict itself to async-signal-safe calls.
inline constexpr int event_control_c = 0;
inline constexpr int event_control_break = 1;
inline constexpr int event_window_close = 2;
using ConsoleEventHandler = void (*)(int event);
void install_console_event_handler(ConsoleEventHandler handler);

// Ends the process after the report of a console event. An interrupted run
// never ends as a success: control-C ends the process as the system ends an
// interrupted one (here by the interrupt signal's default action, which a
// shell reports as 130); control-BREAK and window-CLOSE exit with their
// event numbers, 1 and 2. Async-signal-safe.
[[noreturn]] void end_after_console_event(int event);

// Termination requests: the signals whose default action ends the process
// and that are neither console events, processor faults nor the ignored
// write signals (SIGTERM, which `kill` and service managers send, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT,
// SIGSYS, SIGABRT and the real-time signals). On such a request the handler
// runs, in signal context (async-signal-safe calls only), and then the
// process ends by the same signal, as its default action would have ended
// it. A request that comes while write_all is handing bytes over waits
// until that write has ended, so that the bytes given to one write (a whole
// record) are never cut off; nothing is written after them. A signal that
// the process inherited as ignored stays ignored, and one that already has
// a handler (a run-time library's) keeps it. A system without such requests
// (one that ends a process without notice) has nothing to handle.
using TerminationHandler = void (*)();
void install_termination_handler(TerminationHandler handler);

// Processor faults: those the system delivers (on this system as signals:
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP), the array-bounds fault that the
// index checks raise and the noncontinuable exception raised for a debugger.
// For a delivered fault the handler runs on an alternate stack, so a stack
// overflow reaches it too; for a raised one it runs on the stack of the call
// that raised it. Only the first fault reaches it, with one exception: the
// noncontinuable exception, which the handler itself may raise in place of
// the report of the first fault, reaches it once more.
enum class FaultKind {
  array_bounds,         // raised by raise_fault
  access_violation,     // an invalid memory access
  illegal_instruction,  // an invalid instruction
  stack_overflow,       // an invalid access at the edge of the stack
  // Raised by raise_fault as a real exception of the system (on this system
  // the signal SIGTRAP), so that a debugger stops at it; it cannot be
  // continued.
  noncontinuable,
  other  // any other fault; `code` says which
};

// The saved general registers of the processor the tool was built for, by
// the names its manuals give them ("RIP", "X0"), in their usual order.
struct SavedRegister {
  const char* name;
  std::uint64_t value;
};
inline constexpr int saved_register_capacity = 40;
struct SavedRegisters {
  int count;  // 0 where the register layout is not known
  SavedRegister entries[saved_register_capacity];
};

struct FaultInfo {
  FaultKind kind;
  long code;            // the system's code of the fault (here its signal number; 0 when raised,
                        // SIGTRAP for the noncontinuable exception, which is raised as that signal)
  const void* address;  // the faulting data address, when there is one
  const void* pc;       // the faulting instruction, or the call that raised the fault
  SavedRegisters registers;
};
using FaultHandler = void (*)(const FaultInfo& fault);
void install_fault_handler(FaultHandler handler);

// Raises a fault of `kind` here, as the processor would: the registers at the
// call are captured (those on entry, with the instruction and stack pointer
// of the call site) and the installed handler gets them, with `pc` the
// return address of this call, so that the handler's stack walk starts at the
// caller. Without a handler (or when it returns) the process ends as by an
// unhandled fault of that kind. The noncontinuable exception passes through
// the system's own delivery first, where a debugger sees it; if it comes
// back (a debugger let it go), it is handed to the handler all the same.
[[noreturn]] void raise_fault(FaultKind kind);

// Ends the process the way the system ends an unhandled fault of `kind`
// (`code` as in FaultInfo), with the system's own fault handling restored.
[[noreturn]] void end_by_unhandled_fault(FaultKind kind, long code);

// Restores the system's default action for the fault signals, so that a
// fault raised again afterwards ends the process the system's way.
void restore_default_fault_handling();

// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file-size limit
// comes back as a failed write instead of ending the process silently.
void ignore_write_signals();

// Stack walk: up to `capacity` return addresses, innermost first. Returns the
// number found. Safe to call from a signal handler once it has been called
// before (the first call may load the unwinder). When the walk itself faults
// (a corrupted stack) and the fault handler is installed, the walk is cut
// short, the frames found until then are returned and `walk_faulted`, when
// not null, is set to true.
int capture_stack(void** frames, int capacity, bool* walk_faulted = nullptr);

// The executable module that holds a code address: its file name without the
// directory, the address's offset within it, and whether it is the tool's own
// executable. Returns false when the address lies in no known module.
struct ModuleAddress {
  const char* file_name;
  std::uintptr_t offset;
  bool is_main_executable;
};
bool describe_address(const void* pc, ModuleAddress& out);

}  // namespace platform
