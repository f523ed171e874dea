// The POSIX back end of platform.h (Linux with the GNU C library). Every
// system header of the tool is included here or in the other posix_ files.
// Functions marked "safe in the reports" (platform.h) are those that the
// signal handlers may call.
//
// The divisions of this file, in order; each opens with its own helpers in
// an unnamed namespace, followed by the functions of platform.h it holds:
//   Streams and files        descriptors, opens, reads and writes (waiting on
//                            a stream left non-blocking), cuts, closes
//   Names                    full paths (posix_paths.h), error texts, the
//                            environment, the line end
//   Signal actions           take_signal, through which every action is set,
//                            and the raise of a signal with its default action
//   The end of the process   exit, the end after a console event, the break
//   Console events and termination requests
//                            SIGINT, SIGQUIT and SIGHUP as the three events,
//                            the other signals that end a process as
//                            requests, and the whole records and writes that
//                            make them wait
//   Processor faults and the stack walk
//                            the fault signals on the alternate stack, the
//                            registers of each processor, raise_fault, the
//                            stack overflow's signs (stack_overflow.h)
//   Modules                  the module of a code address, by the loader's
//                            lists of loaded objects
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fenv.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/open_failures.h"
#include "platform/platform.h"
#include "platform/posix_paths.h"
#include "platform/posix_syscalls.h"
#include "platform/stack_overflow.h"

