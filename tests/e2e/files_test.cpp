// Named files and console units through the real binary: the open failures
// of the input and output file with the full path in the message, the
// console redirected to files by FOR_READ and FOR_PRINT, and how a report
// is laid out and where it goes (traceback table, diagnostic log, FORT0,
// FOR_DISABLE_DIAGNOSTIC_DISPLAY).
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

const char* const three_values = "1.0\r\n2.0\r\n3.0\r\n";
const std::string three_records = field(1000) + "\r\n" + field(2000) + "\r\n" + field(3000) + "\r\n";

struct OpenCase {
  const char* name;
  std::map<std::string, std::string> files;  // before the run; they must stay as they are
  std::string input_name, output_name;
  long long requested;
  int number;
  std::string message;  // the text before the file name
  const char* path;     // the file name in the message, relative to the run directory ("" for none)
  bool reported;        // the report line was printed before the failure
};

TEST(EndToEndFiles, OpenFailureNamesTheFullPath) {
  const std::map<std::string, std::string> series = {{"series.txt", three_values}};
  const std::string not_found_7 = "file not found, unit 7, file ";
  const std::string not_found_8 = "file not found, unit 8, file ";
  const std::string exists_8 = "cannot overwrite existing file, unit 8, file ";
  const OpenCase cases[] = {
      {"missing input", series, "missing.txt", "matrix.txt", 3, 29, not_found_7, "missing.txt", false},
      {"missing input, name folded to its full path", series, "./sub/../missing.txt", "matrix.txt", 3, 29,
       not_found_7, "missing.txt", false},
      {"missing input with count 0: the file is still opened", series, "missing.txt", "matrix.txt", 0, 29,
       not_found_7, "missing.txt", false},
      {"a missing directory on the input path", series, "nodir/series.txt", "matrix.txt", 3, 29, not_found_7,
       "nodir/series.txt", false},
      {"empty input name", series, "", "matrix.txt", 3, 29, not_found_7, "", false},
      {"all-blank input name", series, "      ", "matrix.txt", 3, 29, not_found_7, "", false},
      {"existing output file",
       {{"series.txt", three_values}, {"matrix.txt", "keep me\r\n"}},
       "series.txt",
       "matrix.txt",
       3,
       10,
       exists_8,
       "matrix.txt",
       true},
      {"output name of the input file", series, "series.txt", "series.txt", 3, 10, exists_8, "series.txt",
       true},
      {"a missing directory on the output path", series, "series.txt", "nodir/matrix.txt", 3, 29, not_found_8,
       "nodir/matrix.txt", true},
      {"empty output name", series, "series.txt", "", 3, 29, not_found_8, "", true},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files = c.files;
    options.stdin_bytes = answers(c.requested, c.input_name, c.output_name, 1, 1);
    RunResult r = run(options);
    const std::string path = *c.path == '\0' ? std::string() : r.path(c.path);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    EXPECT_BYTES(first_line(r.err), severe(c.number, c.message + path));
    EXPECT_CONSOLE(r, prompts() + (c.reported ? report_line(c.requested) : std::string()));
    EXPECT_EQ(r.files, c.files);
  }
}

