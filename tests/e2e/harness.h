// The process harness for whole runs of delay-embed and of its companion
// delay-embed-params: it starts a built binary as a child in a fresh
// directory, with the arguments, console input, standard streams,
// environment, files, resource limits, signals and user that a case asks
// for, and gives back everything the run left behind, byte for byte.
// Beside it: builders for answer lines and series files, the expected console
// and diagnostic lines, and a byte comparison that shows where two texts part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/emulation/skips.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// How the child's standard input is connected.
enum class Input {
  pipe,      // a pipe fed with stdin_bytes (and trigger input) by the harness
  file,      // a regular file holding stdin_bytes
  closed,    // descriptor 0 closed
  terminal,  // the slave side of a pseudo-terminal (canonical, no echo)
};

// How the child's standard output is connected.
enum class Output {
  pipe,         // captured
  closed,       // descriptor 1 closed
  reader_gone,  // a pipe whose read end was closed before the run
  file,         // a regular file, read back into RunResult::out afterwards
  terminal,     // the pseudo-terminal's slave, captured from its master
};

// An action taken once while the run proceeds. Triggers fire in order; each
// waits for its own condition (all set conditions must hold; none set means
// at once, after the previous trigger).
struct Trigger {
  std::string stdout_text;       // standard output contains this text
  std::size_t stdout_bytes = 0;  // standard output holds at least this many bytes
  std::string file;              // this file of the run directory ...
  std::size_t file_bytes = 0;    // ... has reached this size
  int signal = 0;                // sent to the child when the trigger fires
  std::string input;             // written to the child's standard input then
  int after_ms = 0;              // at least this long after the previous trigger (or the start)
};

struct Limits {
  std::optional<std::uint64_t> file_size;      // RLIMIT_FSIZE
  std::optional<std::uint64_t> address_space;  // RLIMIT_AS
  std::optional<std::uint64_t> open_files;     // RLIMIT_NOFILE
  std::optional<std::uint64_t> core_size;      // RLIMIT_CORE (0: no core file in the run directory)
};

// A named pipe made in the run directory before the run, and what the
// harness does at its other end while the run lasts.
struct Fifo {
  enum class End {
    none,    // nobody: an open for reading or writing would wait for ever
    writer,  // opened once the tool reads (the open refuses until then),
             // each piece written in a write of its own with a turn of the
             // poll loop between them, then closed: the tool meets its end
    reader   // opened before the run; what it reads is in RunResult::fifo_reads
  };
  End end = End::none;
  std::vector<std::string> pieces;  // for a writer
};

// The program that a run starts.
enum class Program {
  tool,    // delay-embed (DELAY_EMBED_BINARY)
  params,  // delay-embed-params (DELAY_EMBED_PARAMS_BINARY)
};

struct RunOptions {
  Program program = Program::tool;
  // The arguments after the program's name.
  std::vector<std::string> arguments;
  std::string stdin_bytes;
  Input input = Input::pipe;
  Output output = Output::pipe;
  // With Output::terminal: standard error goes to the terminal as well, so
  // that RunResult::out holds what both wrote there, and RunResult::err
  // stays empty.
  bool error_to_terminal = false;
  // The child's ends of the standard input and output pipes (Input::pipe,
  // Output::pipe) handed over non-blocking, as a careless parent may leave
  // them.
  bool nonblocking_input = false;
  bool nonblocking_output = false;
  // Output::pipe: the pipe is filled before the run, so that the child's
  // first write finds no room, and the harness reads nothing from it for
  // this many milliseconds. RunResult::out then begins with the bytes filled
  // in: stdout_prefilled dots.
  int stdout_held_ms = 0;
  // Keep the input pipe open until the child ends, so that it never sees end
  // of input (for signals sent while the tool waits for an answer).
  bool hold_input_open = false;
  // Environment of the child beyond PATH (sanitizer options are passed on).
  std::vector<std::pair<std::string, std::string>> env;
  // Created in the run directory before the run, parents included.
  std::vector<std::string> directories;
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> symlinks;  // link name -> target
  std::map<std::string, unsigned> modes;                      // applied last, to files or directories
  std::map<std::string, Fifo> fifos;                          // named pipes, by relative path
  // The file started in place of the program, relative to the run
  // directory (a link to the program, made by `symlinks`); empty for the
  // program itself.
  std::string started_link;
  // The child's argv[0]; without it, the path of the file started.
  std::optional<std::string> argv0;
  // Files of the run directory whose bytes are not read back (large inputs).
  std::vector<std::string> not_collected;
  Limits limits;
  // Signals that the child starts with ignored, as nohup leaves SIGHUP (all
  // others start with their default action).
  std::vector<int> ignored_signals;
  std::vector<Trigger> triggers;
  // Run as the unprivileged user "nobody" when the harness runs as root, so
  // that permission bits apply; see permissions_apply().
  bool unprivileged = false;
  int timeout_seconds = 60;
};

