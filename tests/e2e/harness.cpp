// The process harness: fork and execve of the binary under test with a clean
// environment, a fresh directory per run, standard streams through pipes or a
// pseudo-terminal served by one poll loop (so that large inputs and outputs
// never deadlock), triggers for signals and late input, and the collection of
// every file the run left. Also the expected-text builders of harness.h.
#include "e2e/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#ifndef DELAY_EMBED_BINARY
#error "DELAY_EMBED_BINARY must name the binary under test"
#endif
#ifndef DELAY_EMBED_PARAMS_BINARY
#error "DELAY_EMBED_PARAMS_BINARY must name the companion program under test"
#endif
#ifndef DELAY_EMBED_EMULATOR
#error "DELAY_EMBED_EMULATOR must name the emulator of the build (empty for none)"
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Serves as both the user and the group id in run_once's chown, setgid and setuid calls.
constexpr uid_t nobody_id = 65534;

// Ends with status 127 and a text that begins with "harness:", the pair by which run_once tells a
// failed start from the program's own ending. _exit leaves the parent's stdio buffers and exit
// handlers, copied by the fork, alone.
[[noreturn]] void child_fail(const char* what) {
  // Only async-signal-safe calls between fork and exec.
  const char prefix[] = "harness: cannot start the binary under test: ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  ::_exit(127);
}

// An unset or empty TMPDIR falls back to /tmp. An empty string means failure, already reported,
// and makes run_once return at once.
std::string temp_root() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/delay-embed-e2e.XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so it needs a writable buffer
  // with its own terminating zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    return {};
  }
  std::error_code ec;
  // With symbolic links resolved, the path agrees with what the kernel reports as the working
  // directory of a process in it. If resolving fails, the name as created is used.
  fs::path real = fs::canonical(buffer.data(), ec);
  return ec ? std::string(buffer.data()) : real.string();
}

void write_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << path << ": " << std::strerror(errno);
    return;
  }
  // write may take fewer bytes than it is given, so `done` marks where the next call goes on.
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A file that is missing or cannot be opened gives an empty string without a test failure, so the
// caller cannot tell it from an empty file.
std::string read_file(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Everything under `root` may be removed, even what a case made read-only.
void remove_tree(const std::string& root) {
  if (root.empty()) return;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Removing an entry takes write and search permission on its directory, so the modes of plain
    // files do not matter. The change comes before the increment descends, which lets the walk
    // enter a directory that had no read permission. is_directory follows links; without the
    // second test the target of a link, perhaps outside the tree, would get the new mode.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

// Keys are paths relative to `dir`. Links are stored with their target text and regular files with
// their bytes; directories, named pipes and other kinds are left out.
void collect(const std::string& dir, const std::vector<std::string>& skip, RunResult& result) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Lexically: a link must be named as itself, never by what it points to.
    std::string relative = it->path().lexically_relative(dir).string();
    // This test has to come first, because is_regular_file follows links and would record a link
    // to a file as a file.
    if (it->is_symlink(ec)) {
      result.symlinks[relative] = fs::read_symlink(it->path(), ec).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file(ec)) {
      bool skipped = false;
      for (const std::string& name : skip) skipped = skipped || name == relative;
      // A skipped file keeps its entry with empty contents, so a case can still check that it
      // exists.
      result.files[relative] = skipped ? std::string() : read_file(it->path().string());
    }
  }
}