// What a name is differs between the systems: Windows refuses control
// characters in a name (43), knows drive letters (a drive without a root is
// 42) and finds names in any letter case; Linux takes each of these names
// as an ordinary file name of the run directory, which does not exist.
TEST(EndToEndFiles, WhatANameIsFollowsTheSystem) {
  const struct {
    const char* name;
    std::string input_name;
    int linux_number;  // 0: the run loads the series
    int windows_number;
    std::string windows_message;  // the text before the name on Windows
    std::string windows_name;     // the name the message shows on Windows ("" for the full path)
  } cases[] = {
      {"a tab in the name", "a\tb.txt", 29, 43, "file name specification error, unit 7, file ", ""},
      {"a carriage return inside the name", "a\rb.txt", 29, 43,
       "file name specification error, unit 7, file ", ""},
      // Wine gives the prefix the drives C: and Z: only.
      {"a drive that does not exist", "Q:\\series.txt", 29, 42, "no such device, unit 7, file ",
       "Q:\\series.txt"},
      {"the input file named in other letter case", "SERIES.TXT", 29, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files["series.txt"] = three_values;
    options.stdin_bytes = answers(3, c.input_name, "matrix.txt", 1, 1);
    RunResult r = run(options);
    const int number = windows_target() ? c.windows_number : c.linux_number;
    EXPECT_EQ(r.exit_code, number) << ending(r);
    if (number == 0) {
      EXPECT_BYTES(r.err, "");
      EXPECT_FILE(r, "matrix.txt", three_records);
      continue;
    }
    const std::string message = windows_target() ? c.windows_message : "file not found, unit 7, file ";
    const std::string shown =
        windows_target() && !c.windows_name.empty() ? c.windows_name : r.path(c.input_name);
    EXPECT_BYTES(first_line(r.err), severe(number, message + shown));
    EXPECT_EQ(r.files.count("matrix.txt"), 0u);
  }
}

// The file opened is the file that the messages name: ".." is folded before
// the system sees the name, also after a directory that does not exist or a
// symbolic link, whose own parent is elsewhere.
TEST(EndToEndFiles, FileOpenedIsTheFileNamed) {
  const std::string here = "1.0\r\n2.0\r\n3.0\r\n";
  const std::string elsewhere = "9.0\r\n";
  const struct {
    const char* name;
    std::string input_name, output_name;
    const char* output_left;  // where the matrix is, relative to the run directory
  } cases[] = {
      {"a directory that does not exist, then ..", "nosuch/../series.txt", "matrix.txt", "matrix.txt"},
      {"a symbolic link to a directory elsewhere, then ..", "link/../series.txt", "link/../matrix.txt",
       "matrix.txt"},
      {"the output name through a missing directory", "series.txt", "nosuch/../matrix.txt", "matrix.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.directories = {"far/away"};
    options.files["series.txt"] = here;
    options.files["far/series.txt"] = elsewhere;
    options.symlinks = {{"link", "far/away"}};
    options.stdin_bytes = answers(3, c.input_name, c.output_name, 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0") << escaped(r.err);
    EXPECT_BYTES(r.out, prompts() + report_line(3));
    EXPECT_FILE(r, c.output_left, three_records);
    EXPECT_EQ(r.files.count("far/matrix.txt"), 0u);
  }
}

struct ConsoleCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  std::map<std::string, std::string> files;
  std::string stdin_bytes;
  std::string out;                          // standard output
  std::map<std::string, std::string> left;  // every file left afterwards
};

TEST(EndToEndConsoleFiles, ReadAndPrintFiles) {
  const std::string dialogue = answers(3, "series.txt", "matrix.txt", 1, 1);
  const std::string console = prompts() + report_line(3);
  const ConsoleCase cases[] = {
      {"FOR_READ answers; the prompts still go to standard output",
       {{"FOR_READ", "answers.txt"}},
       {{"series.txt", three_values}, {"answers.txt", dialogue}},
       "",
       console,
       {{"series.txt", three_values}, {"answers.txt", dialogue}, {"matrix.txt", three_records}}},
      {"FOR_READ file read in blocks: its last answer needs no line end",
       {{"FOR_READ", "answers.txt"}},
       {{"series.txt", three_values}, {"answers.txt", dialogue.substr(0, dialogue.size() - 1)}},
       "",
       console,
       {{"series.txt", three_values},
        {"answers.txt", dialogue.substr(0, dialogue.size() - 1)},
        {"matrix.txt", three_records}}},
      {"FOR_READ with blanks around the name",
       {{"FOR_READ", "  answers.txt  "}},
       {{"series.txt", three_values}, {"answers.txt", dialogue}},
       "",
       console,
       {{"series.txt", three_values}, {"answers.txt", dialogue}, {"matrix.txt", three_records}}},
      {"FOR_PRINT receives the prompts and the report",
       {{"FOR_PRINT", "console.txt"}},
       {{"series.txt", three_values}},
       dialogue,
       "",
       {{"series.txt", three_values}, {"console.txt", console}, {"matrix.txt", three_records}}},
      {"FOR_PRINT replaces the former content of its file",
       {{"FOR_PRINT", "console.txt"}},
       {{"series.txt", three_values}, {"console.txt", std::string(400, 'x') + "\r\n"}},
       dialogue,
       "",
       {{"series.txt", three_values}, {"console.txt", console}, {"matrix.txt", three_records}}},
      {"FOR_READ and FOR_PRINT of blanks only count as not set",
       {{"FOR_READ", "   "}, {"FOR_PRINT", ""}},
       {{"series.txt", three_values}},
       dialogue,
       console,
       {{"series.txt", three_values}, {"matrix.txt", three_records}}},
      {"both console units on files",
       {{"FOR_READ", "answers.txt"}, {"FOR_PRINT", "console.txt"}},
       {{"series.txt", three_values}, {"answers.txt", dialogue}},
       "",
       "",
       {{"series.txt", three_values},
        {"answers.txt", dialogue},
        {"console.txt", console},
        {"matrix.txt", three_records}}},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.env = c.env;
    options.files = c.files;
    options.stdin_bytes = c.stdin_bytes;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, c.out);
    EXPECT_BYTES(r.err, "");
    for (const auto& [name, bytes] : c.left) {
      SCOPED_TRACE(name);
      EXPECT_FILE(r, name, bytes);
    }
    EXPECT_EQ(r.files.size(), c.left.size());
  }
}

TEST(EndToEndConsoleFiles, ConsoleFileFailures) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::map<std::string, std::string> files;
    int number;
    std::string message;
    const char* path;  // relative to the run directory
    std::string out;
  } cases[] = {
      {"FOR_READ names a missing file",
       {{"FOR_READ", "none.txt"}},
       {},
       29,
       "file not found, unit -4, file ",
       "none.txt",
       prompts(1)},
      {"FOR_READ file ends after two answers",
       {{"FOR_READ", "answers.txt"}},
       {{"answers.txt", "3\nseries.txt\n"}},
       24,
       "end-of-file during read, unit -4, file ",
       "answers.txt",
       prompts(3)},
      {"FOR_PRINT names a directory that does not exist",
       {{"FOR_PRINT", "nodir/console.txt"}},
       {},
       29,
       "file not found, unit -1, file ",
       "nodir/console.txt",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.env = c.env;
    options.files = c.files;
    options.stdin_bytes = answers(3, "series.txt", "matrix.txt", 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    EXPECT_BYTES(first_line(r.err), severe(c.number, c.message + r.path(c.path)));
    EXPECT_CONSOLE(r, c.out);
    EXPECT_EQ(r.files, c.files);
  }
}

// A full device behind FOR_PRINT: the first prompt cannot be written.
TEST(EndToEndConsoleFiles, PrintFileOnFullDevice) {
  RunOptions options;
  options.env = {{"FOR_PRINT", "/dev/full"}};
  options.stdin_bytes = answers(3, "series.txt", "matrix.txt", 1, 1);
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 38");
  EXPECT_BYTES(r.err.substr(0, r.err.find('\n', r.err.find('\n') + 1) + 1),
               os_line(ENOSPC) + severe(38, "error during write, unit -1, file " + shown_path("/dev/full")));
  EXPECT_CONSOLE(r, "");
}

// --- Reports ---------------------------------------------------------------

RunOptions missing_input_run() {
  RunOptions options;
  options.stdin_bytes = answers(3, "missing.txt", "matrix.txt", 1, 1);
  return options;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size() - 1;
    result.push_back(text.substr(start, lf + 1 - start));
    start = lf + 1;
  }
  return result;
}

