// Faults injected for real and hostile input, each through the real binary:
// failed writes (file-size limit, closed or abandoned standard output),
// failed reads, signals in the middle of a large job, open failures of odd
// files, malformed series text at the first and at the last value, very long
// records, and many runs at once on one input. Each case checks the exact
// diagnostic, the exit status, and that the output file holds whole records.
#include <signal.h>

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

constexpr int record_bytes_m20 = 20 * 15 + 2;

const std::string& series_of(int count) {
  static std::map<int, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, series_text(indexed_series(count))).first;
  return it->second;
}

// The first `rows` records of the m 20, delay 1 matrix of indexed_series.
std::string m20_records(int rows) {
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * record_bytes_m20);
  for (int i = 1; i <= rows; ++i) {
    std::vector<int> row;
    for (int j = 0; j < 20; ++j) row.push_back(i + j);
    text += indexed_rows({row});
  }
  return text;
}

// The report's leading lines: the operating-system line, then the numbered one.
std::string two_lines(const std::string& text) {
  std::size_t first = text.find('\n');
  if (first == std::string::npos) return text;
  std::size_t second = text.find('\n', first + 1);
  return text.substr(0, second == std::string::npos ? text.size() : second + 1);
}

// --- Failed writes and reads ------------------------------------------------

// The file-size limit stops the output file inside or at the end of record
// 34: the run ends with 38 on unit 8, and the file is cut back to the 33
// whole records before it.
TEST(EndToEndWrites, FileSizeLimitInTheMiddleOfTheOutput) {
  const struct {
    const char* name;
    std::uint64_t limit;
  } cases[] = {
      {"limit inside a record", 33 * record_bytes_m20 + 100},
      {"limit at the end of a record", 33 * record_bytes_m20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(series_of(60), 60, 20, 1);
    options.limits.file_size = c.limit;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 38");
    EXPECT_BYTES(two_lines(r.err),
                 os_line(EFBIG) + severe(38, "error during write, unit 8, file " + r.path("matrix.txt")));
    EXPECT_CONSOLE(r, prompts() + report_line(60));
    EXPECT_FILE(r, "matrix.txt", m20_records(33));
  }
}

TEST(EndToEndWrites, StandardOutputThatCannotBeWritten) {
  const struct {
    const char* name;
    Output output;
    int error;
  } cases[] = {
      {"standard output closed", Output::closed, EBADF},
      {"the reader of the output pipe has gone", Output::reader_gone, EPIPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job("1.0\r\n", 1, 1, 1);
    options.output = c.output;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 38");
    EXPECT_BYTES(two_lines(r.err),
                 os_line(c.error) + severe(38, "error during write, unit -1, file CONOUT$"));
    EXPECT_EQ(r.files.count("matrix.txt"), 0u);
  }
}

TEST(EndToEndReads, StandardInputClosed) {
  RunOptions options;
  options.input = Input::closed;
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 39");
  EXPECT_BYTES(two_lines(r.err), os_line(EBADF) + severe(39, "error during read, unit -4, file CONIN$"));
  EXPECT_CONSOLE(r, prompts(1));
}

// Standard input redirected from a file is read like a pipe, one byte per
// read: the answers work, and an unfinished last line is not an answer.
// Standard output redirected to a file receives the same bytes as a pipe.
TEST(EndToEndReads, StandardStreamsOnRegularFiles) {
  const std::string dialogue = answers(1, "series.txt", "matrix.txt", 1, 1);
  const struct {
    const char* name;
    std::string bytes;
    int status;
    std::string out;
  } cases[] = {
      {"all answers", dialogue, 0, prompts() + report_line(1)},
      {"the last answer without its line end", dialogue.substr(0, dialogue.size() - 1), 24, prompts()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files["series.txt"] = "1.0\r\n";
    options.input = Input::file;
    options.output = Output::file;
    options.stdin_bytes = c.bytes;
    RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.status) << ending(r);
    EXPECT_CONSOLE(r, c.out);
    if (c.status == 0) {
      EXPECT_BYTES(r.err, "");
      EXPECT_FILE(r, "matrix.txt", field(1000) + "\r\n");
    } else {
      EXPECT_BYTES(first_line(r.err), severe(24, "end-of-file during read, unit -4, file CONIN$"));
    }
  }
}

// No descriptor left for the input file (the fourth and last one allowed
// holds the FOR_PRINT file): "open failure" without an operating-system line.
TEST(EndToEndFiles, TooManyOpenFiles) {
  if (sanitized()) {
    GTEST_SKIP() << "the undefined-behaviour checker probes memory through a pipe of its own and "
                    "reports a false invalid vptr when no descriptor is left";
  }
  RunOptions options = job("1.0\r\n", 1, 1, 1);
  options.env = {{"FOR_PRINT", "console.txt"}};
  options.limits.open_files = 4;
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 30");
  EXPECT_BYTES(first_line(r.err), severe(30, "open failure, unit 7, file " + r.path("series.txt")));
  EXPECT_FILE(r, "console.txt", prompts());
}

// --- Signals in the middle of a large job ---------------------------------

// A console event while the rows of a 15 MB matrix are being written: the
// event line, its ending, and only whole records in the file.
TEST(EndToEndSignals, EventWhileWritingRows) {
  const struct {
    int signal;
    const char* event;
    std::string ending;
  } cases[] = {
      {SIGINT, "control-C", control_c_ending()},
      {SIGQUIT, "control-BREAK", "exit status 1"},
      {SIGHUP, "window-CLOSE", "exit status 2"},
  };
  for (const auto& c : shown_rows(cases, [](const auto& row) { return std::string_view(row.event); })) {
    SCOPED_TRACE(c.event);
    RunOptions options = job(series_of(50000), 50000, 20, 1);
    options.not_collected = {"series.txt"};
    Trigger t;
    t.file = "matrix.txt";
    t.file_bytes = 64 << 10;  // early, so that the signal surely comes before the last row
    t.signal = c.signal;
    options.triggers.push_back(t);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), c.ending);
    EXPECT_BYTES(r.err,
                 std::string("forrtl: error (200): program aborting due to ") + c.event + " event\r\r\n");
    EXPECT_BYTES(r.out, prompts() + report_line(50000));
    ASSERT_EQ(r.files.count("matrix.txt"), 1u);
    const std::string& matrix = r.files["matrix.txt"];
    EXPECT_GE(matrix.size(), std::size_t{64} << 10);
    EXPECT_LT(matrix.size(), std::size_t{49981} * record_bytes_m20) << "the signal came after the last row";
    EXPECT_EQ(matrix.size() % record_bytes_m20, 0u) << "a torn last record";
    EXPECT_BYTES(matrix, m20_records(static_cast<int>(matrix.size() / record_bytes_m20)));
  }
}