// The flag belongs to the open file description, so it also shows through duplicates of the
// descriptor and through the copy a forked child gets.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Sanitizer settings of the test run are handed on; nothing else is.
bool passed_on(const char* entry) {
  // The equals sign belongs to the key so that a longer variable name with the same beginning does
  // not match.
  static const char* const keys[] = {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="};
  for (const char* key : keys) {
    if (std::strncmp(entry, key, std::strlen(key)) == 0) return true;
  }
  return false;
}

std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> entries = {{"PATH", "/usr/bin:/bin"}};
  for (char** e = ::environ; *e != nullptr; ++e) {
    if (passed_on(*e)) {
      // Cannot be null: passed_on accepts an entry only with its equals sign.
      const char* eq = std::strchr(*e, '=');
      entries.emplace_back(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
  }
  for (const auto& [key, value] : options.env) {
    bool replaced = false;
    for (auto& entry : entries) {
      if (entry.first == key) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(key, value);
  }
  std::vector<std::string> env;
  for (const auto& [key, value] : entries) env.push_back(key + "=" + value);
  return env;
}

// With SIGPIPE ignored, a write to a child that no longer reads fails with EPIPE, which the poll
// loop and step_writer handle, instead of killing the test process. The setting is process-wide,
// and call_once lets parallel runs ask for it.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// A trigger is ready when all its conditions hold; those left at zero or empty are met from the
// start. The delay counts from the previous trigger, or from the start of the run for the first
// one.
bool trigger_ready(const Trigger& t, const std::string& out, const std::string& dir,
                   std::chrono::steady_clock::time_point last_fired) {
  if (std::chrono::steady_clock::now() - last_fired < std::chrono::milliseconds(t.after_ms)) return false;
  // The whole output so far is searched, so text that came before the previous trigger fired
  // counts too.
  if (!t.stdout_text.empty() && out.find(t.stdout_text) == std::string::npos) return false;
  if (out.size() < t.stdout_bytes) return false;
  if (!t.file.empty()) {
    struct stat st {};
    std::string path = dir + "/" + t.file;
    if (::stat(path.c_str(), &st) != 0) return false;
    // With file_bytes at zero it is enough that the file exists.
    if (static_cast<std::size_t>(st.st_size) < t.file_bytes) return false;
  }
  return true;
}

struct Terminal {
  int master = -1;
  int slave = -1;  // kept open by the harness while the child runs
  std::string slave_name;
};

bool open_terminal(Terminal& t) {
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave side cannot be opened before grantpt and unlockpt have succeeded.
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return false;
  char name[256];
  if (::ptsname_r(t.master, name, sizeof name) != 0) return false;
  // The name is kept because the child opens the slave again by name to get its controlling
  // terminal.
  t.slave_name = name;
  t.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.slave < 0) return false;
  // Lines as typed, control-C as the interrupt character, no echo, and
  // output bytes passed on unchanged.
  struct termios tio {};
  if (::tcgetattr(t.slave, &tio) != 0) return false;
  tio.c_lflag |= ICANON | ISIG;
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  // Without ICRNL a typed carriage return stays one, and without IXON control-S and control-Q are
  // data instead of stopping and resuming the output.
  tio.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  // With output processing on, a line feed could come out as carriage return and line feed, and
  // comparisons byte for byte would fail.
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return ::tcsetattr(t.slave, TCSANOW, &tio) == 0;
}

// The harness's end of a named pipe of the run.
struct FifoEnd {
  std::string name;
  std::string path;
  // Points into RunOptions::fifos, so the options must outlive the run.
  const Fifo* fifo;
  int fd = -1;
  std::size_t piece = 0;   // the writer's next piece
  std::size_t offset = 0;  // bytes of it already written
  bool done = false;       // the writer has closed its end, or given up
};

// One step of a writer: open once the tool reads, then at most one piece per
// turn, then close. Never blocks.
void step_writer(FifoEnd& end) {
  if (end.done) return;
  if (end.fd < 0) {
    // Opened without O_NONBLOCK, a named pipe would hold the harness here until somebody reads
    // from it, and the other streams would not be served meanwhile.
    end.fd = ::open(end.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (end.fd < 0) {
      // ENXIO: no reader yet. Anything else ends the writer.
      if (errno != ENXIO) {
        ADD_FAILURE() << "cannot open the writer end of " << end.name << ": " << std::strerror(errno);
        end.done = true;
      }
      return;
    }
  }
  // With the pieces "ab" and "c", the first turn writes "ab" and returns; the second writes "c",
  // finds no piece left and closes in the same turn. A partial write or EAGAIN leaves the piece
  // current, and the next turn resumes at `offset`.
  if (end.piece < end.fifo->pieces.size()) {
    const std::string& piece = end.fifo->pieces[end.piece];
    ssize_t n = ::write(end.fd, piece.data() + end.offset, piece.size() - end.offset);
    if (n > 0) end.offset += static_cast<std::size_t>(n);
    // Moving the index past the last piece makes the code below close the descriptor and mark the
    // writer done.
    if (n < 0 && errno != EAGAIN && errno != EINTR) end.piece = end.fifo->pieces.size();  // reader gone
    if (end.offset == piece.size()) {
      ++end.piece;
      end.offset = 0;
    }
    if (end.piece < end.fifo->pieces.size()) return;
  }
  ::close(end.fd);
  end.fd = -1;
  end.done = true;
}

// Relies on a non-blocking descriptor. The descriptor stays open when no writer is there, since
// the program may open the pipe later or more than once.
void drain_reader(FifoEnd& end, std::string& into) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(end.fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // 0 (no writer now) or EAGAIN (nothing now)
    }
  }
}

// The lines that Wine writes on the program's standard error of its own
// ("wine: ...", "wine client error:NNN: sendmsg: ..."), mostly under load:
// they are the emulator's, never the program's. Each is taken out of `err`
// and returned, line end included.
std::vector<std::string> take_out_emulator_lines(std::string& err) {
  static constexpr std::string_view own_prefixes[] = {"wine: ", "wine client error:", "wineserver: "};
  std::vector<std::string> taken;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    // Past the line feed, or at the end of the text when the last line has none.
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string_view line = std::string_view(err).substr(at, end - at);
    bool own = false;
    for (std::string_view prefix : own_prefixes) own = own || line.starts_with(prefix);
    if (own) {
      // The copy must come before the erase, because `line` is a view into `err`. After the erase
      // the next line starts at `at`, which therefore stays where it is.
      taken.emplace_back(line);
      err.erase(at, end - at);
    } else {
      at = end;
    }
  }
  return taken;
}

