// The debug exception through the real binary: the three keys that decide
// how a failure ends (FOR_GENERATE_DEBUG_EXCEPTION, FOR_IGNORE_EXCEPTIONS,
// FOR__IS_DEBUGGER_PRESENT), in every combination, after a missing input
// file (29) and after a failed index check (161): the error stream, the
// diagnostic log, the output file and how the process ends.
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

enum class Failure { missing_input, index_check };

RunOptions failing_run(Failure failure, const char* keys) {
  RunOptions options;
  std::string series;
  for (int i = 1; i <= 25; ++i) series += "1.0\r\n";
  options.files["series.txt"] = series;
  options.stdin_bytes = failure == Failure::missing_input ? answers(25, "missing.txt", "matrix.txt", 1, 1)
                                                          : answers(25, "series.txt", "matrix.txt", 21, 1);
  options.env = {{"FOR_DIAGNOSTIC_LOG_FILE", "diag.log"}};
  for (const char* key = keys; *key != '\0'; ++key) {
    if (*key == 'G') options.env.emplace_back("FOR_GENERATE_DEBUG_EXCEPTION", "1");
    if (*key == 'I') options.env.emplace_back("FOR_IGNORE_EXCEPTIONS", "yes");
    if (*key == 'D') options.env.emplace_back("FOR__IS_DEBUGGER_PRESENT", "T");
  }
  options.limits.core_size = 0;
  return options;
}

struct KeyRow {
  const char* keys;  // G, I, D as in failing_run
  Failure failure;
  const char* ending;
  // On Windows: the exception's code or the status, whose low 8 bits a Linux
  // parent sees (STATUS_NONCONTINUABLE_EXCEPTION 0xC0000025: 37; the
  // array-bounds exception 0xC000008C: 140; a breakpoint 0x80000003: 3).
  const char* windows_ending;
  int number;  // of the report; 0 for none
};

const char* const noncontinuable = "Program Exception - noncontinuable exception";

std::string row_name(const KeyRow& row) {
  return std::string("keys \"") + row.keys +
         (row.failure == Failure::index_check ? "\", index check" : "\", missing input");
}

void check(const KeyRow& row) {
  SCOPED_TRACE(row_name(row));
  RunResult r = run(failing_run(row.failure, row.keys));
  EXPECT_EQ(ending(r), windows_target() ? row.windows_ending : row.ending);
  std::string line;
  if (row.number == 169) line = severe(169, noncontinuable);
  if (row.number == 161) line = severe(161, "Program Exception - array bounds exceeded");
  if (row.number == 29) line = severe(29, "file not found, unit 7, file " + r.path("missing.txt"));
  if (row.number == 0) {
    EXPECT_BYTES(r.err, "");
    EXPECT_EQ(r.files.count("diag.log"), 0u) << "nothing is logged";
  } else {
    EXPECT_BYTES(r.err.substr(0, line.size() + traceback_header.size()),
                 line + std::string(traceback_header));
    ASSERT_EQ(r.files.count("diag.log"), 1u);
    const std::string& log = r.files["diag.log"];
    EXPECT_BYTES(first_line(log), line);
    EXPECT_TRUE(log.ends_with(traceback_note)) << escaped(log);
    EXPECT_EQ(log.find("forrtl:", 1), std::string::npos) << "one report: " << escaped(log);
  }
  if (row.failure == Failure::index_check) {
    EXPECT_FILE(r, "matrix.txt", "");
  }
}

// The rows that end with an exit status of the tool's own: the exception
// that replaces a report comes back to the fault reporter as 169, also when
// it is raised while a failed index check is being reported.
TEST(EndToEndDebugException, KeysThatEndWithAStatus) {
  const KeyRow rows[] = {
      {"", Failure::missing_input, "exit status 29", "exit status 29", 29},
      {"G", Failure::missing_input, "exit status 169", "exit status 169", 169},
      {"I", Failure::missing_input, "exit status 29", "exit status 29", 29},
      {"", Failure::index_check, "exit status 161", "exit status 161", 161},
      {"G", Failure::index_check, "exit status 169", "exit status 169", 169},
  };
  for (const KeyRow& row : rows) {
    check(row);
  }
}

// The rows that leave the end to the system: with FOR_IGNORE_EXCEPTIONS the
// exception raised in place of the report ends the process as the system
// ends an unhandled one (on Linux by SIGTRAP, 133 to a shell), and nothing
// is printed; a failed index check is left to the system before any report
// is formed. With FOR__IS_DEBUGGER_PRESENT no exception is raised: the
// report (169 with FOR_GENERATE_DEBUG_EXCEPTION) is followed by the debugger
// break, or by the fault handed on to the system.
TEST(EndToEndDebugException, KeysThatLeaveTheEndToTheSystem) {
  const KeyRow rows[] = {
      {"GI", Failure::missing_input, "killed by SIGTRAP", "exit status 37", 0},
      {"GD", Failure::missing_input, "killed by SIGTRAP", "exit status 3", 169},
      {"GID", Failure::missing_input, "killed by SIGTRAP", "exit status 3", 169},
      {"D", Failure::missing_input, "killed by SIGTRAP", "exit status 3", 29},
      {"ID", Failure::missing_input, "killed by SIGTRAP", "exit status 3", 29},
      {"GI", Failure::index_check, "killed by SIGSEGV", "exit status 140", 0},
      {"GD", Failure::index_check, "killed by SIGSEGV", "exit status 140", 169},
      {"GID", Failure::index_check, "killed by SIGSEGV", "exit status 140", 0},
      {"I", Failure::index_check, "killed by SIGSEGV", "exit status 140", 0},
      {"D", Failure::index_check, "killed by SIGSEGV", "exit status 140", 161},
      {"ID", Failure::index_check, "killed by SIGSEGV", "exit status 140", 0},
  };
  for (const KeyRow& row : shown_rows(rows, row_name)) {
    check(row);
  }
}

}  // namespace
}  // namespace e2e