// Control-C once all five answers are in, while the tool works through a
// 100 MB record of the series: no report line, no matrix file.
TEST(EndToEndSignals, ControlCWhileLoading) {
  RunOptions options = job(std::string(100u << 20, '0') + "1.5\r\n", 1, 1, 1);
  options.not_collected = {"series.txt"};
  options.hold_input_open = true;
  options.triggers.push_back(signal_at_prompt(5, SIGINT));
  RunResult r = run(options);
  EXPECT_EQ(ending(r), control_c_ending());
  EXPECT_BYTES(r.err, "forrtl: error (200): program aborting due to control-C event\r\r\n");
  EXPECT_BYTES(r.out, prompts());
  EXPECT_EQ(r.files.count("matrix.txt"), 0u);
}

// A fault signal sent from outside gets the fault report of its kind.
TEST(EndToEndSignals, FaultSignalAtAPrompt) {
  RunOptions options;
  options.hold_input_open = true;
  options.triggers.push_back(signal_at_prompt(1, SIGSEGV));
  options.timeout_seconds = 20;
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 157");
  EXPECT_BYTES(first_line(r.err), severe(157, "Program Exception - access violation"));
  EXPECT_CONSOLE(r, prompts(1));
}

// --- Odd files ----------------------------------------------------------------

struct OddFile {
  const char* name;
  RunOptions setup;  // files, directories, links, modes, user
  std::string input_name, output_name;
  int number;
  int os_error;         // the operating-system line before the report, 0 for none
  std::string message;  // the text before the file name
  const char* path;     // the file in the message, relative to the run directory
  bool reported;        // the report line was printed first
  std::map<std::string, std::string> files_after;
  std::map<std::string, std::string> links_after;
};