// One run of the binary; the lines that the emulator wrote of its own go to
// `emulator_lines`.
RunResult run_once(const RunOptions& options, std::vector<std::string>& emulator_lines) {
  ignore_sigpipe_once();
  RunResult result;
  const std::string root = temp_root();
  if (root.empty()) return result;
  const std::string dir = root + "/run";
  result.dir = dir;
  ::mkdir(dir.c_str(), 0755);

  // Without root the harness cannot change user and need not: the child is unprivileged already.
  const bool drop = options.unprivileged && ::geteuid() == 0;
  // mkdtemp creates the root with mode 0700, which would keep another user from passing through it
  // to `dir`.
  if (drop) {
    // The child, as "nobody", must reach and fill its own directory.
    ::chmod(root.c_str(), 0755);
    if (::chown(dir.c_str(), nobody_id, nobody_id) != 0) ADD_FAILURE() << "chown failed";
  }
  std::error_code ec;
  for (const std::string& d : options.directories) {
    fs::create_directories(dir + "/" + d, ec);
    if (drop) (void)!::chown((dir + "/" + d).c_str(), nobody_id, nobody_id);
  }
  for (const auto& [name, bytes] : options.files) {
    fs::create_directories(fs::path(dir + "/" + name).parent_path(), ec);
    write_file(dir + "/" + name, bytes);
    if (drop) (void)!::chown((dir + "/" + name).c_str(), nobody_id, nobody_id);
  }
  // The target is stored as given: a relative one is resolved from the link's own directory, and
  // it need not exist.
  for (const auto& [link, target] : options.symlinks) {
    if (::symlink(target.c_str(), (dir + "/" + link).c_str()) != 0) {
      ADD_FAILURE() << "cannot create the link " << link << ": " << std::strerror(errno);
    }
  }
  std::vector<FifoEnd> fifo_ends;
  for (const auto& [name, fifo] : options.fifos) {
    const std::string path = dir + "/" + name;
    if (::mkfifo(path.c_str(), 0666) != 0) {
      ADD_FAILURE() << "cannot make the named pipe " << name << ": " << std::strerror(errno);
      continue;
    }
    if (drop) (void)!::chown(path.c_str(), nobody_id, nobody_id);
    FifoEnd end{name, path, &fifo};
    if (fifo.end == Fifo::End::reader) {
      // A non-blocking open for reading succeeds without a writer. As it is done before the fork,
      // the program's open for writing finds a reader waiting.
      end.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (end.fd < 0)
        ADD_FAILURE() << "cannot open the reader end of " << name << ": " << std::strerror(errno);
    }
    // A reader counts as done from the start, so that only unfinished writers shorten the poll
    // tick.
    end.done = fifo.end != Fifo::End::writer;
    fifo_ends.push_back(end);
  }
  // Modes come last: a directory made read-only earlier would refuse the files, links and pipes
  // created above when the harness is not root.
  for (const auto& [name, mode] : options.modes) ::chmod((dir + "/" + name).c_str(), mode);

  // The child's ends of its streams; every descriptor is close-on-exec, so
  // parallel runs never hold each other's pipes open.
  int in_child = -1, in_parent = -1;
  int out_child = -1, out_parent = -1;
  int err_fds[2];
  Terminal term;
  // One pseudo-terminal serves both directions, so with terminal input and output in_parent and
  // out_parent are the same descriptor.
  const bool use_terminal = options.input == Input::terminal || options.output == Output::terminal;
  if (use_terminal && !open_terminal(term)) {
    ADD_FAILURE() << "cannot set up a pseudo-terminal: " << std::strerror(errno);
    remove_tree(root);
    return result;
  }
  if (options.input == Input::pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
    in_child = fds[0];
    in_parent = fds[1];
  } else if (options.input == Input::file) {
    // Lies beside `dir` and not in it, so collect does not count it among the files the run left.
    // The stdout file below is placed the same way.
    write_file(root + "/stdin", options.stdin_bytes);
    in_child = ::open((root + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
  } else if (options.input == Input::terminal) {
    in_child = term.slave;
    in_parent = term.master;
  }
  if (options.output == Output::pipe || options.output == Output::reader_gone) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
    out_child = fds[1];
    out_parent = fds[0];
    // The reading end is closed before the fork, so there is no reader from the child's first
    // write on.
    if (options.output == Output::reader_gone) {
      ::close(out_parent);
      out_parent = -1;
    }
  } else if (options.output == Output::file) {
    out_child = ::open((root + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } else if (options.output == Output::terminal) {
    out_child = term.slave;
    out_parent = term.master;
  }
  if (::pipe2(err_fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  // The flag belongs to the child's end of a pipe, which the harness's end
  // does not share.
  if (options.nonblocking_input && options.input == Input::pipe) set_nonblocking(in_child);
  // Fills the pipe until it takes no more, so that the child's output finds it full until the
  // harness starts to read at `stdout_from`. The dots arrive at the front of result.out, and
  // stdout_prefilled tells how many there are: a pipe of 65536 bytes takes 16 writes of 4096. The
  // blocking mode is then restored, since the child inherits the same open file description.
  if (options.stdout_held_ms > 0 && options.output == Output::pipe) {
    set_nonblocking(out_child);
    const std::string dots(4096, '.');
    for (;;) {
      ssize_t n = ::write(out_child, dots.data(), dots.size());
      if (n <= 0) break;
      result.stdout_prefilled += static_cast<std::size_t>(n);
    }
    ::fcntl(out_child, F_SETFL, ::fcntl(out_child, F_GETFL) & ~O_NONBLOCK);
  }
  if (options.nonblocking_output && options.output == Output::pipe) set_nonblocking(out_child);

  // Everything the child needs is prepared before the fork.
  const std::string started = options.program == Program::params ? DELAY_EMBED_PARAMS_BINARY : binary_path();
  // A started_link is taken relative to the run's directory and becomes the path given to execve;
  // argv[0] follows it unless the case sets its own.
  const std::string binary = options.started_link.empty() ? started : dir + "/" + options.started_link;
  std::string argv0 = options.argv0.value_or(binary);
  std::vector<std::string> env_strings = child_environment(options);
  // Under qemu-user the file started is a script that hands the tool to the
  // emulator, which would give it the tool's own path as argv[0]; the
  // emulator takes the argv[0] to give from its environment instead.
  constexpr std::string_view emulator = DELAY_EMBED_EMULATOR;
  const bool own_argv0 = !options.started_link.empty() || options.argv0.has_value();
  if (emulator.starts_with("qemu") && own_argv0) env_strings.push_back("QEMU_ARGV0=" + argv0);
  std::vector<char*> envp;
  // The pointers refer to the strings' own storage, so env_strings must not change from here on;
  // that is why QEMU_ARGV0 is added first. The same holds for argument_strings and argv below.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argument_strings = options.arguments;
  std::vector<char*> argv{argv0.data()};
  for (std::string& s : argument_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string slave_name = term.slave_name;

  // The child has only the thread that called fork. A lock held by another thread, such as the
  // allocator's, would stay locked in it, so the child must not build strings or vectors.
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    remove_tree(root);
    return result;
  }
  if (pid == 0) {
    int err_child = err_fds[1];
    if (use_terminal) {
      // A session of its own with the pseudo-terminal as controlling
      // terminal, so that control-C typed there reaches it as SIGINT.
      ::setsid();
      // Must follow setsid, because only a session leader without a controlling terminal can
      // acquire one.
      int ctty = ::open(slave_name.c_str(), O_RDWR);
      if (ctty < 0) child_fail("open of the terminal failed");
      ::ioctl(ctty, TIOCSCTTY, 0);
      if (in_child == term.slave) in_child = ctty;
      if (out_child == term.slave) out_child = ctty;
      if (options.error_to_terminal) err_child = ctty;
    }
    // Standard error comes first, so that a message of child_fail from a later step goes to the
    // run's own stream and not to the test runner's. The descriptor dup2 makes is not
    // close-on-exec and so survives the execve.
    if (::dup2(err_child, 2) < 0) child_fail("dup2 failed");
    if (out_child >= 0) {
      if (::dup2(out_child, 1) < 0) child_fail("dup2 failed");
    } else {
      ::close(1);
    }
    if (in_child >= 0) {
      if (::dup2(in_child, 0) < 0) child_fail("dup2 failed");
    } else {
      ::close(0);
    }
    // Nothing but the three standard streams reaches the tool, whatever the
    // test runner left open.
    if (::close_range(3, ~0U, 0) != 0) {
      // The fallback where close_range is not available; it covers descriptors up to 4095.
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across execve, so without this the program would inherit the
    // harness's ignored SIGPIPE. The calls for SIGKILL and SIGSTOP fail, which does no harm.
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // After the loop above, which would otherwise undo it.
    for (int s : options.ignored_signals) ::sigaction(s, &ignore, nullptr);
    // The signal mask survives execve too, so a signal blocked in the forking thread would remain
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Soft and hard limit get the same value, so an unprivileged program cannot raise it again.
    // Without a value the inherited limit stays.
    auto limit = [](int resource, const std::optional<std::uint64_t>& value) {
      if (!value) return;
      struct rlimit rl {
        static_cast<rlim_t>(*value), static_cast<rlim_t>(*value)
      };
      if (::setrlimit(resource, &rl) != 0) child_fail("setrlimit failed");
    };
    // Set before the change of user, because raising a hard limit takes privilege.
    limit(RLIMIT_FSIZE, options.limits.file_size);
    limit(RLIMIT_AS, options.limits.address_space);
    limit(RLIMIT_NOFILE, options.limits.open_files);
    limit(RLIMIT_CORE, options.limits.core_size);
    if (::chdir(dir.c_str()) != 0) child_fail("chdir failed");
    if (drop) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_id) != 0 || ::setuid(nobody_id) != 0) {
        child_fail("cannot become nobody");
      }
    }
    ::execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve has failed, as it does not return on success.
    child_fail("execve failed (is the binary built, and reachable by this user?)");
  }

  // Parent: keep only its own ends. The terminal's slave stays open here
  // until the child has ended, so that the master never reads a hang-up
  // before the child has opened its side.
  ::close(err_fds[1]);
  if (options.input == Input::pipe || options.input == Input::file) ::close(in_child);
  // While the parent held a writing end itself, its reads would not see the end of the stream even
  // after the child had ended.
  if (options.output == Output::pipe || options.output == Output::reader_gone ||
      options.output == Output::file) {
    ::close(out_child);
  }
  const int err_parent = err_fds[0];
  // drain reads until EAGAIN, so on a blocking descriptor it would hang and stop the service of
  // the other streams.
  set_nonblocking(err_parent);
  if (out_parent >= 0) set_nonblocking(out_parent);
  if (in_parent >= 0 && !use_terminal) set_nonblocking(in_parent);
  if (use_terminal) set_nonblocking(term.master);

  // Bytes not yet written to the child; triggers append to them. File input needs none, since the
  // child reads its file directly.
  std::string pending =
      options.input == Input::pipe || options.input == Input::terminal ? options.stdin_bytes : std::string();
  std::size_t next_trigger = 0;
  bool out_open = out_parent >= 0;
  bool err_open = true;
  bool exited = false;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(options.timeout_seconds);
  const auto stdout_from = start + std::chrono::milliseconds(options.stdout_held_ms);
  auto last_fired = start;

  // Reads what is there; a terminal master reports EIO once no slave side
  // is open any more, which is its end of stream.
  auto drain = [](int fd, std::string& into, bool& open) {
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // EAGAIN means that nothing is there now, and the stream stays open; end of stream or
        // another error closes it.
        if (n == 0 || errno != EAGAIN) open = false;
        return;
      }
    }
  };
  const bool out_is_terminal = options.output == Output::terminal;

  // Goes on until the child is reaped and its pipes have reached their end, so output written just
  // before the exit is not lost. Terminal output is left out of the condition, because the slave
  // held open here keeps the master from reporting an end; it is drained once after the exit
  // instead.
  while (err_open || (out_open && !out_is_terminal) || !exited) {
    // Triggers fire strictly in the order given, and several may fire in one turn. A delay on the
    // next one counts from the one just fired.
    while (next_trigger < options.triggers.size() &&
           trigger_ready(options.triggers[next_trigger], result.out, dir, last_fired)) {
      const Trigger& t = options.triggers[next_trigger++];
      last_fired = std::chrono::steady_clock::now();
      pending += t.input;
      // Once the child has been reaped, its process id may belong to another process.
      if (t.signal != 0 && !exited) ::kill(pid, t.signal);
    }
    if (in_parent >= 0 && !pending.empty()) {
      ssize_t n = ::write(in_parent, pending.data(), pending.size());
      if (n > 0) {
        // A pipe or terminal may take only part; the rest stays for later turns, so a large input
        // does not block the reading of output.
        pending.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        pending.clear();  // the child no longer reads
        if (!use_terminal) {
          ::close(in_parent);
          in_parent = -1;
        }
      }
    }
    // Closing gives the child its end of file. It has to wait for the last trigger, which may
    // still add input.
    if (in_parent >= 0 && !use_terminal && pending.empty() && !options.hold_input_open &&
        next_trigger >= options.triggers.size()) {
      ::close(in_parent);
      in_parent = -1;
    }

    bool writer_pending = false;
    for (FifoEnd& end : fifo_ends) {
      if (end.fifo->end == Fifo::End::writer && !exited) step_writer(end);
      // The lookup creates the entry, so a pipe to which nothing was written appears with empty
      // contents.
      if (end.fifo->end == Fifo::End::reader && end.fd >= 0) drain_reader(end, result.fifo_reads[end.name]);
      writer_pending = writer_pending || !end.done;
    }

    const bool out_read = out_open && std::chrono::steady_clock::now() >= stdout_from;
    std::vector<pollfd> fds;
    if (err_open) fds.push_back({err_parent, POLLIN, 0});
    if (out_read) fds.push_back({out_parent, POLLIN, 0});
    // Asked for only while input waits: a pipe with room is writable all the time, and poll would
    // return at once in every turn.
    if (in_parent >= 0 && !pending.empty() && !use_terminal) fds.push_back({in_parent, POLLOUT, 0});
    // File-size triggers and the child's end are looked at on a short tick.
    bool file_trigger =
        next_trigger < options.triggers.size() && !options.triggers[next_trigger].file.empty();
    // In milliseconds: 1 for a file trigger, 5 with a terminal or when standard error has ended
    // before the child, and otherwise 50. The lines below lower it to 1 for waiting terminal
    // input, unfinished pipe writers, delayed triggers and held output. With nothing to poll, the
    // tick is simply a pause.
    int tick = file_trigger ? 1 : (!err_open && !exited) || use_terminal ? 5 : 50;
    if ((use_terminal && !pending.empty()) || writer_pending) tick = 1;
    const bool timed_trigger =
        next_trigger < options.triggers.size() && options.triggers[next_trigger].after_ms > 0;
    if (timed_trigger || (out_open && !out_read)) tick = 1;
    ::poll(fds.data(), fds.size(), tick);
    if (err_open) drain(err_parent, result.err, err_open);
    if (out_read) drain(out_parent, result.out, out_open);

    if (!exited) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
        // The child has opened and left its side by now, so the harness's slave is no longer
        // needed to hold off the hang-up.
        if (use_terminal) {
          ::close(term.slave);
          term.slave = -1;
        }
      }
    }
    if (exited && out_is_terminal && out_open) {
      drain(term.master, result.out, out_open);
      // Set even if the drain met no end of stream, since another process may still hold the
      // terminal open.
      out_open = false;
    }
    // The kill does not leave the loop; later turns reap the child and collect what it had
    // written, which the failure message below shows.
    if (!exited && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
    }
  }
  for (FifoEnd& end : fifo_ends) {
    if (end.fd < 0) continue;
    // Takes the bytes that came in after this pipe's last turn in the loop.
    if (end.fifo->end == Fifo::End::reader) drain_reader(end, result.fifo_reads[end.name]);
    ::close(end.fd);
  }
  if (in_parent >= 0 && !use_terminal) ::close(in_parent);
  if (out_parent >= 0) ::close(out_parent);
  ::close(err_parent);
  if (term.slave >= 0) ::close(term.slave);
  // With terminal output, out_parent was the master and is closed already. A second close could
  // hit a descriptor that a parallel run has just received.
  if (term.master >= 0 && out_parent != term.master) ::close(term.master);

  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (result.timed_out) {
    ADD_FAILURE() << "the run did not end within " << options.timeout_seconds
                  << " s and was killed\n  stdout: " << escaped(result.out)
                  << "\n  stderr: " << escaped(result.err);
  }
  // The pair that child_fail leaves. The status alone would not do, as a program may itself end
  // with 127.
  if (result.exit_code == 127 && result.err.rfind("harness:", 0) == 0) {
    ADD_FAILURE() << result.err;
  }
  if (windows_target()) emulator_lines = take_out_emulator_lines(result.err);
  if (options.output == Output::file) result.out = read_file(root + "/stdout");
  collect(dir, options.not_collected, result);
  remove_tree(root);
  return result;
}

}  // namespace