namespace platform {

// ---------------------------------------------------------------------------
// Streams and files

// A stream is a file descriptor; the standard streams are 0, 1 and 2.

namespace {

int descriptor(Stream stream) { return static_cast<int>(stream.handle()); }

StreamKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return StreamKind::regular_file;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return StreamKind::pipe;
  if (S_ISCHR(mode)) return StreamKind::device;
  if (S_ISDIR(mode)) return StreamKind::directory;
  return StreamKind::other;
}

OpenResult failed_open(int error) { return {Stream{}, error, open_failure_of(error)}; }

// A stream that a parent left non-blocking refuses a read or a write that
// would wait; the tool then waits for the stream itself, as it would on a
// blocking one.
bool would_wait(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// safe in the reports
// Waits until the stream is ready for `events` (or has ended, or failed:
// the next call tells which). False when the wait itself failed.
bool wait_until_ready(int fd, short events) {
  struct pollfd stream {};
  stream.fd = fd;
  stream.events = events;
  for (;;) {
    if (poll(&stream, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// The scope of one write_all: a termination request that comes inside it
// waits until the write has ended (and every whole record with it), and is
// acted on then (defined with the termination requests).
// safe in the reports
class DeferredTermination {
 public:
  DeferredTermination();
  ~DeferredTermination();
  DeferredTermination(const DeferredTermination&) = delete;
  DeferredTermination& operator=(const DeferredTermination&) = delete;
};

// safe in the reports
// The write loop: `put` is what the first write of the `size` bytes from
// `first` on took. The bytes taken are counted and the rest written again,
// across interruptions, short counts and a stream that would wait, until
// all are taken or the system refuses.
[[gnu::noinline]] WriteResult write_rest(int fd, const char* first, std::size_t size, ssize_t put) {
  std::size_t done = 0;
  for (;;) {
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else {
      // A write that takes nothing without an error would loop for ever.
      const int error = put < 0 ? errno : EIO;
      if (error != EINTR && !(would_wait(error) && wait_until_ready(fd, POLLOUT))) return {done, error};
    }
    if (done == size) return {done, 0};
    put = system_calls().write(fd, first + done, size - done);
  }
}

}  // namespace

Stream standard_input() { return Stream{STDIN_FILENO}; }
Stream standard_output() { return Stream{STDOUT_FILENO}; }
Stream standard_error() { return Stream{STDERR_FILENO}; }

StreamKind stream_kind(Stream stream) {
  const int fd = descriptor(stream);
  if (isatty(fd) == 1) return StreamKind::terminal;
  struct stat status {};
  if (fstat(fd, &status) != 0) return StreamKind::other;
  return kind_of_mode(status.st_mode);
}

StreamKind file_kind(const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0) return StreamKind::missing;
  return kind_of_mode(status.st_mode);
}

OpenFailure open_failure_of(int error) {
  switch (error) {
    case 0: return OpenFailure::none;
    case ENOENT:
    case ENOTDIR: return OpenFailure::not_found;
    case EEXIST: return OpenFailure::exists;
    case EACCES:
    case EPERM:
    case EROFS: return OpenFailure::access_denied;
    case ENXIO:
    case ENODEV: return OpenFailure::no_device;
    case ENAMETOOLONG:
    case ELOOP: return OpenFailure::invalid_name;
    case EMFILE:
    case ENFILE: return OpenFailure::too_many_open;
    default: return OpenFailure::other;
  }
}

OpenResult open_file(const char* path, OpenRequest request, Access access) {
  // O_NOCTTY: a terminal opened by name must not become the controlling one.
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case Access::read_write: flags |= O_RDWR; break;
    case Access::read_only: flags |= O_RDONLY; break;
    case Access::write_only: flags |= O_WRONLY; break;
  }
  switch (request) {
    case OpenRequest::existing: break;
    // O_EXCL also refuses a symbolic link, dangling or not, so a new file is
    // never created through one and an existing one never overwritten.
    case OpenRequest::create_new: flags |= O_CREAT | O_EXCL; break;
    case OpenRequest::open_or_create: flags |= O_CREAT; break;
    case OpenRequest::append_or_create: flags |= O_CREAT | O_APPEND; break;
  }
  // No lock is taken: parallel runs reading the same input file must work.
  // A log is opened without waiting (a named pipe without a reader refuses
  // at once with ENXIO), then set back to waiting writes.
  const bool at_once = request == OpenRequest::append_or_create;
  if (at_once) flags |= O_NONBLOCK;
  int fd;
  do {
    fd = system_calls().open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed_open(errno);
  if (at_once) {
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
      int error = errno;
      system_calls().close(fd);
      return failed_open(error);
    }
  }
  if (fd < 3) {
    // A closed standard stream left its number free; a file must never take
    // it, or the console output would land in the file.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    system_calls().close(fd);
    if (moved < 0) return failed_open(error);
    fd = moved;
  }
  return {Stream{fd}, 0, OpenFailure::none};
}

IoResult read_some(Stream stream, void* buffer, std::size_t size) {
  const int fd = descriptor(stream);
  for (;;) {
    ssize_t got = system_calls().read(fd, buffer, size);
    if (got >= 0) return {got, 0};
    const int error = errno;
    if (error == EINTR) continue;
    if (would_wait(error) && wait_until_ready(fd, POLLIN)) continue;
    return {-1, error};
  }
}

// safe in the reports
// A write usually takes all its bytes at once, and write_all then returns
// at once; write_rest is the loop for the rest. Written inline here, the
// loop keeps its state in saved registers, which costs every record
// instructions of its own (bench/count-instructions shows them).
WriteResult write_all_in_record(Stream stream, const void* bytes, std::size_t size) {
  const int fd = descriptor(stream);
  if (size == 0) return {0, 0};
  const char* const first = static_cast<const char*>(bytes);
  const ssize_t put = system_calls().write(fd, first, size);
  if (put == static_cast<ssize_t>(size)) return {size, 0};
  return write_rest(fd, first, size, put);
}

// safe in the reports
WriteResult write_all(Stream stream, const void* bytes, std::size_t size) {
  const DeferredTermination whole_write;
  return write_all_in_record(stream, bytes, size);
}

int truncate_file(Stream stream, std::uint64_t length) {
  const int fd = descriptor(stream);
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return EFBIG;
  for (;;) {
    if (system_calls().ftruncate(fd, static_cast<off_t>(length)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// safe in the reports
int close_stream(Stream stream) {
  if (system_calls().close(descriptor(stream)) == 0) return 0;
  // On Linux the descriptor is released even when close is interrupted;
  // closing it again could close a descriptor opened meanwhile.
  if (errno == EINTR) return 0;
  return errno;
}

// safe in the reports
// The file takes descriptor 2.
int reopen_standard_error_for_append(const char* path) {
  OpenResult opened = open_file(path, OpenRequest::append_or_create, Access::write_only);
  if (!opened.stream.valid()) return opened.error;
  int error = 0;
  if (dup2(descriptor(opened.stream), STDERR_FILENO) < 0) error = errno;
  system_calls().close(descriptor(opened.stream));
  return error;
}

// safe in the reports
Stream duplicate_stream(Stream stream) {
  const int copy = fcntl(descriptor(stream), F_DUPFD_CLOEXEC, 3);
  return copy >= 0 ? Stream{copy} : Stream{};
}

// ---------------------------------------------------------------------------
// Names

// The current directory and the name folded lexically (posix_paths.h).
bool full_path(const char* name, char* out, std::size_t capacity) {
  if (name[0] == '/') return posix::fold_full_path("/", name, out, capacity);
  char directory[4096];
  if (getcwd(directory, sizeof directory) == nullptr) return false;
  return posix::fold_full_path(directory, name, out, capacity);
}

// The English description, whatever the locale; nullptr for unknown codes.
const char* error_description(int code) { return strerrordesc_np(code); }

const char* environment(const char* key) { return getenv(key); }

// A line feed.
const char* text_line_end() { return "\n"; }

// ---------------------------------------------------------------------------
// Signal actions: every action of the tool is set through take_signal.

namespace {

sigset_t no_signals() {
  sigset_t set;
  sigemptyset(&set);
  return set;
}

// The action that runs `handler` (SIG_DFL, SIG_IGN or a function of this
// file) with `flags`; the signals of `blocked` wait while it runs.
struct sigaction action_running(void (*handler)(int), int flags = 0, const sigset_t& blocked = no_signals()) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = blocked;
  return action;
}

// When an action replaces the one a signal has.
enum class Take {
  always,
  // Unless the process inherited the signal as ignored (from nohup, or as a
  // background job of a shell without job control): it then stays ignored.
  unless_ignored,
  // Only where the signal still has its default action: one inherited as
  // ignored stays ignored, and one that a run-time library took before the
  // tool started (a profiler's SIGPROF, a sanitizer's SIGABRT) stays with it.
  if_default
};

// safe in the reports
void take_signal(int signal_number, const struct sigaction& action, Take when = Take::always) {
  if (when != Take::always) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    if (previous.sa_handler == SIG_IGN) return;
    if (when == Take::if_default &&
        ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)) {
      return;
    }
  }
  sigaction(signal_number, &action, nullptr);
}

// Sends `signal_number` to this thread, with the signal let through even
// where a handler that is running blocks it.
// safe in the reports
void raise_unblocked(int signal_number) {
  sigset_t unblock = no_signals();
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

// Raises `signal_number` with its default action, as if the signal had
// never been caught.
// safe in the reports
void raise_with_default_action(int signal_number) {
  take_signal(signal_number, action_running(SIG_DFL));
  raise_unblocked(signal_number);
}

// Ends the process by the default action of `signal_number` (a shell then
// reports 128 + the number).
// safe in the reports
[[noreturn]] void end_by_signal(int signal_number) {
  raise_with_default_action(signal_number);
  // Only reached when the default action does not end the process.
  _exit(128 + signal_number);
}

}  // namespace

// ---------------------------------------------------------------------------
// The end of the process

// safe in the reports
void exit_process(std::uint32_t status) { _exit(static_cast<int>(status)); }

// Control-C ends the process by SIGINT's default action, which a shell
// reports as 130.
// safe in the reports
void end_after_console_event(int event) {
  if (event == event_control_c) end_by_signal(SIGINT);
  _exit(event);
}

// The breakpoint signal with its default action: a debugger stops at it,
// and without one it ends the process as an unhandled breakpoint, never
// reaching the fault handler (which takes SIGTRAP for raised exceptions).
void debugger_break() { raise_with_default_action(SIGTRAP); }

void mask_floating_point_exceptions() { fedisableexcept(FE_ALL_EXCEPT); }

// This system shows no error dialogs of its own.
void suppress_error_dialogs() {}

// ---------------------------------------------------------------------------
// Console events and termination requests, and the whole records that they
// wait for

namespace {

std::atomic<ConsoleEventHandler> console_handler{nullptr};
static_assert(std::atomic<ConsoleEventHandler>::is_always_lock_free);
std::atomic<TerminationHandler> termination_handler{nullptr};
static_assert(std::atomic<TerminationHandler>::is_always_lock_free);

// The console events as this system sends them: control-C is SIGINT,
// control-BREAK SIGQUIT and window-CLOSE SIGHUP.
constexpr int console_signals[] = {SIGINT, SIGQUIT, SIGHUP};

// The termination requests of install_termination_handler: the signals
// whose default action ends the process and that are neither console
// events, processor faults nor the write signals that
// turn_write_failures_into_errors ignores. SIGTERM is what `kill` and
// service managers send; the real-time signals from SIGRTMIN on, which the
// C library decides at run time, come after these. The process ends by the
// same signal after the handler.
constexpr int termination_signals[] = {SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,   SIGXCPU, SIGVTALRM,
                                       SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS,  SIGABRT};

// Calls visit(signal) for every termination request.
template <typename Visit>
void for_each_termination_signal(Visit visit) {
  for (int signal_number : termination_signals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) visit(signal_number);
}

// The console signals and the termination requests: while the handler of
// one of them runs, the others wait, so that one of them ends the process.
sigset_t ending_signals() {
  sigset_t set = no_signals();
  for (int signal_number : console_signals) sigaddset(&set, signal_number);
  for_each_termination_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
  return set;
}

// The whole records open, and the writes of write_all under way. Both make
// a termination request wait; only a whole record makes a console event
// wait, since a write to a pipe may wait for ever and control-C must still
// end it. The first signal that came meanwhile waits in waiting_signal
// (its number) until both have ended.
volatile sig_atomic_t open_records = 0;
volatile sig_atomic_t open_writes = 0;
volatile sig_atomic_t waiting_signal = 0;

// safe in the reports
// Whether the signal waits; the first that does is kept.
bool keeps_waiting(int signal_number, bool console_event) {
  if (open_records == 0 && (console_event || open_writes == 0)) return false;
  if (waiting_signal == 0) waiting_signal = signal_number;
  return true;
}

// safe in the reports
void report_console_signal(int signal_number) {
  ConsoleEventHandler handler = console_handler.load();
  int event = signal_number == SIGINT    ? event_control_c
              : signal_number == SIGQUIT ? event_control_break
                                         : event_window_close;
  if (handler != nullptr) handler(event);
}

// safe in the reports
void on_console_signal(int signal_number) {
  if (!keeps_waiting(signal_number, true)) report_console_signal(signal_number);
}

// safe in the reports
[[noreturn]] void end_by_request(int signal_number) {
  TerminationHandler handler = termination_handler.load();
  if (handler != nullptr) handler();
  end_by_signal(signal_number);
}

// safe in the reports
void on_termination_signal(int signal_number) {
  if (!keeps_waiting(signal_number, false)) end_by_request(signal_number);
}

// safe in the reports
// The signal that waited, acted on once nothing holds it any more: as its
// handler would have acted, with the other ending signals held as there.
void act_on_waiting_signal() {
  const int signal_number = waiting_signal;
  waiting_signal = 0;
  const sigset_t held = ending_signals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  bool console_event = false;
  for (int console_signal : console_signals) console_event = console_event || signal_number == console_signal;
  if (console_event) {
    report_console_signal(signal_number);
  } else {
    end_by_request(signal_number);
  }
  // Only reached without an event handler.
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void install_console_event_handler(ConsoleEventHandler handler) {
  console_handler.store(handler);
  // One event report at a time: the other events and the termination
  // requests wait until the first has ended the process.
  const struct sigaction action = action_running(on_console_signal, 0, ending_signals());
  for (int signal_number : console_signals) take_signal(signal_number, action, Take::unless_ignored);
}

void install_termination_handler(TerminationHandler handler) {
  termination_handler.store(handler);
  // A deferred request lets the interrupted write go on where it was.
  const struct sigaction action = action_running(on_termination_signal, SA_RESTART, ending_signals());
  for_each_termination_signal(
      [&action](int signal_number) { take_signal(signal_number, action, Take::if_default); });
}

// safe in the reports
void begin_whole_record() { open_records = open_records + 1; }

// safe in the reports
void end_whole_record() {
  const sig_atomic_t still_open = open_records - 1;
  open_records = still_open;
  if (still_open == 0 && waiting_signal != 0 && open_writes == 0) act_on_waiting_signal();
}

namespace {

DeferredTermination::DeferredTermination() { open_writes = open_writes + 1; }

DeferredTermination::~DeferredTermination() {
  const sig_atomic_t still_open = open_writes - 1;
  open_writes = still_open;
  if (still_open == 0 && waiting_signal != 0 && open_records == 0) act_on_waiting_signal();
}

}  // namespace

// ---------------------------------------------------------------------------
// Processor faults and the stack walk

namespace {

// The processor faults as this system delivers them. SIGTRAP is also the
// noncontinuable exception that raise_fault raises for a debugger.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The alternate stack: static, so that it exists even when memory is short,
// and large enough for the report (the report buffer itself is static).
alignas(16) unsigned char alternate_stack[64 * 1024];

std::atomic<FaultHandler> fault_handler{nullptr};

// The lowest address the main thread's stack may grow to, taken at
// installation (for the main thread the C library derives it from the stack
// size limit).
std::uintptr_t stack_lowest = 0;

// Set while capture_stack walks, so that a fault inside the walk returns to
// it instead of starting a second report.
volatile sig_atomic_t walking = 0;
sigjmp_buf walk_escape;
volatile sig_atomic_t handling_fault = 0;
// Set once a noncontinuable exception has reached the handler.
volatile sig_atomic_t handling_noncontinuable = 0;

// The noncontinuable exception that raise_fault saved for the handler of the
// SIGTRAP it raises; pending while that signal is on its way.
FaultInfo raised_exception;
volatile sig_atomic_t raised_exception_pending = 0;

// The registers of a saved state, in one place per processor: the general
// registers by name, in the order of the processor's manuals (those that
// the state does not hold read as 0); the interrupted instruction and stack
// pointer; and the move of a state captured inside raise_fault to its call
// site (the instruction after the call, the caller's stack pointer and,
// where the processor keeps it in a register, the return address; the
// other registers are those on entry to raise_fault). Where this file does
// not know the processor, no register is saved and the pointers read as 0.
struct Registers {
  std::uintptr_t pc;
  std::uintptr_t sp;
};

void add_register(SavedRegisters& out, const char* name, std::uint64_t value) {
  if (out.count < saved_register_capacity) out.entries[out.count++] = {name, value};
}

#if defined(__x86_64__)

void save_registers(const ucontext_t& state, SavedRegisters& out) {
  static constexpr struct {
    const char* name;
    int index;
  } order[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX},    {"RCX", REG_RCX},       {"RDX", REG_RDX},
               {"RSI", REG_RSI}, {"RDI", REG_RDI},    {"RBP", REG_RBP},       {"RSP", REG_RSP},
               {"R8", REG_R8},   {"R9", REG_R9},      {"R10", REG_R10},       {"R11", REG_R11},
               {"R12", REG_R12}, {"R13", REG_R13},    {"R14", REG_R14},       {"R15", REG_R15},
               {"RIP", REG_RIP}, {"EFLAGS", REG_EFL}, {"TRAPNO", REG_TRAPNO}, {"ERR", REG_ERR},
               {"CR2", REG_CR2}};
  out.count = 0;
  for (const auto& r : order)
    add_register(out, r.name, static_cast<std::uint64_t>(state.uc_mcontext.gregs[r.index]));
}

Registers interrupted_registers(const ucontext_t& state) {
  return {static_cast<std::uintptr_t>(state.uc_mcontext.gregs[REG_RIP]),
          static_cast<std::uintptr_t>(state.uc_mcontext.gregs[REG_RSP])};
}

void move_to_call_site(ucontext_t& state, std::uintptr_t pc, std::uintptr_t sp) {
  state.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
  state.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(sp);
}

#elif defined(__aarch64__)

void save_registers(const ucontext_t& state, SavedRegisters& out) {
  static constexpr const char* names[31] = {"X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",
                                            "X8",  "X9",  "X10", "X11", "X12", "X13", "X14", "X15",
                                            "X16", "X17", "X18", "X19", "X20", "X21", "X22", "X23",
                                            "X24", "X25", "X26", "X27", "X28", "X29", "X30"};
  out.count = 0;
  for (int i = 0; i < 31; ++i) add_register(out, names[i], state.uc_mcontext.regs[i]);
  add_register(out, "SP", state.uc_mcontext.sp);
  add_register(out, "PC", state.uc_mcontext.pc);
  add_register(out, "PSTATE", state.uc_mcontext.pstate);
}

Registers interrupted_registers(const ucontext_t& state) {
  return {static_cast<std::uintptr_t>(state.uc_mcontext.pc),
          static_cast<std::uintptr_t>(state.uc_mcontext.sp)};
}

void move_to_call_site(ucontext_t& state, std::uintptr_t pc, std::uintptr_t sp) {
  state.uc_mcontext.pc = pc;
  state.uc_mcontext.sp = sp;
  state.uc_mcontext.regs[30] = pc;
}

#else

void save_registers(const ucontext_t&, SavedRegisters& out) { out.count = 0; }
Registers interrupted_registers(const ucontext_t&) { return {0, 0}; }
void move_to_call_site(ucontext_t&, std::uintptr_t, std::uintptr_t) {}

#endif

// The two signs of a stack overflow (platform/stack_overflow.h), against
// the limit of the main thread's stack.
bool is_stack_overflow(std::uintptr_t address, std::uintptr_t sp) {
  return posix::is_stack_overflow_fault(address, sp, stack_lowest);
}

// The signal that stands for a fault of `kind`: a fault the system delivered
// keeps its own signal; a raised one ends as an invalid access would, the way
// this system ends a hardware bound check.
int signal_of(FaultKind kind, long code) {
  if (code > 0 && code < NSIG) return static_cast<int>(code);
  if (kind == FaultKind::noncontinuable) return SIGTRAP;
  return kind == FaultKind::illegal_instruction ? SIGILL : SIGSEGV;
}

// Hands a fault to the installed handler, once per process; a second fault,
// or one without a handler, is left to the system. The exception is the
// noncontinuable exception: the handler of a first fault may raise it in
// place of that fault's report, and it then reaches the handler once more
// (once only: a second one is left to the system as any second fault).
[[noreturn]] void deliver(const FaultInfo& fault) {
  FaultHandler handler = fault_handler.load();
  const bool first =
      fault.kind == FaultKind::noncontinuable ? handling_noncontinuable == 0 : handling_fault == 0;
  if (first && handler != nullptr) {
    handling_fault = 1;
    if (fault.kind == FaultKind::noncontinuable) handling_noncontinuable = 1;
    handler(fault);
  }
  // A handler that returns leaves the fault to the system.
  end_by_unhandled_fault(fault.kind, fault.code);
}

// The noncontinuable exception, raised as the signal SIGTRAP so that a
// debugger stops at it: the handler of that signal delivers `fault`, saved
// at the call of raise_fault. Returns only when the signal did not reach the
// handler (a debugger discarded it).
void raise_noncontinuable(const FaultInfo& fault) {
  raised_exception = fault;
  raised_exception_pending = 1;
  raise_unblocked(SIGTRAP);
  raised_exception_pending = 0;
}

// not safe in the reports in general (the handler is the fault reporter), but only
// reached on a synchronous fault. FaultInfo lives on the alternate stack.
void on_fault_signal(int signal_number, siginfo_t* info, void* context) {
  if (walking != 0) {
    walking = 0;
    siglongjmp(walk_escape, 1);
  }
  // The SIGTRAP of raise_noncontinuable (sent by raise, so si_code <= 0):
  // the fault of the call site of raise_fault.
  if (signal_number == SIGTRAP && raised_exception_pending != 0 && info->si_code <= 0) {
    raised_exception_pending = 0;
    deliver(raised_exception);
  }
  FaultInfo fault{};
  fault.code = signal_number;
  // Only a signal the kernel raised for a fault carries a fault address;
  // one sent by kill or raise (si_code <= 0) does not.
  const bool from_kernel = info->si_code > 0;
  Registers registers{0, 0};
  fault.registers.count = 0;
  if (context != nullptr) {
    const ucontext_t& state = *static_cast<const ucontext_t*>(context);
    registers = interrupted_registers(state);
    save_registers(state, fault.registers);
  }
  fault.pc = reinterpret_cast<const void*>(registers.pc);
  if (signal_number == SIGSEGV) {
    const bool overflow =
        from_kernel && is_stack_overflow(reinterpret_cast<std::uintptr_t>(info->si_addr), registers.sp);
    fault.kind = overflow ? FaultKind::stack_overflow : FaultKind::access_violation;
  } else if (signal_number == SIGILL) {
    fault.kind = FaultKind::illegal_instruction;
  } else {
    fault.kind = FaultKind::other;
  }
  deliver(fault);
}

void find_stack_bounds() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* lowest = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) {
    if (size > 0) stack_lowest = reinterpret_cast<std::uintptr_t>(lowest);
  }
  pthread_attr_destroy(&attributes);
}

// The file name of the tool's own executable, as the system knows it (the
// target of /proc/self/exe, without its directory): argv[0] may name a
// symbolic link, another name or nothing at all. "" when the system does not
// tell it.
char own_file_name[256];
std::atomic<bool> own_file_name_known{false};

// safe in the reports (readlink is)
void find_own_file_name() {
  if (own_file_name_known.load()) return;
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  const char* name = strrchr(path, '/');
  name = name != nullptr ? name + 1 : path;
  const std::size_t size = strlen(name);
  if (size == 0 || size >= sizeof own_file_name) return;
  memcpy(own_file_name, name, size + 1);
  own_file_name_known.store(true);
}

// The system's own handling of processor faults again, so that a fault
// raised afterwards ends the process the system's way.
// safe in the reports
void restore_default_fault_handling() {
  for (int signal_number : fault_signals) take_signal(signal_number, action_running(SIG_DFL));
}

}  // namespace

void install_fault_handler(FaultHandler handler) {
  fault_handler.store(handler);
  stack_t alternate{};
  alternate.ss_sp = alternate_stack;
  alternate.ss_size = sizeof alternate_stack;
  alternate.ss_flags = 0;
  sigaltstack(&alternate, nullptr);
  find_stack_bounds();
  find_own_file_name();

  // SA_NODEFER: a fault inside the stack walk must reach the handler again
  // (it leaves the walk); any other second fault ends the process.
  struct sigaction action = action_running(nullptr, SA_SIGINFO | SA_ONSTACK | SA_NODEFER);
  action.sa_sigaction = on_fault_signal;
  for (int signal_number : fault_signals) take_signal(signal_number, action);
}

// Not inlined, so that the return address is the call site of the check
// that raised the fault.
[[gnu::noinline]] void raise_fault(FaultKind kind) {
  // The registers that getcontext does not save (on x86-64 the scratch
  // registers and the flags) read as 0 rather than as old stack bytes.
  ucontext_t state;
  memset(&state, 0, sizeof state);
  getcontext(&state);
  const void* return_address = __builtin_return_address(0);
  move_to_call_site(state, reinterpret_cast<std::uintptr_t>(return_address),
                    reinterpret_cast<std::uintptr_t>(__builtin_dwarf_cfa()));
  FaultInfo fault{};
  fault.kind = kind;
  fault.code = kind == FaultKind::noncontinuable ? SIGTRAP : 0;
  fault.pc = return_address;
  save_registers(state, fault.registers);
  if (kind == FaultKind::noncontinuable) raise_noncontinuable(fault);
  deliver(fault);
}

// safe in the reports
void end_by_unhandled_fault(FaultKind kind, long code) {
  restore_default_fault_handling();
  end_by_signal(signal_of(kind, code));
}

// SIGPIPE and SIGXFSZ are ignored: a closed pipe and a file-size limit then
// come back from write as EPIPE and EFBIG.
void turn_write_failures_into_errors() {
  take_signal(SIGPIPE, action_running(SIG_IGN));
  take_signal(SIGXFSZ, action_running(SIG_IGN));
}

// The innermost frame of a report's traceback, which starts here.
[[gnu::noinline]] int capture_stack(void** frames, int capacity, bool* walk_faulted) {
  if (walk_faulted != nullptr) *walk_faulted = false;
  if (capacity <= 0) return 0;
  for (int i = 0; i < capacity; ++i) frames[i] = nullptr;
  if (sigsetjmp(walk_escape, 1) != 0) {
    // The walk faulted: the frames it stored before the fault are kept.
    int found = 0;
    while (found < capacity && frames[found] != nullptr) ++found;
    if (walk_faulted != nullptr) *walk_faulted = true;
    return found;
  }
  walking = 1;
  int found = backtrace(frames, capacity);
  walking = 0;
  return found;
}

// ---------------------------------------------------------------------------
// Modules

namespace {

// Any object of this file: its module is the tool's own executable, since
// the platform layer is linked into it statically.
const char module_marker = 0;

// The object file that holds an address, from the program headers of every
// loaded object: this also answers in a statically linked executable, where
// there is no list of loaded modules for dladdr to search.
struct ModuleSearch {
  std::uintptr_t address;
  const char* name;
  std::uintptr_t base;
  bool found;
};

int find_module(struct dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address - start < segment.p_memsz) {
      search->name = info->dlpi_name;
      search->base = info->dlpi_addr;
      search->found = true;
      return 1;
    }
  }
  return 0;
}

bool find_module_of(const void* address, ModuleSearch& search) {
  search = ModuleSearch{reinterpret_cast<std::uintptr_t>(address), nullptr, 0, false};
  Dl_info info{};
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
    search.name = info.dli_fname;
    search.base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    search.found = true;
  } else {
    dl_iterate_phdr(find_module, &search);
  }
  return search.found;
}

}  // namespace

// Not safe in the reports: dladdr and dl_iterate_phdr take the loader's
// (recursive) locks. The fault report calls it on the thread that faulted,
// after start-up has loaded all that the tool loads (the unwinder with the
// first stack walk), so the locks are held only when the fault came from
// inside the loader itself; the lists of loaded objects may then be read
// half updated.
bool describe_address(const void* pc, ModuleAddress& out) {
  ModuleSearch module{};
  if (!find_module_of(pc, module)) return false;
  ModuleSearch own{};
  const bool main_known = find_module_of(&module_marker, own);
  const char* name = module.name != nullptr ? module.name : "";
  const char* slash = strrchr(name, '/');
  if (slash != nullptr) name = slash + 1;
  out.is_main_executable = main_known && own.base == module.base;
  if (out.is_main_executable) {
    // Known from installation on; found here only when nothing installed
    // the handlers (the name does not change while the process runs).
    find_own_file_name();
    if (own_file_name_known.load()) {
      name = own_file_name;
    } else if (name[0] == '\0') {
      name = program_invocation_short_name;
    }
  }
  out.file_name = name;
  out.offset = reinterpret_cast<std::uintptr_t>(pc) - module.base;
  return true;
}

}  // namespace platform