struct RunResult {
  std::string out;     // standard output (or the terminal's output)
  std::string err;     // standard error
  int exit_code = -1;  // -1 when the child was ended by a signal
  int signal = 0;      // the ending signal, 0 when the child exited
  bool timed_out = false;
  std::map<std::string, std::string> files;       // regular files left, by relative path
  std::map<std::string, std::string> symlinks;    // symbolic links left -> their targets
  std::map<std::string, std::string> fifo_reads;  // what the reader end of each reader pipe got
  std::string dir;                                // absolute path of the (now removed) run directory
  // The dots that the harness put in the standard output pipe first
  // (RunOptions::stdout_held_ms).
  std::size_t stdout_prefilled = 0;
  // The full path of a file of the run as the tool shows it (on Windows in
  // drive-letter form: see shown_path).
  std::string path(std::string_view name) const;
};

// --- The target --------------------------------------------------------------

// True when the binary under test is the Windows build, started through Wine
// by a launcher. The tables then expect what Windows itself does where it
// differs from Linux: names in drive-letter form, the module name with its
// ".exe", the system's own error texts, the endings that Windows gives.
constexpr bool windows_target() {
#if defined(DELAY_EMBED_TARGET_WINDOWS)
  return true;
#else
  return false;
#endif
}
// The name that the tool shows for an absolute Linux path: the path itself,
// or on Windows the drive Z: that Wine gives the Linux root, with
// backslashes ("/tmp/a" -> "Z:\tmp\a").
std::string shown_path(std::string_view linux_path);
// The module name of the tool in traceback rows.
std::string tool_module();
// The ending that Windows gives a control-C: STATUS_CONTROL_C_EXIT, whose low
// 8 bits (58) a Linux parent sees; on Linux the interrupt signal itself.
std::string control_c_ending();
// The path of the binary under test as the harness starts it (the target of
// a link that starts it under another name).
std::string binary_path();

// Runs the binary under test once; fails the current test on a timeout or
// when the child cannot be started.
RunResult run(const RunOptions& options);

// The rows of a table that run against this target (skipped rows are
// printed with their reasons; the list is tests/emulation/skips.cpp).
using emulation::shown_rows;

// A directory that outlives single runs (a log file written by two runs, an
// input shared by parallel runs); removed with everything in it at the end.
using test_support::TempDir;

// True when file permission bits stop the child: the harness is not root,
// or it is root and can run the child as "nobody".
bool permissions_apply();
// True in the address- and undefined-behaviour-sanitizer build.
bool sanitized();
// The system's text for an error number, as the tool shows it.
std::string os_text(int error_number);

// --- Console input -------------------------------------------------------

// The given lines, each followed by a line feed.
std::string lines(const std::vector<std::string>& each);
// The five answers of the dialogue, each on its own line.
std::string answers(long long count, std::string_view input_name, std::string_view output_name,
                    long long dimension, long long delay);