RunOptions with_series(RunOptions o) {
  o.files["series.txt"] = "1.0\r\n";
  return o;
}

TEST(EndToEndFiles, OpenFailuresOfOddFiles) {
  const std::map<std::string, std::string> series = {{"series.txt", "1.0\r\n"}};
  RunOptions directory, loop, link_to_file, dangling, existing_directory;
  directory.directories = {"sub"};
  loop.symlinks = {{"loop", "loop"}};
  link_to_file.files["target.txt"] = "keep\r\n";
  link_to_file.symlinks = {{"matrix.txt", "target.txt"}};
  dangling.symlinks = {{"matrix.txt", "nowhere.txt"}};
  existing_directory.directories = {"outdir"};
  const OddFile cases[] = {
      {"the input file is a directory",
       with_series(directory),
       "sub",
       "matrix.txt",
       30,
       EISDIR,
       "open failure, unit 7, file ",
       "sub",
       false,
       series,
       {}},
      {"the input name is a loop of symbolic links",
       with_series(loop),
       "loop",
       "matrix.txt",
       43,
       0,
       "file name specification error, unit 7, file ",
       "loop",
       false,
       series,
       {{"loop", "loop"}}},
      {"the output name is a link to an existing file",
       with_series(link_to_file),
       "series.txt",
       "matrix.txt",
       10,
       0,
       "cannot overwrite existing file, unit 8, file ",
       "matrix.txt",
       true,
       {{"series.txt", "1.0\r\n"}, {"target.txt", "keep\r\n"}},
       {{"matrix.txt", "target.txt"}}},
      {"the output name is a dangling link, never followed",
       with_series(dangling),
       "series.txt",
       "matrix.txt",
       10,
       0,
       "cannot overwrite existing file, unit 8, file ",
       "matrix.txt",
       true,
       series,
       {{"matrix.txt", "nowhere.txt"}}},
      {"the output name is an existing directory",
       with_series(existing_directory),
       "series.txt",
       "outdir",
       10,
       0,
       "cannot overwrite existing file, unit 8, file ",
       "outdir",
       true,
       series,
       {}},
  };
  for (OddFile c : cases) {
    SCOPED_TRACE(c.name);
    if (windows_target() && c.input_name == "sub") {
      // Windows refuses to open a directory as a file for lack of access.
      c.number = 9;
      c.os_error = 0;
      c.message = "permission to access file denied, unit 7, file ";
    }
    RunOptions options = c.setup;
    options.stdin_bytes = answers(1, c.input_name, c.output_name, 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    const std::string line = severe(c.number, c.message + r.path(c.path));
    if (c.os_error != 0) {
      EXPECT_BYTES(two_lines(r.err), os_line(c.os_error) + line);
    } else {
      EXPECT_BYTES(first_line(r.err), line);
    }
    EXPECT_CONSOLE(r, prompts() + (c.reported ? report_line(1) : std::string()));
    EXPECT_EQ(r.files, c.files_after);
    EXPECT_EQ(r.symlinks, c.links_after);
  }
}

// Permission bits, with the tool run as an unprivileged user.
TEST(EndToEndFiles, PermissionDenied) {
  if (!permissions_apply()) {
    GTEST_SKIP() << "running as root, and the tool cannot be run as \"nobody\" (no such user, or the "
                    "binary's directories are closed to other users)";
  }
  const struct {
    const char* name;
    std::map<std::string, unsigned> modes;
    std::vector<std::string> directories;
    std::string input_name, output_name;
    int number;  // 0: the run ends normally
    const char* message;
    const char* path;
  } cases[] = {
      {"no write permission in the output directory",
       {{"locked", 0555}},
       {"locked"},
       "series.txt",
       "locked/matrix.txt",
       9,
       "permission to access file denied, unit 8, file ",
       "locked/matrix.txt"},
      {"an input file that cannot be read",
       {{"series.txt", 0000}},
       {},
       "series.txt",
       "matrix.txt",
       9,
       "permission to access file denied, unit 7, file ",
       "series.txt"},
      {"a read-only input file opens for reading and loads",
       {{"series.txt", 0444}},
       {},
       "series.txt",
       "matrix.txt",
       0,
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.unprivileged = true;
    options.files["series.txt"] = "1.0\r\n";
    options.directories = c.directories;
    options.modes = c.modes;
    options.stdin_bytes = answers(1, c.input_name, c.output_name, 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    if (c.number == 0) {
      EXPECT_BYTES(r.err, "");
      EXPECT_BYTES(r.out, prompts() + report_line(1));
      EXPECT_FILE(r, "matrix.txt", field(1000) + "\r\n");
    } else {
      EXPECT_BYTES(first_line(r.err), severe(c.number, c.message + r.path(c.path)));
      EXPECT_EQ(r.files.count("matrix.txt") + r.files.count("locked/matrix.txt"), 0u);
    }
  }
}

TEST(EndToEndFiles, NullDeviceAsInputHoldsNoPoints) {
  RunOptions options;
  options.stdin_bytes = answers(10, "/dev/null", "matrix.txt", 1, 1);
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_BYTES(r.out, prompts() + report_line(0));
  EXPECT_BYTES(r.err, "");
  EXPECT_FILE(r, "matrix.txt", "");
}

// Console file names come from the environment and are not cut to 64
// characters: a name too long for the system, and a long name whose full
// path would pass 256 characters and is therefore shown as typed.
TEST(EndToEndFiles, LongConsoleFileNames) {
  const std::string huge(4096, 'n');
  const std::string long_missing = "nodir/" + std::string(250, 'p');
  const struct {
    const char* name;
    const char* key;
    std::string value;
    int number;
    std::string line;
    std::string out;
  } cases[] = {
      {"FOR_PRINT of 4096 characters", "FOR_PRINT", huge, 43,
       "file name specification error, unit -1, file " + huge, ""},
      {"FOR_READ of 4096 characters", "FOR_READ", huge, 43,
       "file name specification error, unit -4, file " + huge, prompts(1)},
      {"FOR_READ in a missing directory, full path over 256 characters", "FOR_READ", long_missing, 29,
       "file not found, unit -4, file " + long_missing, prompts(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.env = {{c.key, c.value}};
    options.stdin_bytes = answers(1, "series.txt", "matrix.txt", 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    EXPECT_BYTES(first_line(r.err), severe(c.number, c.line));
    EXPECT_CONSOLE(r, c.out);
  }
}

// --- Hostile series text ------------------------------------------------------

struct BadLine {
  const char* name;
  std::string line;  // line end included
  int number;
};

// Each bad line as the first value and as the 50000th: the run ends with
// its diagnostic on unit 7 before the report line, and no matrix file.
TEST(EndToEndInput, BadSeriesLineAtFirstAndLastValue) {
  const BadLine cases[] = {
      {"binary garbage", "\x01\x02\xfe\xff\x7f\r\n", 59},
      {"zero bytes", std::string("\0\0\0\r\n", 5), 59},
      {"a zero byte after a number", std::string("1.5\0\r\n", 6), 59},
      {"a byte-order mark",
       "\xef\xbb\xbf"
       "1.5\r\n",
       59},
      {"a word", "abc\r\n", 59},
      {"NaN", "NaN\r\n", 59},
      {"Infinity", "Infinity\r\n", 59},
      {"two points", "1.5.2\r\n", 59},
      {"a closing parenthesis", ")\r\n", 59},
      {"a quoted string", "'1.5'\r\n", 64},
      {"a quoted string in quotation marks", "\"abc\"\r\n", 64},
      {"a quoted string of 2049 characters", "'" + std::string(2049, 'q') + "'\r\n", 64},
      {"a quoted string of 2050 characters", "'" + std::string(2050, 'q') + "'\r\n", 59},
      {"a real beyond the binary32 range", "3.5E38\r\n", 64},
      {"a five-digit negative exponent on 10^10039", "1" + std::string(10039, '0') + "E-10000\r\n", 64},
      {"an exponent with two signs", "1E5+3\r\n", 64},
  };
  const std::string& good = series_of(49999);
  for (const BadLine& c : cases) {
    for (bool last : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (last ? " as the 50000th value" : " as the first value"));
      RunOptions options = job(last ? good + c.line : c.line + good, 50000, 1, 1);
      options.not_collected = {"series.txt"};
      RunResult r = run(options);
      const char* text = c.number == 59 ? "list-directed I/O syntax error" : "input conversion error";
      EXPECT_EQ(r.exit_code, c.number) << ending(r);
      EXPECT_BYTES(first_line(r.err),
                   severe(c.number, std::string(text) + ", unit 7, file " + r.path("series.txt")));
      EXPECT_CONSOLE(r, prompts());
      EXPECT_EQ(r.files.count("matrix.txt"), 0u);
    }
  }
}

// Series text that looks odd but loads exactly.
TEST(EndToEndInput, OddSeriesTextThatLoads) {
  const struct {
    const char* name;
    std::string bytes;
    int loaded;
    std::string matrix;  // m 1
  } cases[] = {
      {"a parenthesised pair gives its first value", "( 1.5 ,2.5)\r\n", 1, field(1500) + "\r\n"},
      {"a 100 MB line of leading zeros before the value", std::string(100u << 20, '0') + "1.5\r\n", 1,
       field(1500) + "\r\n"},
      {"a 100 MB line of blanks after the value", "2.5" + std::string(100u << 20, ' ') + "\r\n3.5\r\n", 2,
       field(2500) + "\r\n" + field(3500) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(c.bytes, 5, 1, 1);
    options.not_collected = {"series.txt"};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(c.loaded));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, "matrix.txt", c.matrix);
  }
}

// CR alone does not end a line: the whole file is one record, and its first
// token runs across the carriage returns.
TEST(EndToEndInput, CarriageReturnsAloneAreNoLineEnds) {
  RunOptions options = job("1.5\r2.5\r3.5\r", 3, 1, 1);
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 59");
  EXPECT_BYTES(first_line(r.err),
               severe(59, "list-directed I/O syntax error, unit 7, file " + r.path("series.txt")));
  EXPECT_CONSOLE(r, prompts());
}

// A record that the read-ahead buffer cannot hold under an address-space
// limit: "input record too long" instead of a crash.
TEST(EndToEndInput, RecordTooLongForTheMemoryLimit) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer runtime reserves far more address space than the limit";
  RunOptions options = job(std::string(100u << 20, '0') + "1.5\r\n", 1, 1, 1);
  options.not_collected = {"series.txt"};
  options.limits.address_space = 64u << 20;
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 22");
  EXPECT_BYTES(first_line(r.err), severe(22, "input record too long, unit 7, file " + r.path("series.txt")));
  EXPECT_CONSOLE(r, prompts());
  EXPECT_EQ(r.files.count("matrix.txt"), 0u);
}

// --- Load ---------------------------------------------------------------------

// 32 runs at once of the largest job on one shared input file: every run
// ends normally and all matrices are the same bytes.
TEST(EndToEndLoad, ParallelRunsOnOneInput) {
  TempDir shared;
  shared.write("series.txt", series_of(50000));
  const std::string input = shared.file("series.txt");
  ASSERT_LE(input.size(), 64u) << "the input's path must fit the 64-character name field";
  constexpr int runs = 32;
  std::vector<RunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) {
    threads.emplace_back([&, i] {
      RunOptions options;
      options.stdin_bytes = answers(50000, input, "matrix.txt", 20, 1);
      options.timeout_seconds = 120;
      results[static_cast<std::size_t>(i)] = run(options);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string expected = m20_records(49981);
  int loaded = 0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE(i);
    const RunResult& r = results[static_cast<std::size_t>(i)];
    if (windows_target() && r.exit_code == 30) {
      // On Windows the sharing rule is real: a run holds the input for
      // reading and writing and lets others only read it, so a run that
      // asks for it meanwhile is refused with the system's text.
      EXPECT_BYTES(two_lines(r.err),
                   os_line(0) + severe(30, "open failure, unit 7, file " + shown_path(input)));
      EXPECT_EQ(r.files.count("matrix.txt"), 0u);
      continue;
    }
    ++loaded;
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(50000));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, "matrix.txt", expected);
  }
  EXPECT_GE(loaded, 1);
}

}  // namespace
}  // namespace e2e