// A run in which the emulator wrote a line of its own is no run of the
// program: it is started again, twice at most; when the third shows one too,
// the case fails (and the retry of the Windows suites runs it again). A case
// never passes on such a run.
RunResult run(const RunOptions& options) {
  constexpr int tries = 3;
  for (int attempt = 1;; ++attempt) {
    std::vector<std::string> emulator_lines;
    RunResult result = run_once(options, emulator_lines);
    if (emulator_lines.empty()) return result;
    for (const std::string& line : emulator_lines) {
      const std::string what =
          "the emulator wrote a line of its own on standard error, not the program's output: " +
          escaped(line);
      // The first two attempts only print a note. The third records a test failure and still
      // returns its result, so the caller's own checks run as usual.
      if (attempt < tries) {
        std::printf("harness: %s; the run is started again\n", what.c_str());
      } else {
        ADD_FAILURE() << what << " (in each of " << tries << " runs)";
      }
    }
    if (attempt == tries) return result;
  }
}

std::string binary_path() { return DELAY_EMBED_BINARY; }

bool permissions_apply() {
  // Root passes every permission check; the harness then runs such cases as
  // "nobody", which needs the binary and every directory above it to be
  // open to other users.
  if (::geteuid() != 0) return true;
  if (::getpwuid(nobody_id) == nullptr) return false;
  // For /a/b/tool this checks /a/b/tool, /a/b and /a. The bit for others means execution on the
  // file and passage on the directories, and one missing bit is enough to make the answer false.
  for (fs::path p = DELAY_EMBED_BINARY; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

bool sanitized() {
#if defined(DELAY_EMBED_SANITIZED)
  return true;
#else
  return false;
#endif
}

std::string os_text(int error_number) { return std::strerror(error_number); }

// --- The target ---------------------------------------------------------------

namespace {
// What os_line gives on Windows in place of a text of the system.
constexpr std::string_view any_system_text = "<any text of the system>";

// On Windows: each operating-system line of `actual` ("forrtl: " and a text
// that is no numbered line) with its text replaced by any_system_text, so
// that the comparison checks that the line is there, not what it says.
std::string with_system_texts_as_any(std::string_view actual) {
  // A line "forrtl: No such file" with the ending \r\r\n keeps its head and ending around the
  // placeholder, while "forrtl: severe (24): ..." is copied as it is.
  std::string out;
  std::size_t at = 0;
  while (at < actual.size()) {
    std::size_t end = actual.find('\n', at);
    end = end == std::string_view::npos ? actual.size() : end + 1;
    std::string_view line = actual.substr(at, end - at);
    const std::string_view head = "forrtl: ";
    const std::string_view tail = "\r\r\n";
    const std::string_view text = line.rfind(head, 0) == 0 ? line.substr(head.size()) : std::string_view();
    const bool numbered = text.rfind("severe (", 0) == 0 || text.rfind("error (", 0) == 0;
    // The length test requires at least one byte between head and ending, so a line of just those
    // two is left alone.
    if (!text.empty() && !numbered && line.size() > head.size() + tail.size() &&
        line.substr(line.size() - tail.size()) == tail) {
      out += std::string(head) + std::string(any_system_text) + std::string(tail);
    } else {
      out += line;
    }
    at = end;
  }
  return out;
}
}  // namespace

std::string RunResult::path(std::string_view name) const { return shown_path(dir + "/" + std::string(name)); }

std::string shown_path(std::string_view linux_path) {
  if (!windows_target()) return std::string(linux_path);
  // Wine by default shows the root directory as drive Z:, so /tmp/run/a becomes Z:\tmp\run\a.
  std::string shown = "Z:";
  for (char c : linux_path) shown += c == '/' ? '\\' : c;
  return shown;
}

std::string tool_module() { return windows_target() ? "delay-embed.exe" : "delay-embed"; }

// Worded as ending() words it, so that the two can be compared.
std::string control_c_ending() { return windows_target() ? "exit status 58" : "killed by SIGINT"; }

// --- Builders ---------------------------------------------------------------

std::string decimal(unsigned long long magnitude) {
  std::string digits;
  // The test comes last so that 0 gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return digits;
}

namespace {

std::string signed_decimal(long long value) {
  // Negated as unsigned, because the smallest long long has no positive counterpart of its own
  // type.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string text = decimal(magnitude);
  if (value < 0) text.insert(text.begin(), '-');
  return text;
}

std::string right_justified(std::string text, std::size_t width) {
  // A text wider than the field is kept whole, not cut.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// "sign integer . fraction" of a value in thousandths with `digits` (3 or 6)
// digits after the point.
std::string point_text(long long thousandths, int digits) {
  // For -1250 the magnitude is 1250, the fraction "250" and the whole part "1", which gives
  // "-1.250" with 3 digits and "-1.250000" with 6. The sign is added separately, so -5 becomes
  // "-0.005" although its whole part is 0. `digits` must be at least 3.
  unsigned long long magnitude = thousandths < 0 ? 0ULL - static_cast<unsigned long long>(thousandths)
                                                 : static_cast<unsigned long long>(thousandths);
  std::string fraction = decimal(magnitude % 1000);
  // Restores the leading zeros that decimal leaves out: 7 thousandths give "7", which becomes
  // "007".
  fraction.insert(0, 3 - fraction.size(), '0');
  fraction.append(static_cast<std::size_t>(digits - 3), '0');
  std::string text = decimal(magnitude / 1000);
  if (thousandths < 0) text.insert(text.begin(), '-');
  return text + "." + fraction;
}

}  // namespace

std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// The order of the five lines is that of the questions in prompts().
std::string answers(long long count, std::string_view input_name, std::string_view output_name,
                    long long dimension, long long delay) {
  return lines({signed_decimal(count), std::string(input_name), std::string(output_name),
                signed_decimal(dimension), signed_decimal(delay)});
}

RunOptions job(std::string series, long long count, long long dimension, long long delay) {
  RunOptions options;
  // The same name is given in the answers below; the two must stay equal for the program to find
  // its input.
  options.files["series.txt"] = std::move(series);
  options.stdin_bytes = answers(count, "series.txt", "matrix.txt", dimension, delay);
  return options;
}

Trigger signal_at_prompt(int prompt, int signal) {
  Trigger t;
  // Prompts count from 1, and the trigger waits for the whole text up to and including that one. A
  // prompt of 0 gives an empty text, which trigger_ready takes as no condition.
  t.stdout_text = prompts(prompt);
  t.signal = signal;
  return t;
}

Trigger answer_at_prompt(int prompt, std::string_view text) {
  Trigger t;
  t.stdout_text = prompts(prompt);
  t.input = std::string(text) + "\n";
  return t;
}

std::string value_text(long long thousandths) { return point_text(thousandths, 6); }

std::string series_text(const std::vector<long long>& thousandths, LineEnd end) {
  std::string text;
  text.reserve(thousandths.size() * 16);
  for (long long v : thousandths) text += value_text(v) + (end == LineEnd::crlf ? "\r\n" : "\n");
  return text;
}

std::vector<long long> indexed_series(int count) {
  std::vector<long long> values;
  values.reserve(static_cast<std::size_t>(count));
  // A count of 3 gives 1.250, 2.250 and 3.250, so a value found in the output tells its index. The
  // quarter is exact in binary, which keeps rounding out of the comparison.
  for (int i = 1; i <= count; ++i) values.push_back(1000LL * i + 250);
  return values;
}

// 1250 becomes "1.250" behind ten blanks.
std::string field(long long thousandths) { return right_justified(point_text(thousandths, 3), 15); }

std::string record(const std::vector<long long>& thousandths) {
  std::string text;
  for (long long v : thousandths) text += field(v);
  return text + "\r\n";
}

// Indexes count from 1 and use the formula of indexed_series, so the row {1, 3} is the record with
// 1.250 and 3.250.
std::string indexed_rows(const std::vector<std::vector<int>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    std::vector<long long> values;
    for (int index : row) values.push_back(1000LL * index + 250);
    text += record(values);
  }
  return text;
}

std::string prompts(int count) {
  static const char* const texts[] = {" GIVE THE NUMBER OF INPUT DATA\r\n",
                                      " GIVE THE NAME OF INPUT FILE\r\n", " GIVE THE NAME OF OUTPUT FILE\r\n",
                                      " GIVE THE EMBEDDING DIMENSION\r\n", " GIVE THE DELAY TIME\r\n"};
  std::string text;
  // A count above 5 gives all five prompts, and 0 or less gives an empty text.
  for (int i = 0; i < count && i < 5; ++i) text += texts[i];
  return text;
}

std::string report_line(long long count) {
  // The count is set in 12 columns: 100 gets nine blanks before it.
  return " NUMBER OF POINTS IN THE INPUT FILE   =" + right_justified(signed_decimal(count), 12) + "\r\n";
}

std::string severe(int number, std::string_view text) {
  return "forrtl: severe (" + decimal(static_cast<unsigned long long>(number)) + "): " + std::string(text) +
         "\r\r\n";
}

std::string os_line(int error_number) {
  // On Windows the placeholder stands for the text, and SameBytes then accepts whatever text the
  // system gave in that line.
  return "forrtl: " + (windows_target() ? std::string(any_system_text) : os_text(error_number)) + "\r\r\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so `to` may contain `from`: replacing "a" by "aa"
  // turns "aba" into "aabaa". `from` must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string first_line(std::string_view text) {
  std::size_t lf = text.find('\n');
  // The line feed is kept; a text without one is returned whole.
  return std::string(lf == std::string_view::npos ? text : text.substr(0, lf + 1));
}

::testing::AssertionResult SameBytes(const char* actual_expr, const char* expected_expr,
                                     std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Declared out here because `actual` may become a view of it, which the failure message below
  // still reads.
  std::string with_any;
  if (windows_target() && expected.find(any_system_text) != std::string_view::npos) {
    with_any = with_system_texts_as_any(actual);
    if (with_any == expected) return ::testing::AssertionSuccess();
    // From here on the substituted text is compared, so the reported position is a real difference
    // and not the wording of a system message.
    actual = with_any;
  }
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  constexpr std::size_t before = 60, after = 100;
  // For a difference at byte 200 the excerpt starts at 140 and runs to 299, with "..." wherever
  // text is left out. When one text is the beginning of the other, `at` is the length of the
  // shorter.
  std::size_t from = at > before ? at - before : 0;
  auto window = [&](std::string_view s) {
    std::string text = from > 0 ? "..." : "";
    text += escaped(s.substr(std::min(from, s.size()), at - from + after));
    if (s.size() > at + after) text += "...";
    return text;
  };
  return ::testing::AssertionFailure()
         << actual_expr << " differs from " << expected_expr << " at byte " << at << "\n  actual ("
         << actual.size() << " bytes):   " << window(actual) << "\n  expected (" << expected.size()
         << " bytes): " << window(expected);
}

::testing::AssertionResult ConsoleOutput(const char* result_expr, const char* expected_expr,
                                         const RunResult& result, std::string_view expected) {
  const bool traceback = result.err.find(traceback_header) != std::string::npos;
  if (result.out == expected) return ::testing::AssertionSuccess();
  // One extra line feed at the end of standard output is accepted, but only when standard error
  // holds a traceback; otherwise it is a difference like any other.
  if (traceback && result.out == std::string(expected) + "\n") return ::testing::AssertionSuccess();
  return SameBytes((std::string(result_expr) + ".out").c_str(), expected_expr, result.out, expected);
}

::testing::AssertionResult FileHolds(const char* result_expr, const char*, const char* expected_expr,
                                     const RunResult& result, const std::string& name,
                                     std::string_view expected) {
  auto it = result.files.find(name);
  if (it == result.files.end()) {
    std::string left;
    // Names the files that are there, so that a misspelt or misplaced output shows in the message.
    for (const auto& [file, bytes] : result.files) left += " " + file;
    return ::testing::AssertionFailure()
           << result_expr << " left no file " << name << " (files left:" << left << ")";
  }
  return SameBytes(("file " + name).c_str(), expected_expr, it->second, expected);
}

std::string ending(const RunResult& result) {
  // Tested first, because a run that timed out was killed by the harness and would otherwise show
  // up as ended by SIGKILL.
  if (result.timed_out) return "timed out";
  // sigabbrev_np gives the name without its prefix, "INT" for SIGINT, so "SIG" is put before it.
  if (result.signal != 0) return std::string("killed by SIG") + ::sigabbrev_np(result.signal);
  return "exit status " + decimal(static_cast<unsigned long long>(result.exit_code));
}

}  // namespace e2e