// A traceback row: the module name in 17 columns, the code offset as 8
// upper-case hexadecimal digits, and "Unknown" for routine, line and source.
bool is_traceback_row(const std::string& row) {
  const std::string tail = "  Unknown" + std::string(15, ' ') + "Unknown  Unknown\r\n";
  if (row.size() != 17 + 2 + 8 + tail.size()) return false;
  if (row.find_first_of("\r\n") < 17 || row.compare(17, 2, "  ") != 0) return false;
  for (std::size_t i = 19; i < 27; ++i) {
    if (std::string_view("0123456789ABCDEF").find(row[i]) == std::string_view::npos) return false;
  }
  return row.compare(27, tail.size(), tail) == 0;
}

// The numbered line, the 79-character header, 1 to 20 rows with the three
// name columns "Unknown", an empty line and the closing note: nothing else.
TEST(EndToEndReport, TracebackTableLayout) {
  RunResult r = run(missing_input_run());
  EXPECT_EQ(ending(r), "exit status 29");
  const std::vector<std::string> got = split_lines(r.err);
  ASSERT_GE(got.size(), 5u) << escaped(r.err);
  EXPECT_BYTES(got[0], severe(29, "file not found, unit 7, file " + r.path("missing.txt")));
  EXPECT_BYTES(got[1], traceback_header);
  const std::size_t rows = got.size() - 4;
  EXPECT_GE(rows, 1u);
  EXPECT_LE(rows, 20u);
  std::string module = tool_module();
  module.resize(17, ' ');
  bool tool_row = false;
  for (std::size_t i = 2; i < 2 + rows; ++i) {
    EXPECT_TRUE(is_traceback_row(got[i])) << "row " << i - 1 << ": " << escaped(got[i]);
    tool_row = tool_row || got[i].compare(0, 17, module) == 0;
  }
  EXPECT_TRUE(tool_row) << "no row names " << tool_module() << ":\n" << escaped(r.err);
  EXPECT_BYTES(got[got.size() - 2] + got.back(), traceback_note);
}

