// The operating-system layer: every service the tool takes from the system,
// behind a handful of free functions. Nothing above this layer includes a
// system header or knows how a system names its streams, errors or signals;
// failures come back as the system's error number in the result, and the
// layers above decide what they mean. Each back end (posix.cpp, win32.cpp)
// speaks of its own system in its own words.
#pragma once

#include <cstddef>
#include <cstdint>

// "Safe in the reports": the call may be made from the console-event report
// and from a termination request's handler, which may come while the tool's
// own flow is anywhere, even inside another call of this layer. Where the
// system runs them inside that flow, such a call takes no lock and
// allocates nothing.

namespace platform {

// A stream the process holds: a file, a pipe, a device or the console. The
// value is the back end's own (a descriptor, a handle), kept whole; the
// layers above only pass it back. A default-constructed stream is invalid:
// no call gives it for a stream that is open.
class Stream {
 public:
  constexpr Stream() = default;
  constexpr explicit Stream(std::intptr_t handle) : handle_(handle) {}
  // The back end's value, for the back end and its tests.
  constexpr std::intptr_t handle() const { return handle_; }
  constexpr bool valid() const { return handle_ != invalid_handle; }
  friend constexpr bool operator==(Stream, Stream) = default;

 private:
  static constexpr std::intptr_t invalid_handle = -1;
  std::intptr_t handle_ = invalid_handle;
};

// The process's standard streams, as they are at the call.
Stream standard_input();
Stream standard_output();
Stream standard_error();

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
StreamKind stream_kind(Stream stream);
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

// A valid stream on success (never one of the standard streams, even when
// one of them is closed), else an invalid one, error holds the system's
// error number (for the system's own text) and cause its role. A name that
// holds a zero byte cannot be passed to the system; the caller checks that
// before it opens.
struct OpenResult {
  Stream stream;
  int error;
  OpenFailure cause;
};
OpenResult open_file(const char* path, OpenRequest request, Access access);

// What tells one file from another on its system, whatever the names it
// goes by: the device (on Windows the volume's serial number) and the
// file's index on it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file that `stream` is open on. Returns 0 or the
// system's error number.
int stream_identity(Stream stream, FileIdentity& out);
// The identity of the file that `path` names, through symbolic links.
// Returns 0 or the system's error number.
int file_identity(const char* path, FileIdentity& out);
// Whether anything goes by the name `path`: a file, a directory, a device,
// a symbolic link (dangling or not).
bool name_in_use(const char* path);
// Removes the name `path` when it still names the file of `identity`
// itself (not a symbolic link to it); anything else of that name is left
// as it is. The file must no longer be open in this process. Returns true
// when it was removed. Safe in the reports.
bool remove_file_if_same(const char* path, const FileIdentity& identity);

// One read of at most `size` bytes; interrupted reads are retried.
IoResult read_some(Stream stream, void* buffer, std::size_t size);

// Writes all `size` bytes, retrying interrupted and partial writes (and
// waiting on a stream that the parent left non-waiting). The result holds
// the bytes the system took, and the system's error number: 0 when it took
// them all, else the error that stopped the write.
struct WriteResult {
  std::size_t written;
  int error;
};
WriteResult write_all(Stream stream, const void* bytes, std::size_t size);

// Cuts the file to `length` bytes. Returns 0 or the system's error number.
int truncate_file(Stream stream, std::uint64_t length);

// A record of a file on its way to the disk: from begin_whole_record to the
// matching end_whole_record the caller writes the record and, where the
// write failed in part, cuts the file back to its last whole record. An
// interruption that comes meanwhile (a termination request or a console
// event) waits for the end, so that the file never keeps part of a record;
// at the end the process then ends as the interruption would have ended it.
// Pairs nest; the outermost end acts.
// Only for what ends soon: a write to a file, a cut, never a pipe's wait.
void begin_whole_record();
void end_whole_record();

// The write of write_all, for a caller that holds a whole record open (which
// makes the interruptions wait): without the wait for termination requests
// that write_all keeps for itself.
WriteResult write_all_in_record(Stream stream, const void* bytes, std::size_t size);

// Closes the stream. Returns 0 or the system's error number.
int close_stream(Stream stream);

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

// How many threads of this process the system runs at once at most: the
// processors of its affinity mask, and no more than the processor quota of
// its control group (and of the groups above it) allows, rounded up, where
// one is set. At least 1. `quota_root` is where the back end looks for the
// quotas instead of the system's own place (a test's tree of files); a back
// end whose system has no such quotas ignores it.
int usable_processors(const char* quota_root = nullptr);

// Reopens the standard error stream for appending on the file `path`
// (created when missing), so that everything later written to it (to the
// stream that standard_error() gives from then on) goes to the file's end.
// Returns 0 or the system's error number. Safe in the reports.
int reopen_standard_error_for_append(const char* path);

// A second stream (not inherited by child processes, never one of the
// standard streams) for what `stream` is connected to, so that it can still
// be reached after `stream` is reopened elsewhere. Returns it, or an invalid
// stream when `stream` is not open or cannot be copied. Safe in the reports.
Stream duplicate_stream(Stream stream);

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

// Console events: control-C (event 0), control-BREAK (event 1) and
// window-CLOSE (event 2), or what the system sends in their place. The
// handler may run while the interrupted flow is anywhere, and must restrict
// itself to calls that are safe in the reports. An event waits for the end
// of a whole record (begin_whole_record), as a termination request does.
inline constexpr int event_control_c = 0;
inline constexpr int event_control_break = 1;
inline constexpr int event_window_close = 2;
using ConsoleEventHandler = void (*)(int event);
void install_console_event_handler(ConsoleEventHandler handler);

// Ends the process after the report of a console event. An interrupted run
// never ends as a success: control-C ends the process as the system ends an
// interrupted one; control-BREAK and window-CLOSE exit with their event
// numbers, 1 and 2. Safe in the reports.
[[noreturn]] void end_after_console_event(int event);

// Termination requests: the notices by which the system, or another
// process, asks the process to end, other than the console events and the
// processor faults. On such a request the handler runs (calls that are safe
// in the reports only), and then the process ends as the request would have
// ended it unhandled. A request that comes while write_all is handing bytes
// over waits until that write has ended, so that the bytes given to one
// write (a whole record) are never cut off; nothing is written after them.
// Inside a whole record (begin_whole_record) it waits until the record's end.
// A request that the process inherited as ignored stays ignored, and one
// that already has a handler (a run-time library's) keeps it. A system
// without such requests (one that ends a process without notice) has
// nothing to handle.
using TerminationHandler = void (*)();
void install_termination_handler(TerminationHandler handler);

// Processor faults: those the system delivers (invalid accesses and
// instructions, arithmetic faults, breakpoints), the array-bounds fault that
// the index checks raise and the noncontinuable exception raised for a
// debugger. For a delivered fault the handler runs on a stack kept for it,
// so that a stack overflow reaches it too; for a raised one it runs on the
// stack of the call that raised it. Only the first fault reaches it, with
// one exception: the noncontinuable exception, which the handler itself may
// raise in place of the report of the first fault, reaches it once more.
enum class FaultKind {
  array_bounds,         // raised by raise_fault
  access_violation,     // an invalid memory access
  illegal_instruction,  // an invalid instruction
  stack_overflow,       // an invalid access at the edge of the stack
  // Raised by raise_fault as a real exception of the system, so that a
  // debugger stops at it; it cannot be continued.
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
  // The system's own code of the fault; 0 when raise_fault raised it, except
  // for the noncontinuable exception, which has the code of the system's
  // exception that it is raised as.
  long code;
  const void* pc;  // the faulting instruction, or the call that raised the fault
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

// A write to a pipe that nobody reads, or beyond a limit on the size of
// files, comes back as a failed write with its error number, on systems that
// would otherwise end the process without a word.
void turn_write_failures_into_errors();

// Stack walk: up to `capacity` return addresses, innermost first. Returns the
// number found. Safe in the reports once it has been called before (the
// first call may load the unwinder). When the walk itself faults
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