// A whole job: `series` as the file series.txt of the run directory, and the
// five answers that load at most `count` values from it into matrix.txt.
RunOptions job(std::string series, long long count, long long dimension, long long delay);

// A trigger that fires once prompt number `prompt` is on standard output and
// sends `signal` (or, with answer_at_prompt, types `text` and a line feed).
Trigger signal_at_prompt(int prompt, int signal);
Trigger answer_at_prompt(int prompt, std::string_view text);

// --- Series files and rows --------------------------------------------------

enum class LineEnd { lf, crlf };
// The decimal digits of a whole number ("0" for 0), written from the
// integer alone.
std::string decimal(unsigned long long magnitude);
// Decimal text with six digits after the point of a value given in
// thousandths ("-1.250000" for -1250).
std::string value_text(long long thousandths);
// A series file: one value per line in value_text form.
std::string series_text(const std::vector<long long>& thousandths, LineEnd end = LineEnd::crlf);
// The series x(i) = i + 0.25, i = 1..count, in thousandths: every value is
// exact as a 4-byte real and tells its index.
std::vector<long long> indexed_series(int count);
// The 15-character fixed-point field of a value given in thousandths.
std::string field(long long thousandths);
// One output record: the fields of the given values, then CR LF.
std::string record(const std::vector<long long>& thousandths);
// The records of rows of indexed_series, each row given by its indexes.
std::string indexed_rows(const std::vector<std::vector<int>>& rows);

// --- Expected console and diagnostic lines -------------------------------

// The first `count` prompts (all five by default), each with its CR LF.
std::string prompts(int count = 5);
// " NUMBER OF POINTS IN THE INPUT FILE   =" with the 12-column count, CR LF.
std::string report_line(long long count);
// The numbered line of a severe diagnostic: "forrtl: severe (n): text" and
// the three bytes CR CR LF.
std::string severe(int number, std::string_view text);
// The operating-system line that goes before some diagnostics: on Linux with
// the system's text for the error number; on Windows any text of the system
// (its texts are its own), which EXPECT_BYTES checks for presence only.
std::string os_line(int error_number);
inline constexpr std::string_view traceback_header =
    "Image              PC        Routine            Line        Source             \r\n";
inline constexpr std::string_view traceback_note =
    "\r\nIncrementally linked image--PC correlation disabled.\r\n";

// The text up to and including the first line feed (all of it when none).
std::string first_line(std::string_view text);
// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to);
// Bytes with control and non-ASCII bytes written as escapes.
using test_support::escaped;

// Equality of two byte strings; on a mismatch it shows both lengths, the
// first differing offset and the bytes around it, escaped.
::testing::AssertionResult SameBytes(const char* actual_expr, const char* expected_expr,
                                     std::string_view actual, std::string_view expected);
#define EXPECT_BYTES(actual, expected) EXPECT_PRED_FORMAT2(::e2e::SameBytes, actual, expected)

// Standard output of a failing run: the expected bytes, followed by one line
// feed only when the report carried a traceback (the stack walk writes it
// to standard output when it runs out of frames).
::testing::AssertionResult ConsoleOutput(const char* result_expr, const char* expected_expr,
                                         const RunResult& result, std::string_view expected);
#define EXPECT_CONSOLE(result, expected) EXPECT_PRED_FORMAT2(::e2e::ConsoleOutput, result, expected)

// The file's bytes in the result, or a failure when the run left no such file.
::testing::AssertionResult FileHolds(const char* result_expr, const char* name_expr,
                                     const char* expected_expr, const RunResult& result,
                                     const std::string& name, std::string_view expected);
#define EXPECT_FILE(result, name, expected) EXPECT_PRED_FORMAT3(::e2e::FileHolds, result, name, expected)

// How the child ended, readable in a failure message.
std::string ending(const RunResult& result);

}  // namespace e2e