// The Image column names the executable's own file, however the tool was
// started: through a link of another name, with another argv[0], with an
// empty one. The traceback is then the one of a run started by the file's
// own name, byte for byte.
TEST(EndToEndReport, ImageColumnNamesTheExecutablesFile) {
  const RunResult plain = run(missing_input_run());
  ASSERT_EQ(ending(plain), "exit status 29");
  const std::string table = plain.err.substr(first_line(plain.err).size());
  std::string module = tool_module();
  module.resize(17, ' ');
  ASSERT_NE(table.find("\n" + module), std::string::npos) << escaped(plain.err);
  const struct {
    const char* name;
    const char* link;   // a link to the binary, started in its place; nullptr for none
    const char* argv0;  // nullptr: the path started
  } cases[] = {
      {"a symbolic link of another name", "embed-link", nullptr},
      {"argv[0] of another name", nullptr, "other-tool"},
      {"argv[0] a path of another name", nullptr, "/opt/bin/other-tool"},
      {"an empty argv[0]", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = missing_input_run();
    if (c.link != nullptr) {
      options.symlinks = {{c.link, binary_path()}};
      options.started_link = c.link;
    }
    if (c.argv0 != nullptr) options.argv0 = c.argv0;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 29");
    EXPECT_BYTES(first_line(r.err), severe(29, "file not found, unit 7, file " + r.path("missing.txt")));
    EXPECT_BYTES(r.err.substr(first_line(r.err).size()), table);
  }
}

// The switch (its values: DiagnosticsSwitch) takes the table off the error
// stream and off the log alike.
TEST(EndToEndReport, StackTraceSwitch) {
  const struct {
    const char* value;
    bool table;
  } cases[] = {{"yes", false}, {"1", false}, {"0", true}, {"no", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("FOR_DISABLE_STACK_TRACE=") + c.value);
    RunOptions options = missing_input_run();
    options.env = {{"FOR_DISABLE_STACK_TRACE", c.value}, {"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 29");
    const std::string line = severe(29, "file not found, unit 7, file " + r.path("missing.txt"));
    if (c.table) {
      EXPECT_BYTES(r.err.substr(0, line.size() + traceback_header.size()),
                   line + std::string(traceback_header));
      EXPECT_TRUE(r.err.ends_with(traceback_note)) << escaped(r.err);
    } else {
      EXPECT_BYTES(r.err, line);
      EXPECT_BYTES(r.out, prompts());
    }
    EXPECT_FILE(r, "diag.log", r.err);
  }
}

// Each failing run appends its whole report to the log file; an
// operating-system line before a report goes to the error stream only.
TEST(EndToEndReport, DiagnosticLogGrowsByOneReportPerRun) {
  TempDir shared;
  RunOptions options = missing_input_run();
  options.env = {{"FOR_DIAGNOSTIC_LOG_FILE", shared.file("diag.log")}};
  RunResult first = run(options);
  EXPECT_EQ(ending(first), "exit status 29");
  EXPECT_BYTES(shared.read("diag.log"), first.err);
  options.stdin_bytes = answers(3, "other.txt", "matrix.txt", 1, 1);
  RunResult second = run(options);
  EXPECT_EQ(ending(second), "exit status 29");
  EXPECT_BYTES(first_line(second.err),
               severe(29, "file not found, unit 7, file " + second.path("other.txt")));
  EXPECT_BYTES(shared.read("diag.log"), first.err + second.err);
  options.env.push_back({"FOR_PRINT", "/dev/full"});
  RunResult third = run(options);
  EXPECT_EQ(ending(third), "exit status 38");
  const std::string system_line = first_line(third.err);
  EXPECT_BYTES(system_line, os_line(ENOSPC));
  EXPECT_BYTES(shared.read("diag.log"), first.err + second.err + third.err.substr(system_line.size()));
}

TEST(EndToEndReport, WhereTheReportGoes) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::map<std::string, std::string> files;
    bool on_stderr;
    const char* copy;    // the file that receives the report, or nullptr
    std::string before;  // what that file held before the report
  } cases[] = {
      {"FORT0 takes the error stream, appending",
       {{"FORT0", "fort0.txt"}},
       {{"fort0.txt", "old\r\n"}},
       false,
       "fort0.txt",
       "old\r\n"},
      {"FOR_DISABLE_DIAGNOSTIC_DISPLAY: nothing on the error stream",
       {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "yes"}},
       {},
       false,
       nullptr,
       ""},
      {"no display, the log still written",
       {{"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "1"}, {"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}},
       {},
       false,
       "diag.log",
       ""},
      {"a log file that cannot be opened is skipped",
       {{"FOR_DIAGNOSTIC_LOG_FILE", "nodir/diag.log"}},
       {},
       true,
       nullptr,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = missing_input_run();
    options.env = c.env;
    options.files = c.files;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 29");
    const std::string line = severe(29, "file not found, unit 7, file " + r.path("missing.txt"));
    if (c.on_stderr) {
      EXPECT_BYTES(first_line(r.err), line);
    } else {
      EXPECT_BYTES(r.err, "");
    }
    if (c.copy != nullptr) {
      ASSERT_EQ(r.files.count(c.copy), 1u);
      const std::string& copy = r.files[c.copy];
      EXPECT_BYTES(copy.substr(0, c.before.size() + line.size() + traceback_header.size()),
                   c.before + line + std::string(traceback_header));
      EXPECT_TRUE(copy.ends_with(traceback_note)) << escaped(copy);
    }
    EXPECT_EQ(r.files.size(), c.files.size() + (c.copy != nullptr && c.files.count(c.copy) == 0 ? 1 : 0));
  }
}

