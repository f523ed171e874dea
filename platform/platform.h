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

// Bytes moved by a read or a write, or the system's error number.
// count >= 0 and error == 0 on success; count == -1 and error != 0 on failure.
struct IoResult {
  std::ptrdiff_t count;
  int error;
};

// What a stream is connected to. Terminals and files are read in blocks,
// anything else (a pipe, a socket) one byte per read.
enum class StreamKind { terminal, regular_file, other };
StreamKind stream_kind(int fd);

enum class OpenRequest {
  existing,         // the file must exist
  create_new,       // the file must not exist; a symbolic link counts as existing
  open_or_create,   // open if present, create otherwise; content kept until cut
  append_or_create  // for diagnostic logs: writes go to the end
};
enum class Access { read_write, read_only, write_only };

// fd >= 3 on success (never one of the standard streams, even when one of
// them is closed), else fd == -1 and error holds the system's error number.
// A name that holds a zero byte cannot be passed to the system; the caller
// checks that before it opens.
struct OpenResult {
  int fd;
  int error;
};
OpenResult open_file(const char* path, OpenRequest request, Access access);

// One read of at most `size` bytes; interrupted reads are retried.
IoResult read_some(int fd, void* buffer, std::size_t size);

// Writes all `size` bytes, retrying interrupted and partial writes. On a
// failure, `count` in the result is -1 and the bytes already taken by the
// system are reported through `written` when it is not null.
IoResult write_all(int fd, const void* bytes, std::size_t size, std::size_t* written = nullptr);

// Cuts the file to `length` bytes. Returns 0 or the system's error number.
int truncate_file(int fd, std::uint64_t length);

// Closes the stream. Returns 0 or the system's error number.
int close_stream(int fd);

// Forms the absolute form of `name` against the current directory, with "."
// and ".." segments and repeated slashes folded lexically (symbolic links are
// not resolved). Returns false when it cannot be formed or when it would not
// fit in `capacity` bytes including the terminating zero byte.
bool full_path(const char* name, char* out, std::size_t capacity);

// The folding step of full_path on its own: `name` joined to `directory`
// (an absolute name ignores the directory) and folded lexically; "/.." stays
// "/", and a name that ends in a slash keeps it. Returns false when the result
// would not fit in `capacity` bytes including the terminating zero byte.
bool fold_full_path(const char* directory, const char* name, char* out, std::size_t capacity);

// The system's own text for an error number, or nullptr when it has none.
const char* error_description(int code);

// The value of an environment variable, or nullptr when it is not set.
const char* environment(const char* key);

// Reopens stream `fd` for appending on the file `path` (created when
// missing), so that everything later written to `fd` goes to the file's end.
// Returns 0 or the system's error number. Async-signal-safe.
int reopen_for_append(int fd, const char* path);

// Ends the process with the 32-bit status value; the system keeps its low 8
// bits. Nothing buffered is flushed and no destructor runs.
[[noreturn]] void exit_process(std::uint32_t status);

// Ends the process by the default action of `signal_number`, as if the
// signal had never been caught (a shell then reports 128 + the number).
[[noreturn]] void end_by_signal(int signal_number);

// Asks a debugger, if one is attached, to stop here.
void debugger_break();

// The signal numbers that the layers above need by role.
extern const int signal_interrupt;            // control-C
extern const int signal_access_violation;     // an invalid memory access
extern const int signal_illegal_instruction;  // an invalid instruction

// Leaves every floating-point condition masked: no floating-point operation
// raises a fault; results follow the default rules (infinities, NaNs).
void mask_floating_point_exceptions();

// Console events: control-C (event 0, SIGINT), control-BREAK (event 1,
// SIGQUIT) and window-CLOSE (event 2, SIGHUP). The handler runs in signal
// context and must restrict itself to async-signal-safe calls.
inline constexpr int event_control_c = 0;
inline constexpr int event_control_break = 1;
inline constexpr int event_window_close = 2;
using ConsoleEventHandler = void (*)(int event);
void install_console_event_handler(ConsoleEventHandler handler);

// Processor faults delivered as signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE).
// The handler runs on an alternate stack, so a stack overflow reaches it too.
struct FaultInfo {
  int signal_number;
  int signal_code;      // si_code
  const void* address;  // the faulting data address, when there is one
  const void* pc;       // the faulting instruction, when known
  const void* context;  // the saved register state (ucontext_t), or nullptr
  std::size_t context_size;
  bool stack_overflow;  // the faulting address lies at the edge of the stack
};
using FaultHandler = void (*)(const FaultInfo& fault);
void install_fault_handler(FaultHandler handler);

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