// A FORT0 file that takes nothing (a full device): the report is not lost.
// From the line the file refused on, it goes to the error stream the tool was
// given, which then holds the whole report byte for byte as a run without
// FORT0 writes it: the operating-system line, the numbered line, the
// traceback, or a console event's line.
TEST(EndToEndReport, ReportThatTheFort0FileRefusesGoesToTheErrorStream) {
  RunOptions a_directory = missing_input_run();
  a_directory.directories = {"sub"};
  a_directory.stdin_bytes = answers(3, "sub", "matrix.txt", 1, 1);
  RunOptions print_on_full_device = missing_input_run();
  print_on_full_device.env = {{"FOR_PRINT", "/dev/full"}};
  RunOptions at_a_prompt;
  at_a_prompt.hold_input_open = true;
  at_a_prompt.triggers = {signal_at_prompt(2, SIGINT)};
  at_a_prompt.stdin_bytes = "3\n";
  at_a_prompt.timeout_seconds = 20;
  const struct {
    const char* name;
    RunOptions options;
    std::string ending;
    int os_error;  // of the operating-system line that begins the report, 0 for none
    // Windows refuses to open a directory as a file for lack of access (9).
    std::string windows_ending;
    int windows_os_error;
  } cases[] = {
      {"a missing input file (29)", missing_input_run(), "exit status 29", 0, "exit status 29", 0},
      {"an input file that is a directory (30), with the system's text", a_directory, "exit status 30",
       EISDIR, "exit status 9", 0},
      {"a prompt that cannot be written (38), with the system's text", print_on_full_device, "exit status 38",
       ENOSPC, "exit status 38", ENOSPC},
      {"control-C at a prompt", at_a_prompt, control_c_ending(), 0, control_c_ending(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult plain = run(c.options);
    ASSERT_EQ(ending(plain), windows_target() ? c.windows_ending : c.ending);
    const int os_error = windows_target() ? c.windows_os_error : c.os_error;
    if (os_error != 0) {
      EXPECT_BYTES(first_line(plain.err), os_line(os_error));
    } else {
      EXPECT_EQ(plain.err.rfind("forrtl: ", 0), 0u) << escaped(plain.err);
    }
    RunOptions options = c.options;
    options.env.emplace_back("FORT0", "/dev/full");
    RunResult r = run(options);
    EXPECT_EQ(ending(r), ending(plain));
    // The run directories differ in their names only, not in their length.
    EXPECT_BYTES(r.err, replaced(plain.err, shown_path(plain.dir), shown_path(r.dir)));
    EXPECT_BYTES(r.out, replaced(plain.out, shown_path(plain.dir), shown_path(r.dir)));
  }
}

enum class Failure { missing_input, index_check, fault_signal };

RunOptions failing_run(Failure failure) {
  RunOptions options;
  std::string series;
  for (int i = 1; i <= 25; ++i) series += "1.0\r\n";
  options.files["series.txt"] = series;
  switch (failure) {
    case Failure::missing_input: options.stdin_bytes = answers(25, "missing.txt", "matrix.txt", 1, 1); break;
    case Failure::index_check: options.stdin_bytes = answers(25, "series.txt", "matrix.txt", 21, 1); break;
    case Failure::fault_signal: {
      options.hold_input_open = true;
      options.triggers.push_back(signal_at_prompt(1, SIGSEGV));
      options.timeout_seconds = 20;
      break;
    }
  }
  return options;
}

// The fault and debugger switches change how a failure ends; the verbose
// switch replaces the table by a frame dump (with the saved registers only
// for a real processor fault).
TEST(EndToEndReport, FaultAndDebuggerSwitches) {
  const char* const not_found = "file not found, unit 7, file ";  // then the full path
  const char* const bounds = "Program Exception - array bounds exceeded";
  const char* const listing = "Traceback symbolic or hex stack dump follows:\r\n";
  // A processor fault, the failed index check among them, first dumps the
  // registers of the point where it happened.
  const char* const registers = "Hex Dump Of Exception Record Context Information:\r\n";
  const struct {
    const char* name;
    const char* key;
    Failure failure;
    const char* ending;
    // On Windows a fault left to the system ends with its exception code
    // (the array-bounds exception 0xC000008C: 140 in its low 8 bits), and a
    // break without a debugger with the breakpoint's code (0x80000003: 3).
    const char* windows_ending;
    int number;  // of the numbered line; 0 for an empty error stream
    const char* message;
    const char* second_line;  // nullptr for the traceback table
  } cases[] = {
      {"FOR_IGNORE_EXCEPTIONS leaves the index check to the system", "FOR_IGNORE_EXCEPTIONS",
       Failure::index_check, "killed by SIGSEGV", "exit status 140", 0, "", nullptr},
      {"FOR__IS_DEBUGGER_PRESENT hands a fault on after its report", "FOR__IS_DEBUGGER_PRESENT",
       Failure::index_check, "killed by SIGSEGV", "exit status 140", 161, bounds, nullptr},
      {"FOR__IS_DEBUGGER_PRESENT breaks after other reports", "FOR__IS_DEBUGGER_PRESENT",
       Failure::missing_input, "killed by SIGTRAP", "exit status 3", 29, not_found, nullptr},
      {"FOR_GENERATE_DEBUG_EXCEPTION reports 169 instead", "FOR_GENERATE_DEBUG_EXCEPTION",
       Failure::missing_input, "exit status 169", "exit status 169", 169,
       "Program Exception - noncontinuable exception", nullptr},
      {"FOR_ENABLE_VERBOSE_STACK_TRACE after a failed open", "FOR_ENABLE_VERBOSE_STACK_TRACE",
       Failure::missing_input, "exit status 29", "exit status 29", 29, not_found, listing},
      {"FOR_ENABLE_VERBOSE_STACK_TRACE after the index check", "FOR_ENABLE_VERBOSE_STACK_TRACE",
       Failure::index_check, "exit status 161", "exit status 161", 161, bounds, registers},
      {"FOR_ENABLE_VERBOSE_STACK_TRACE after a fault signal", "FOR_ENABLE_VERBOSE_STACK_TRACE",
       Failure::fault_signal, "exit status 157", "exit status 157", 157,
       "Program Exception - access violation", registers},
  };
  for (const auto& c : shown_rows(cases)) {
    SCOPED_TRACE(c.name);
    RunOptions options = failing_run(c.failure);
    options.env = {{c.key, "1"}};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), windows_target() ? c.windows_ending : c.ending);
    if (c.number == 0) {
      EXPECT_BYTES(r.err, "");
    } else {
      const std::string path = c.message == not_found ? r.path("missing.txt") : std::string();
      const std::string line = severe(c.number, c.message + path);
      EXPECT_BYTES(first_line(r.err), line);
      const std::string second = c.second_line != nullptr ? c.second_line : std::string(traceback_header);
      EXPECT_BYTES(first_line(r.err.substr(std::min(line.size(), r.err.size()))), second);
      if (c.second_line != nullptr) {
        EXPECT_NE(r.err.find(std::string(listing) + "--------- Frame # 1\r\n"), std::string::npos)
            << escaped(r.err);
        EXPECT_EQ(r.err.find(traceback_header), std::string::npos);
      }
    }
    if (c.failure == Failure::index_check) {
      EXPECT_FILE(r, "matrix.txt", "");
    }
  }
}

// The operating-system line is written even when the display is off; it is
// not part of the report that goes to the log.
TEST(EndToEndReport, OperatingSystemLineWithoutDisplay) {
  RunOptions options;
  options.env = {{"FOR_PRINT", "/dev/full"},
                 {"FOR_DISABLE_DIAGNOSTIC_DISPLAY", "Y"},
                 {"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}};
  options.stdin_bytes = answers(3, "series.txt", "matrix.txt", 1, 1);
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 38");
  EXPECT_BYTES(r.err, os_line(ENOSPC));
  ASSERT_EQ(r.files.count("diag.log"), 1u);
  EXPECT_BYTES(first_line(r.files["diag.log"]),
               severe(38, "error during write, unit -1, file " + shown_path("/dev/full")));
}

}  // namespace
}  // namespace e2e
