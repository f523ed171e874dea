// Tests of the run-time diagnostics: the numbered and operating-system lines
// byte for byte, the switch rule, the traceback layout, and (as death tests)
// the ends of a run with their exit statuses, streams and configuration keys.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/environment.h"
#include "diagnostics/faults.h"
#include "diagnostics/messages.h"
#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "diagnostics/traceback.h"
#include "diagnostics/tracked_streams.h"
#include "platform/platform.h"
#include "platform/posix_syscalls.h"
#include "tests/support/deep_recursion.h"
#include "tests/support/temp_dir.h"

namespace {

using diagnostics::MessageArguments;
using diagnostics::Severity;
using diagnostics::status_value;
namespace message = diagnostics::message;

// Formats into a buffer and keeps exactly the number of bytes the formatter reports, so a
// comparison covers every byte, the doubled carriage return included. A null unit stands for a
// message without arguments to fill in.
std::string numbered_line(std::uint32_t status, const MessageArguments* unit) {
  char out[1024];
  std::size_t length = diagnostics::format_numbered_line(out, sizeof out, status, unit);
  return std::string(out, length);
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// Repeated division yields the lowest digit first, so each digit goes in at the front: 31 gives
// "f", then "1f". The loop body runs once even for 0, which therefore becomes "0" and not an empty
// string.
std::string hex(unsigned long value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[value % 16]);
    value /= 16;
  } while (value != 0);
  return digits;
}

// ---------------------------------------------------------------------------
// The catalog and the numbered line

struct LineCase {
  // Severity class and message number combined by status_value; the formatter gets both from this
  // one value.
  std::uint32_t status;
  // False makes the test pass a null pointer for the arguments, which is not the same as passing
  // an empty MessageArguments.
  bool has_fill;
  MessageArguments fill;
  const char* expected;
};

// Each row pins one message byte for byte, because the text is the interface. The two rows for 172
// show the code in lower-case hexadecimal and then in decimal, so 31 must appear as "0x1f (31)".
// Rows without a unit leave out the whole unit and file part.
TEST(DiagnosticsNumberedLine, EveryConditionOfTheTool) {
  constexpr Severity severe = Severity::severe;
  const LineCase cases[] = {
      {status_value(severe, 29),
       true,
       {7, "/home/user/data.txt", 0},
       "forrtl: severe (29): file not found, unit 7, file /home/user/data.txt\r\r\n"},
      {status_value(severe, 10),
       true,
       {8, "/home/user/out.txt", 0},
       "forrtl: severe (10): cannot overwrite existing file, unit 8, file /home/user/out.txt\r\r\n"},
      {status_value(severe, 9),
       true,
       {7, "/p", 0},
       "forrtl: severe (9): permission to access file denied, unit 7, file /p\r\r\n"},
      {status_value(severe, 42),
       true,
       {7, "/p", 0},
       "forrtl: severe (42): no such device, unit 7, file /p\r\r\n"},
      {status_value(severe, 43),
       true,
       {8, "/p", 0},
       "forrtl: severe (43): file name specification error, unit 8, file /p\r\r\n"},
      {status_value(severe, 30),
       true,
       {7, "/p", 0},
       "forrtl: severe (30): open failure, unit 7, file /p\r\r\n"},
      {status_value(severe, 24),
       true,
       {-4, "CONIN$", 0},
       "forrtl: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n"},
      {status_value(severe, 59),
       true,
       {-4, "CONIN$", 0},
       "forrtl: severe (59): list-directed I/O syntax error, unit -4, file CONIN$\r\r\n"},
      {status_value(severe, 64),
       true,
       {7, "/p", 0},
       "forrtl: severe (64): input conversion error, unit 7, file /p\r\r\n"},
      {status_value(severe, 39),
       true,
       {7, "/p", 0},
       "forrtl: severe (39): error during read, unit 7, file /p\r\r\n"},
      {status_value(severe, 22),
       true,
       {7, "/p", 0},
       "forrtl: severe (22): input record too long, unit 7, file /p\r\r\n"},
      {status_value(severe, 47),
       true,
       {8, "/p", 0},
       "forrtl: severe (47): write to READONLY file, unit 8, file /p\r\r\n"},
      {status_value(severe, 38),
       true,
       {-1, "CONOUT$", 0},
       "forrtl: severe (38): error during write, unit -1, file CONOUT$\r\r\n"},
      {status_value(severe, 28),
       true,
       {8, "/p", 0},
       "forrtl: severe (28): CLOSE error, unit 8, file /p\r\r\n"},
      {status_value(severe, 41), false, {}, "forrtl: severe (41): insufficient virtual memory\r\r\n"},
      {status_value(severe, 8),
       true,
       {.file = "unit.cpp", .line = 212},
       "forrtl: severe (8): internal consistency check failure, file unit.cpp, line 212\r\r\n"},
      {status_value(severe, 161),
       false,
       {},
       "forrtl: severe (161): Program Exception - array bounds exceeded\r\r\n"},
      {status_value(severe, 157),
       false,
       {},
       "forrtl: severe (157): Program Exception - access violation\r\r\n"},
      {status_value(severe, 168),
       false,
       {},
       "forrtl: severe (168): Program Exception - illegal instruction\r\r\n"},
      {status_value(severe, 169),
       false,
       {},
       "forrtl: severe (169): Program Exception - noncontinuable exception\r\r\n"},
      {status_value(severe, 170),
       false,
       {},
       "forrtl: severe (170): Program Exception - stack overflow\r\r\n"},
      {status_value(severe, 172),
       true,
       {.fault_code = 8},
       "forrtl: severe (172): Program Exception - exception code = 0x8 (8)\r\r\n"},
      {status_value(severe, 172),
       true,
       {.fault_code = 31},
       "forrtl: severe (172): Program Exception - exception code = 0x1f (31)\r\r\n"},
      {status_value(Severity::error, 200),
       true,
       {.event = "control-C"},
       "forrtl: error (200): program aborting due to control-C event\r\r\n"},
      {status_value(severe, 201),
       false,
       {},
       "forrtl: severe (201): Intel Pentium fdiv flaw detected, please update the processor\r\r\n"},
  };
  for (const LineCase& c : cases) {
    // All rows share the expectation below, so without this trace a failure would not tell which
    // message it belongs to.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(numbered_line(c.status, c.has_fill ? &c.fill : nullptr), c.expected);
  }
}

// Message 29 is used with severities other than severe, which shows that the prefix word comes
// from the status value passed in. With no severity the word disappears together with its blank,
// leaving "forrtl (29):".
TEST(DiagnosticsNumberedLine, PrefixFollowsTheSeverityClass) {
  MessageArguments unit{7, "f", 0};
  EXPECT_EQ(numbered_line(status_value(Severity::error, 29), &unit),
            "forrtl: error (29): file not found, unit 7, file f\r\r\n");
  EXPECT_EQ(numbered_line(status_value(Severity::info, 29), &unit),
            "forrtl: info (29): file not found, unit 7, file f\r\r\n");
  EXPECT_EQ(numbered_line(status_value(Severity::none, 29), &unit),
            "forrtl (29): file not found, unit 7, file f\r\r\n");
}

TEST(DiagnosticsNumberedLine, NamesAreShownAsStored) {
  struct Case {
    const char* name;
    const char* expected;
    const char* why;
  };
  // The name is inserted as data: "%s" and "%d" in it stay as they are, and an empty name still
  // leaves the text "file " in place. Only a line feed changes, and that follows from the
  // treatment of the whole line, not of the name.
  const Case cases[] = {
      {"", "forrtl: severe (29): file not found, unit 7, file \r\r\n", "empty name"},
      {"/d/my data.txt", "forrtl: severe (29): file not found, unit 7, file /d/my data.txt\r\r\n",
       "inner blank"},
      {"/d/a%sb%d", "forrtl: severe (29): file not found, unit 7, file /d/a%sb%d\r\r\n",
       "a name is not a template"},
      {"/d/a\nb", "forrtl: severe (29): file not found, unit 7, file /d/a\r\nb\r\r\n",
       "the error stream turns every line feed into CR LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The third member is the operating-system error code. Zero means that there is none, and
    // other tests here set it to get the additional system line.
    MessageArguments unit{7, c.name, 0};
    EXPECT_EQ(numbered_line(status_value(Severity::severe, 29), &unit), c.expected);
  }
}

TEST(DiagnosticsNumberedLine, NeverWritesBeyondTheCapacity) {
  // The buffer is larger than the capacity passed, and the surplus is filled with '#'. The 20
  // bytes allowed hold just "forrtl: severe (29):", and out[20] must stay '#', so not even a
  // terminating zero may follow the cut text. The length returned is that of the cut text.
  MessageArguments unit{7, "/home/user/data.txt", 0};
  char out[32];
  std::memset(out, '#', sizeof out);
  std::size_t length = diagnostics::format_numbered_line(out, 20, status_value(Severity::severe, 29), &unit);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(std::string(out, 20), "forrtl: severe (29):");
  EXPECT_EQ(out[20], '#');
}

TEST(DiagnosticsCatalog, NumbersOutsideTheToolAreAbsent) {
  // Several of these lie right beside numbers that exist: 63 before 64, 160 before 161, 171
  // between 170 and 172, 202 after 201. A search that settles for a near match would be caught; 0
  // and 65535 are the ends of the 16-bit range.
  for (std::uint16_t number : {0, 1, 63, 160, 171, 202, 65535}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(diagnostics::find_message(number), nullptr);
  }
  const diagnostics::Message* entry = diagnostics::find_message(message::console_event);
  // An ASSERT and not an EXPECT, because the next statement reads through the pointer.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->severity, Severity::error) << "the console event is the one error-class entry";
}

TEST(DiagnosticsOsLine, SystemTextOrTheFallback) {
  struct Case {
    int code;
    const char* expected;
  };
  // These lines carry neither severity nor number after "forrtl:". The last two codes are unknown
  // to the system, one too large and one negative, and the fallback must print the code in decimal
  // with its sign.
  const Case cases[] = {
      {ENOENT, "forrtl: No such file or directory\r\r\n"},
      {EISDIR, "forrtl: Is a directory\r\r\n"},
      {ENOSPC, "forrtl: No space left on device\r\r\n"},
      {123456, "forrtl: FormatMessage failed for sysmem message number 123456\r\r\n"},
      {-7, "forrtl: FormatMessage failed for sysmem message number -7\r\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    char out[256];
    std::size_t length = diagnostics::format_os_line(out, sizeof out, c.code);
    EXPECT_EQ(std::string(out, length), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Switches

TEST(DiagnosticsSwitch, OnOnlyForYesTrueOrANonZeroNumber) {
  struct Case {
    // A null pointer stands for a variable that is not set, as opposed to one set to the empty
    // string; both count as off.
    const char* value;
    bool on;
  };
  // Words count by their first letter, T or Y in either case. A number must consist of digits
  // alone with at least one that is not zero: "0012" is on, while "00", "12a", " 1" and "+1" are
  // off. The 23-digit row rules out a conversion to an integer that could overflow.
  const Case cases[] = {
      {"T", true},
      {"true", true},
      {"t", true},
      {"Y", true},
      {"yes", true},
      {"y", true},
      {"1", true},
      {"0001", true},
      {"10", true},
      {"0012", true},
      {"99999999999999999999999", true},  // too large for any integer, still not zero
      {"0", false},
      {"00", false},
      {"", false},
      {"no", false},
      {"N", false},
      {"false", false},
      {"F", false},
      {"12a", false},
      {"2x", false},
      {" 1", false},
      {"-1", false},
      {"+1", false},
      {"x", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    // The null case needs its own branch, since building a std::string from a null pointer is
    // undefined. The quotes make the empty value and the leading blank visible in a failure
    // message.
    SCOPED_TRACE(c.value != nullptr ? std::string("\"") + c.value + "\"" : std::string("unset"));
    EXPECT_EQ(diagnostics::is_switch_on_value(c.value), c.on);
  }
}

TEST(DiagnosticsSwitch, ReadsTheEnvironmentWhenAsked) {
  const char* key = "DIAGNOSTICS_TEST_SWITCH";
  // Clears a value that may have been inherited from the shell running the tests, which would
  // otherwise decide the first expectation.
  unsetenv(key);
  EXPECT_FALSE(diagnostics::switch_on(key));
  setenv(key, "yes", 1);
  EXPECT_TRUE(diagnostics::switch_on(key));
  // The same key changes from on to off within one process, so the switch must read the
  // environment at every call and may not remember an earlier answer.
  setenv(key, "0", 1);
  EXPECT_FALSE(diagnostics::switch_on(key));
  unsetenv(key);
}

// ---------------------------------------------------------------------------
// The text builder

TEST(DiagnosticsTextBuilder, NumbersPaddingAndCutting) {
  // Runs the given steps on a fresh builder and returns only the part it reports as written, so
  // each expectation below is independent of the others.
  auto build = [](const std::function<void(diagnostics::TextBuilder&)>& steps) {
    char out[128];
    diagnostics::TextBuilder text(out, sizeof out);
    steps(text);
    return std::string(out, text.size());
  };
  EXPECT_EQ(build([](auto& t) { t.put_decimal(0); }), "0");
  EXPECT_EQ(build([](auto& t) { t.put_decimal(-4); }), "-4");
  // The smallest value has no positive counterpart in long long, so an implementation that simply
  // negates the number before taking its digits fails here.
  EXPECT_EQ(build([](auto& t) { t.put_decimal(LLONG_MIN); }), "-9223372036854775808");
  EXPECT_EQ(build([](auto& t) { t.put_decimal(LLONG_MAX); }), "9223372036854775807");
  // The second argument is the least number of digits, filled up with zeros, and the third selects
  // upper case. The next case needs nine digits at width 8 and must keep all nine.
  EXPECT_EQ(build([](auto& t) { t.put_hex(0x1A2B, 8, true); }), "00001A2B");
  EXPECT_EQ(build([](auto& t) { t.put_hex(0x123456789ull, 8, true); }), "123456789") << "never cut";
  EXPECT_EQ(build([](auto& t) { t.put_hex(0xFFFFFFFFFFFFFFFFull, 1, false); }), "ffffffffffffffff");
  EXPECT_EQ(build([](auto& t) { t.put_left("abc", 5); }), "abc  ");
  // The two padding methods differ when the text is too long: put_left cuts "abcdef" to the 4
  // columns asked for, while put_right keeps it whole. The layout relies on the first for module
  // names, which must not push the later columns aside.
  EXPECT_EQ(build([](auto& t) { t.put_left("abcdef", 4); }), "abcd");
  EXPECT_EQ(build([](auto& t) { t.put_right("abc", 5); }), "  abc");
  EXPECT_EQ(build([](auto& t) { t.put_right("abcdef", 4); }), "abcdef");
}

// ---------------------------------------------------------------------------
// The traceback layout

std::string header() {
  char out[128];
  return std::string(out, diagnostics::format_traceback_header(out, sizeof out));
}

std::string row(const diagnostics::TracebackFrame& frame) {
  char out[256];
  return std::string(out, diagnostics::format_traceback_row(out, sizeof out, frame));
}

// Formats a complete table from the frames given, with walk_faulted saying that the stack walk
// itself broke off. The 8192 bytes leave ample room: a header of 81 bytes, at most 20 rows of 69,
// and the closing notes.
std::string table(const std::vector<diagnostics::TracebackFrame>& frames, bool walk_faulted) {
  std::vector<char> out(8192);
  std::size_t length = diagnostics::format_traceback(out.data(), out.size(), frames.data(),
                                                     static_cast<int>(frames.size()), walk_faulted);
  return std::string(out.data(), length);
}

// Everything in a row after the address, which is the same for each row: the routine in 17
// columns, the line number right-aligned in 10, then the source, each after two blanks. That makes
// 40 columns, which with the 27 for name and address gives the row width of 67.
const std::string unknown_columns = "  Unknown" + blanks(10) + "  " + blanks(3) + "Unknown" + "  Unknown\r\n";

TEST(DiagnosticsTraceback, HeaderOfSeventyNineColumns) {
  // The headings begin at columns 0, 19, 29, 48 and 60, which are the columns where the fields of
  // a row begin. Changing a width here requires the same change in the rows.
  std::string expected = "Image" + blanks(14) + "PC" + blanks(8) + "Routine" + blanks(12) + "Line" +
                         blanks(8) + "Source" + blanks(13) + "\r\n";
  EXPECT_EQ(header(), expected);
  // The two additional bytes are CR LF. Traceback lines have a single carriage return, unlike the
  // numbered line, which ends in two.
  EXPECT_EQ(header().size(), 79u + 2u);
}

TEST(DiagnosticsTraceback, RowColumns) {
  // Needs pointers of 64 bits. Only the row without a module uses this value, where it is
  // shortened to 12345678; the rows with a module print their offset and ignore the address.
  const void* address = reinterpret_cast<const void*>(0x7f0012345678);
  struct Case {
    diagnostics::TracebackFrame frame;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {{"delay-embed", 0x1A2B, address, true},
       "delay-embed" + blanks(6) + "  00001A2B" + unknown_columns,
       "name padded to 17, offset in 8 upper-case digits"},
      {{"libverylongmodulename.so.6", 0x27305, address, false},
       "libverylongmodule  00027305" + unknown_columns,
       "name cut to 17"},
      {{nullptr, 0, address, false},
       "Unknown" + blanks(10) + "  12345678" + unknown_columns,
       "no module: the address's low 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(row(c.frame), c.expected);
    // The width must hold for short, cut and missing names alike, since the report tests find the
    // address by its fixed column.
    EXPECT_EQ(row(c.frame).size(), 67u + 2u);
  }
}

TEST(DiagnosticsTraceback, TableWithNoteLimitAndAbnormalEnd) {
  const void* address = reinterpret_cast<const void*>(0x1000);
  // The last member marks a frame that belongs to the executable itself. One such row is enough to
  // bring in the note on incremental linking, whatever the frames around it are.
  diagnostics::TracebackFrame own{"delay-embed", 0x1234, address, true};
  diagnostics::TracebackFrame library{"libc.so.6", 0x27305, address, false};
  // The CR LF in front gives an empty line between the rows and the note. Parsers of the log in
  // later tests take that empty line as the end of the rows.
  const std::string note = "\r\nIncrementally linked image--PC correlation disabled.\r\n";
  const std::string abnormal = "\r\nStack trace terminated abnormally.\r\n";

  EXPECT_EQ(table({}, false), "") << "no frame: no header, rows or note";
  EXPECT_EQ(table({library, library}, false), header() + row(library) + row(library))
      << "no row from the executable: no note";
  EXPECT_EQ(table({own, library}, false), header() + row(own) + row(library) + note);
  EXPECT_EQ(table({own, library}, true), header() + row(own) + row(library) + note + abnormal);

  // Of 25 frames only indexes 0 to 19 may be shown. The executable's frame at index 19 is the last
  // visible row, so the note appears only if that row is still taken into account.
  std::vector<diagnostics::TracebackFrame> deep(25, library);
  deep[19] = own;
  deep[20] = own;
  std::string expected = header();
  for (int i = 0; i < 20; ++i) expected += row(deep[static_cast<std::size_t>(i)]);
  EXPECT_EQ(table(deep, false), expected + note) << "at most 20 rows";
}

TEST(DiagnosticsTraceback, VerboseDumpBlocks) {
  // Four registers exceed the three that fit on a line, so the dump must wrap before RIP. The
  // values 0xA, 0x111B, 0x222C and 0x333D differ in each digit position that matters, so swapped
  // entries would show.
  platform::SavedRegisters registers{};
  const char* const names[] = {"RAX", "RBX", "RCX", "RIP"};
  for (int i = 0; i < 4; ++i) registers.entries[i] = {names[i], 0x1111u * static_cast<unsigned>(i) + 0xA};
  registers.count = 4;
  diagnostics::TracebackFrame frames[] = {
      {"delay-embed", 0x1234, reinterpret_cast<const void*>(0xABCD), true},
      {nullptr, 0, reinterpret_cast<const void*>(0x10), false}};
  char out[4096];
  std::size_t length = diagnostics::format_verbose_dump(out, sizeof out, &registers, frames, 2, false);
  // Holds the leading zeros and not a number: addresses are printed with two digits per byte, and
  // the values here supply the last four. With pointers of 8 bytes that is 16 - 4 = 12 zeros.
  std::string address_width(2 * sizeof(void*) - 4, '0');
  EXPECT_EQ(std::string(out, length),
            "Hex Dump Of Exception Record Context Information:\r\n"
            "  RAX    " +
                address_width + "000A  RBX    " + address_width + "111B  RCX    " + address_width +
                "222C\r\n"
                "  RIP    " +
                address_width +
                "333D\r\n"
                "\r\n"
                "Traceback symbolic or hex stack dump follows:\r\n"
                "--------- Frame # 1\r\n"
                "  Image delay-embed  Offset 00001234  Address " +
                address_width +
                "ABCD\r\n"
                "--------- Frame # 2\r\n"
                "  Image Unknown  Offset 00000000  Address " +
                address_width + "0010\r\n");

  // A null register pointer drops only the register block, so the dump must begin with the frame
  // part. Calling rfind with position 0 matches at the start of the text alone, which is the
  // prefix test used throughout this file.
  length = diagnostics::format_verbose_dump(out, sizeof out, nullptr, frames, 1, true);
  std::string without_context(out, length);
  EXPECT_EQ(without_context.rfind("Traceback symbolic or hex stack dump follows:\r\n", 0), 0u)
      << "no register dump without a processor fault";
  EXPECT_NE(without_context.find("\r\nStack trace terminated abnormally.\r\n"), std::string::npos);
  // A count of zero must act like the null pointer above, without leaving the register heading
  // over an empty block.
  registers.count = 0;
  length = diagnostics::format_verbose_dump(out, sizeof out, &registers, frames, 1, false);
  EXPECT_EQ(std::string(out, length).rfind("Traceback symbolic or hex stack dump follows:\r\n", 0), 0u)
      << "no register dump where the register layout is not known";
}

// ---------------------------------------------------------------------------
// Death tests: the ends of a run

std::vector<std::string> lines_of(const std::string& text) {
  // Splits at CR LF. A numbered line ends in CR CR LF and so keeps one carriage return at its end,
  // which tells it apart from a traceback line. Text after the last CR LF becomes a final line,
  // but a text that ends in CR LF does not produce an empty one.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A directory of its own per test, for log files, FORT0 files and the
// standard output of the child.
class DiagnosticsReportDeathTest : public ::testing::Test {
 protected:
  // Declared first because the members below take their paths from it while they are being
  // initialised.
  test_support::TempDir directory;
  const std::string directory_ = directory.path();
  const std::string log_ = directory.file("report.log");
  const std::string stdout_ = directory.file("stdout");

  // In the child: the log key set, the standard output caught in a file.
  void child_setup() const {
    // Called inside the death-test statement, so the environment and descriptor 1 change only in
    // the child. The parent knows the same paths and reads the two files once the child has ended.
    setenv("FOR_DIAGNOSTIC_LOG_FILE", log_.c_str(), 1);
    int out = open(stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
  }
};

// The error code is zero, so no system line is written and the numbered line is the first output,
// which lets the patterns anchor it with "^".
const MessageArguments missing_input{7, "/home/user/data.txt", 0};
// This is a regular expression, hence the escaped parentheses and dot; comparisons with file
// contents need the unescaped text.
const char* const missing_input_line =
    "forrtl: severe \\(29\\): file not found, unit 7, file /home/user/data\\.txt\r\r\n";

TEST_F(DiagnosticsReportDeathTest, FileNotFoundEndsWithItsStatus) {
  // "Image  " directly after the line shows that the traceback header follows with nothing in
  // between.
  EXPECT_EXIT(diagnostics::report_io_failure(message::file_not_found, missing_input),
              ::testing::ExitedWithCode(29), std::string("^") + missing_input_line + "Image  ");
}

TEST_F(DiagnosticsReportDeathTest, OsLineComesFirstAndIsNotLogged) {
  // EISDIR asks for the additional system line. The pattern contains both lines without a gap,
  // which proves their order on the error stream.
  MessageArguments unit{7, "/home/user/data.txt", EISDIR};
  EXPECT_EXIT(
      {
        child_setup();
        diagnostics::report_io_failure(message::open_failure, unit);
      },
      ::testing::ExitedWithCode(30),
      "^forrtl: Is a directory\r\r\nforrtl: severe \\(30\\): open failure, unit 7, file "
      "/home/user/data\\.txt\r\r\n");
  std::string log = test_support::file_contents(log_);
  EXPECT_EQ(log.rfind("forrtl: severe (30): open failure, unit 7, file /home/user/data.txt\r\r\n", 0), 0u)
      << log;
  // The system line goes to the error stream only, so the log begins with the numbered line and
  // does not contain the system text anywhere.
  EXPECT_EQ(log.find("Is a directory"), std::string::npos);
}

// The whole report as the log holds it, from a thread of its own so that the
// walk is short enough to end at the thread's first frame.
TEST_F(DiagnosticsReportDeathTest, ReportLayoutAndTheLineFeedOnStandardOutput) {
  // The report ends the whole process from the second thread, so the child exits with 29 and does
  // not get past the join.
  EXPECT_EXIT(
      {
        child_setup();
        std::thread reporter([] { diagnostics::report_io_failure(message::file_not_found, missing_input); });
        reporter.join();
      },
      ::testing::ExitedWithCode(29), "");
  std::vector<std::string> lines = lines_of(test_support::file_contents(log_));
  // The least a complete report has: numbered line, header, one row, the empty line and the note.
  // The indexing below depends on it.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "forrtl: severe (29): file not found, unit 7, file /home/user/data.txt\r");
  EXPECT_EQ(lines[1] + "\r\n", header());
  std::size_t rows = 0;
  // Rows begin at index 2 and end at the empty line that opens the note. The bound is tested
  // first, so a report without that line ends the loop instead of reading past the vector.
  while (2 + rows < lines.size() && !lines[2 + rows].empty()) {
    const std::string& line = lines[2 + rows];
    SCOPED_TRACE(line);
    ASSERT_EQ(line.size(), 67u);
    EXPECT_EQ(line.substr(17, 2), "  ");
    // Searching from column 19 and stopping at 27 proves two things at once: columns 19 to 26 are
    // all hexadecimal digits, and the field is not longer than eight.
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", 19), 27u) << "8 upper-case hexadecimal digits";
    EXPECT_EQ(line.substr(27) + "\r\n", unknown_columns);
    ++rows;
  }
  EXPECT_GE(rows, 1u);
  EXPECT_LE(rows, 20u);
  // The exact count leaves only the empty line and the note after the rows, so a line about an
  // abnormal end would fail here.
  ASSERT_EQ(lines.size(), 2 + rows + 2);
  EXPECT_EQ(lines[2 + rows], "");
  EXPECT_EQ(lines[3 + rows], "Incrementally linked image--PC correlation disabled.");
  EXPECT_EQ(test_support::file_contents(stdout_), "\n") << "the walker found no further frame";
}

// Read at run time because it is volatile, so the compiler cannot take the report at the bottom as
// certain and shape the recursion around it.
volatile bool report_at_bottom = true;

// Makes a stack of known depth: each level calls the next until 0, where the report is raised.
// Inlining would merge levels and take away the frames that the walk is meant to find.
[[gnu::noinline]] void report_from_depth(int depth) {
  if (depth > 0) {
    report_from_depth(depth - 1);
    asm volatile("");  // no tail call: every level keeps its frame
  } else if (report_at_bottom) {
    diagnostics::report_io_failure(message::file_not_found, missing_input);
  }
}

TEST_F(DiagnosticsReportDeathTest, DeepStackShowsTwentyRowsAndNoLineFeed) {
  EXPECT_EXIT(
      {
        child_setup();
        report_from_depth(40);
      },
      ::testing::ExitedWithCode(29), "");
  std::vector<std::string> lines = lines_of(test_support::file_contents(log_));
  // A depth of 40 gives far more frames than the table has room for, so the rows must number
  // exactly 20. Index 22, right after the numbered line, the header and these rows, is the empty
  // line of the note.
  ASSERT_EQ(lines.size(), 2u + 20u + 2u);
  EXPECT_EQ(lines[22], "");
  EXPECT_EQ(test_support::file_contents(stdout_), "") << "the walk stopped at the row limit";
}

TEST_F(DiagnosticsReportDeathTest, DisplaySwitchLeavesTheSystemLineAndTheLog) {
  // The display switch is tested with an error code present, because the two lines behave
  // differently: the system line is still displayed, while the numbered report goes to the log
  // alone. The "$" in the pattern rules out a traceback on the error stream.
  MessageArguments unit{8, "/home/user/out.txt", ENOSPC};
  EXPECT_EXIT(
      {
        child_setup();
        setenv("FOR_DISABLE_DIAGNOSTIC_DISPLAY", "true", 1);
        diagnostics::report_io_failure(message::write_error, unit);
      },
      ::testing::ExitedWithCode(38), "^forrtl: No space left on device\r\r\n$");
  EXPECT_EQ(test_support::file_contents(log_).rfind(
                "forrtl: severe (38): error during write, unit 8, file /home/user/out.txt\r\r\n", 0),
            0u);
}

TEST_F(DiagnosticsReportDeathTest, Fort0TakesTheErrorStreamForAppending) {
  std::string error_file = directory_ + "/errors";
  {
    // The parent gives the file some contents before the child opens it, so a FORT0 file that is
    // truncated and not appended to loses "earlier".
    int fd = open(error_file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "earlier\n", 8), 8);
    close(fd);
  }
  MessageArguments unit{7, "/home/user/data.txt", ENOENT};
  EXPECT_EXIT(
      {
        setenv("FORT0", error_file.c_str(), 1);
        setenv("FOR_DISABLE_STACK_TRACE", "y", 1);
        diagnostics::report_io_failure(message::file_not_found, unit);
      },
      ::testing::ExitedWithCode(29), "^$");
  // The system line follows the error stream into the file, and the stream the child was given
  // stays empty. The stack trace is turned off above because its addresses vary and could not be
  // compared byte for byte.
  EXPECT_EQ(test_support::file_contents(error_file),
            "earlier\n"
            "forrtl: No such file or directory\r\r\n"
            "forrtl: severe (29): file not found, unit 7, file /home/user/data.txt\r\r\n");
}

// The FORT0 file takes part of the report, then refuses: the error stream
// the process was given gets the rest, from the start of the line the file
// did not take whole, and nothing twice within a line. The log holds the
// whole report buffer to compare with.
struct RefusedFort0Case {
  const char* why;
  // False turns the stack trace off in the child, so the report buffer consists of the numbered
  // line alone.
  bool traceback;
  std::vector<ssize_t> writes;  // per write on the error stream: bytes taken, or -errno
  std::size_t os_line_taken;    // bytes of the operating-system line that the file took
  std::size_t taken;            // bytes of the report buffer that the file took
  std::size_t resent_from;      // where in the report buffer the rest begins
};

// The replacement for the write call is a plain function without captures, so its script and
// position must live outside it. The child sets both before installing the replacement.
std::vector<ssize_t> refused_fort0_writes;
std::size_t refused_fort0_call = 0;

ssize_t refusing_fort0_write(int fd, const void* bytes, size_t size) {
  // Only descriptor 2 follows the script. The log is written normally, since it is the reference
  // for the comparison.
  if (fd != 2) return platform::real_system_calls().write(fd, bytes, size);
  const std::size_t call = refused_fort0_call++;
  // Once the script is used up, each write takes everything offered. This lets the rest of the
  // report through after the error stream has gone back to the original one, which has the number
  // 2 as well.
  ssize_t result =
      call < refused_fort0_writes.size() ? refused_fort0_writes[call] : static_cast<ssize_t>(size);
  // Follows the convention of the real call, -1 with errno set, so the code under test sees an
  // ordinary failure.
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  // Limits the scripted count to what was offered, which lets a very large entry mean "the whole
  // write". The bytes are then really written, so the file holds just what the caller was told.
  if (static_cast<size_t>(result) > size) result = static_cast<ssize_t>(size);
  return platform::real_system_calls().write(fd, bytes, static_cast<size_t>(result));
}

TEST_F(DiagnosticsReportDeathTest, ReportThatTheFort0FileRefusesGoesOnInTheOriginalErrorStream) {
  const MessageArguments unit{7, "/home/user/data.txt", ENOENT};
  const std::string os_line = "forrtl: No such file or directory\r\r\n";
  const std::size_t os = os_line.size();
  // The offsets are computed from the formatters, so they follow a change of wording. Here the
  // numbered line has 72 bytes and the header 81, which puts the first traceback row at 153.
  const std::size_t numbered =
      numbered_line(status_value(Severity::severe, message::file_not_found), &unit).size();
  const std::size_t row = numbered + header().size();  // where the first traceback row begins
  const ssize_t all = 1 << 20;
  // In the second row the file takes 153 + 5 = 158 bytes and then refuses. The rest starts again
  // at 153, so the cut row appears whole in the original stream and its first five bytes are in
  // both files. In the third row the cut falls on a line end, and nothing is repeated.
  const RefusedFort0Case cases[] = {
      {"the numbered line cut after ten bytes", false, {all, 10, -ENOSPC}, os, 10, 0},
      {"a traceback row cut after five bytes",
       true,
       {all, static_cast<ssize_t>(row + 5), -ENOSPC},
       os,
       row + 5,
       row},
      {"the file refuses after a whole line",
       true,
       {all, static_cast<ssize_t>(numbered), -EFBIG},
       os,
       numbered,
       numbered},
      {"the operating-system line refused at once", true, {-ENOSPC}, 0, 0, 0},
      {"the operating-system line cut short", false, {5, -ENOSPC}, 5, 0, 0},
  };
  for (const RefusedFort0Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string fort0 = directory.file("fort0");
    const std::string original = directory.file("original");
    // Both files must be missing at the start of each row, since the error file is opened for
    // appending and would otherwise keep the output of the previous row.
    unlink(fort0.c_str());
    unlink(log_.c_str());
    EXPECT_EXIT(
        {
          child_setup();
          int stream = open(original.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (stream < 0 || dup2(stream, 2) < 0) _exit(1);
          close(stream);
          setenv("FORT0", fort0.c_str(), 1);
          if (!c.traceback) setenv("FOR_DISABLE_STACK_TRACE", "y", 1);
          refused_fort0_writes = c.writes;
          refused_fort0_call = 0;
          platform::system_calls().write = refusing_fort0_write;
          diagnostics::report_io_failure(message::file_not_found, unit);
        },
        ::testing::ExitedWithCode(29), "");
    const std::string report = test_support::file_contents(log_);
    // Confirms that the log has at least part of a row exactly when a traceback was asked for. It
    // must stop the test on failure, because the offsets used below would otherwise lie outside
    // the text.
    ASSERT_EQ(report.size() > row, c.traceback) << report;
    EXPECT_EQ(test_support::file_contents(fort0),
              os_line.substr(0, c.os_line_taken) + report.substr(0, c.taken));
    // The system line is expected again in full if the file took less than all its 36 bytes, even
    // when five of them had arrived. The report follows from the start of its interrupted line.
    EXPECT_EQ(test_support::file_contents(original),
              (c.os_line_taken < os ? os_line : "") + report.substr(c.resent_from));
  }
}

TEST_F(DiagnosticsReportDeathTest, ConditionsWithoutAUnit) {
  // Neither call has a unit, and the file and line of the internal check come from its arguments.
  // The patterns are open at the end, so a traceback may follow.
  EXPECT_EXIT(diagnostics::report_condition(message::insufficient_memory), ::testing::ExitedWithCode(41),
              "^forrtl: severe \\(41\\): insufficient virtual memory\r\r\n");
  EXPECT_EXIT(diagnostics::report_internal_check("unit.cpp", 212), ::testing::ExitedWithCode(8),
              "^forrtl: severe \\(8\\): internal consistency check failure, file unit\\.cpp, line 212\r\r\n");
}

TEST_F(DiagnosticsReportDeathTest, DebugExceptionReplacesTheReportWith169) {
  EXPECT_EXIT(
      {
        child_setup();
        setenv("FOR_GENERATE_DEBUG_EXCEPTION", "1", 1);
        // The fault reporter takes the exception raised in place of the report.
        diagnostics::start_diagnostics();
        diagnostics::report_io_failure(message::file_not_found, missing_input);
      },
      ::testing::ExitedWithCode(169),
      "^forrtl: severe \\(169\\): Program Exception - noncontinuable exception\r\r\n");
  // The original message must not reach the log either: the exception takes the place of the
  // report and does not merely follow it.
  EXPECT_EQ(test_support::file_contents(log_).find("file not found"), std::string::npos);
}

TEST_F(DiagnosticsReportDeathTest, DebuggerPresentBreaksAfterTheReport) {
  // The full line must come out before the break, and the process then ends by SIGTRAP instead of
  // exiting with 29.
  EXPECT_EXIT(
      {
        setenv("FOR__IS_DEBUGGER_PRESENT", "yes", 1);
        diagnostics::report_io_failure(message::file_not_found, missing_input);
      },
      ::testing::KilledBySignal(SIGTRAP), std::string("^") + missing_input_line);
}

// The write end stays tracked and must be closed; the read end is untracked and must survive.
// Asking for the descriptor flags shows whether a number is open, and dup returns the lowest free
// number, here the one just closed. The exit status carries all three results to the parent.
TEST_F(DiagnosticsReportDeathTest, TrackedStreamsAreClosedOnce) {
  // In a child, so that no stream of the test process is closed.
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) _exit(1);
        diagnostics::track_stream(platform::Stream{ends[0]});
        diagnostics::track_stream(platform::Stream{ends[1]});
        diagnostics::untrack_stream(platform::Stream{ends[0]});
        diagnostics::close_tracked_streams();
        bool write_end_closed = fcntl(ends[1], F_GETFD) == -1 && errno == EBADF;
        bool read_end_open = fcntl(ends[0], F_GETFD) != -1;
        // The freed number is taken again; a second close must not touch it.
        int reused = dup(ends[0]);
        diagnostics::close_tracked_streams();
        bool reused_open = reused == ends[1] && fcntl(reused, F_GETFD) != -1;
        _exit(write_end_closed && read_end_open && reused_open ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Death tests: processor faults

TEST_F(DiagnosticsReportDeathTest, ArrayBoundsEndsWith161) {
  // The fault reporter must be started before the fault is raised, or the system's default action
  // would end the child by a signal instead of status 161.
  EXPECT_EXIT(
      {
        diagnostics::start_diagnostics();
        platform::raise_fault(platform::FaultKind::array_bounds);
      },
      ::testing::ExitedWithCode(161),
      "^forrtl: severe \\(161\\): Program Exception - array bounds exceeded\r\r\nImage  ");
}

TEST_F(DiagnosticsReportDeathTest, FaultSignalsGetTheirNumbers) {
  struct Case {
    int signal_number;
    int exit_code;
    // Part of a regular expression, so parentheses are escaped. The signal numbers are taken from
    // the platform's headers and formatted here, because SIGBUS does not have the same value on
    // every system.
    std::string first_line;
  };
  const Case cases[] = {
      {SIGFPE, 172,
       "Program Exception - exception code = 0x" + hex(SIGFPE) + " \\(" + std::to_string(SIGFPE) + "\\)"},
      {SIGBUS, 172,
       "Program Exception - exception code = 0x" + hex(SIGBUS) + " \\(" + std::to_string(SIGBUS) + "\\)"},
      {SIGILL, 168, "Program Exception - illegal instruction"},
      {SIGSEGV, 157, "Program Exception - access violation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    EXPECT_EXIT(
        {
          diagnostics::start_diagnostics();
          raise(c.signal_number);
        },
        ::testing::ExitedWithCode(c.exit_code),
        "^forrtl: severe \\(" + std::to_string(c.exit_code) + "\\): " + c.first_line + "\r\r\nImage  ");
  }
}

[[gnu::noinline]] void fault_here() {
  // A page mapped without any access rights gives an address that is certain to fault when written
  // to, unlike a made-up pointer. The volatile access keeps the store from being removed, and as
  // the function is not inlined, the faulting instruction lies within its own range of addresses.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(1);
  *static_cast<volatile int*>(page) = 1;
}

// The first row of a fault's table is the faulting instruction itself.
TEST_F(DiagnosticsReportDeathTest, FaultWalkStartsAtTheFaultingInstruction) {
  EXPECT_EXIT(
      {
        child_setup();
        diagnostics::start_diagnostics();
        fault_here();
      },
      ::testing::ExitedWithCode(157), "^forrtl: severe \\(157\\)");
  // The parent looks up the function in its own image. Offsets within the module agree between
  // parent and child because both run the same program.
  platform::ModuleAddress function{};
  ASSERT_TRUE(platform::describe_address(reinterpret_cast<const void*>(&fault_here), function));
  std::vector<std::string> lines = lines_of(test_support::file_contents(log_));
  ASSERT_GE(lines.size(), 3u);
  const std::string& first_row = lines[2];
  // The name column is 17 wide, so this comparison needs a test program whose file name has at
  // most 17 characters.
  EXPECT_EQ(first_row.substr(0, 17).find(function.file_name), 0u) << first_row;
  std::uintptr_t offset = std::stoull(first_row.substr(19, 8), nullptr, 16);
  EXPECT_GE(offset, function.offset);
  // An upper bound for the size of fault_here. If the function grows beyond 512 bytes of code,
  // this limit has to grow with it.
  EXPECT_LT(offset, function.offset + 512) << "within fault_here";
}

// A function of its own, so that the first row can be checked against a small range of addresses.
// Inlined into the test, the check would have no address to compare with.
[[gnu::noinline]] void fail_a_bound_check_here() { platform::raise_fault(platform::FaultKind::array_bounds); }

// The failed index check is a processor fault of its own: the table starts
// at the check, not inside the reporting code.
TEST_F(DiagnosticsReportDeathTest, RaisedArrayBoundsWalkStartsAtTheCheck) {
  EXPECT_EXIT(
      {
        child_setup();
        diagnostics::start_diagnostics();
        fail_a_bound_check_here();
      },
      ::testing::ExitedWithCode(161),
      "^forrtl: severe \\(161\\): Program Exception - array bounds exceeded\r\r\nImage  ");
  platform::ModuleAddress function{};
  ASSERT_TRUE(platform::describe_address(reinterpret_cast<const void*>(&fail_a_bound_check_here), function));
  std::vector<std::string> lines = lines_of(test_support::file_contents(log_));
  ASSERT_GE(lines.size(), 3u);
  const std::string& first_row = lines[2];
  EXPECT_EQ(first_row.substr(0, 17).find(function.file_name), 0u) << first_row;
  std::uintptr_t offset = std::stoull(first_row.substr(19, 8), nullptr, 16);
  // Strictly greater, as the check is raised by a call inside the function and so cannot lie at
  // its very first byte.
  EXPECT_GT(offset, function.offset) << first_row;
  EXPECT_LT(offset, function.offset + 256) << "within fail_a_bound_check_here: " << first_row;
}

// The value after "  NAME" (the name padded to 7 columns) in a verbose dump.
bool dumped_value(const std::string& dump, const char* name, std::uint64_t& value) {
  std::string key = std::string("  ") + name;
  // The fill also ends the name: the key for "X1" has blanks after it and therefore does not match
  // the entry of "X10". Two blanks and a field of 7 make the 9 columns.
  key.resize(9, ' ');
  std::size_t at = dump.find(key);
  if (at == std::string::npos) return false;
  // Reads the fixed width of two digits per pointer byte, 16 with 64-bit pointers. The value is
  // left untouched when the name is not found.
  value = std::stoull(dump.substr(at + key.size(), 2 * sizeof(void*)), nullptr, 16);
  return true;
}

// Its verbose dump shows the registers of the check: the saved instruction
// pointer is the address of the first frame.
TEST_F(DiagnosticsReportDeathTest, RaisedArrayBoundsDumpsTheRegistersOfTheCheck) {
  EXPECT_EXIT(
      {
        child_setup();
        setenv("FOR_ENABLE_VERBOSE_STACK_TRACE", "T", 1);
        diagnostics::start_diagnostics();
        fail_a_bound_check_here();
      },
      ::testing::ExitedWithCode(161), "");
  std::string log = test_support::file_contents(log_);
  const std::string head =
      "forrtl: severe (161): Program Exception - array bounds exceeded\r\r\n"
      "Hex Dump Of Exception Record Context Information:\r\n";
  // The register heading must follow the numbered line at once; in the verbose form no table
  // header stands between them.
  ASSERT_EQ(log.rfind(head, 0), 0u) << log;
  std::uint64_t pc = 0;
  // The alternatives are tried in turn, and the first name present fills in pc. This keeps the
  // check independent of the processor, while the list of names below is given only for two kinds
  // and is empty elsewhere.
  ASSERT_TRUE(dumped_value(log, "RIP", pc) || dumped_value(log, "EIP", pc) || dumped_value(log, "PC", pc))
      << log;
  // Every general register of the processor the tool was built for, by the
  // name its manuals give it.
  std::vector<std::string> names;
#if defined(__aarch64__)
  names = {"X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",  "X8",  "X9",    "X10", "X11",
           "X12", "X13", "X14", "X15", "X16", "X17", "X18", "X19", "X20", "X21",   "X22", "X23",
           "X24", "X25", "X26", "X27", "X28", "X29", "X30", "SP",  "PC",  "PSTATE"};
#elif defined(__x86_64__)
  names = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RBP", "RSP", "R8",
           "R9",  "R10", "R11", "R12", "R13", "R14", "R15", "RIP", "EFLAGS"};
#endif
  for (const std::string& name : names) {
    std::uint64_t value = 0;
    EXPECT_TRUE(dumped_value(log, name.c_str(), value)) << name << " is not in the dump:\n" << log;
  }
  const std::string frame = "\r\n--------- Frame # 1\r\n";
  // The address is searched for from the heading of the first frame on, so that it is taken from
  // this frame. "  Address " has 10 characters, which the last expectation skips before reading
  // the digits.
  std::size_t at = log.find(frame);
  ASSERT_NE(at, std::string::npos) << log;
  std::size_t address = log.find("  Address ", at);
  ASSERT_NE(address, std::string::npos);
  EXPECT_EQ(std::stoull(log.substr(address + 10, 2 * sizeof(void*)), nullptr, 16), pc) << log;
}

TEST_F(DiagnosticsReportDeathTest, StackOverflowEndsWith170) {
  // Running off the stack arrives as a memory fault like any bad access, so status 170 instead of
  // 157 shows that the two are told apart. The report must also be produced when the ordinary
  // stack has no room left.
  EXPECT_EXIT(
      {
        diagnostics::start_diagnostics();
        volatile int depth = 0;
        test_support::overflow_the_stack(&depth);
      },
      ::testing::ExitedWithCode(170), "^forrtl: severe \\(170\\): Program Exception - stack overflow\r\r\n");
}

TEST_F(DiagnosticsReportDeathTest, VerboseDumpForAFault) {
  EXPECT_EXIT(
      {
        child_setup();
        setenv("FOR_ENABLE_VERBOSE_STACK_TRACE", "T", 1);
        diagnostics::start_diagnostics();
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(172), "");
  std::string log = test_support::file_contents(log_);
  // The text after the numbered line's CR CR LF must be the register heading, followed by the two
  // blanks that begin the first register entry. For a raised signal the registers are therefore
  // dumped too.
  EXPECT_NE(log.find("\r\r\nHex Dump Of Exception Record Context Information:\r\n  "), std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nTraceback symbolic or hex stack dump follows:\r\n--------- Frame # 1\r\n"),
            std::string::npos);
  EXPECT_EQ(log.find(header()), std::string::npos) << "the dump replaces the table";
}

// With FOR_IGNORE_EXCEPTIONS the tool reports nothing and the system ends
// the process; with FOR__IS_DEBUGGER_PRESENT it reports, then hands the fault
// on to the system. The failed index check is a fault like any other here.
TEST_F(DiagnosticsReportDeathTest, SwitchesThatLeaveAFaultToTheSystem) {
  struct Case {
    const char* key;
    // A plain function pointer, which the lambdas convert to because they capture nothing.
    void (*fault)();
    int signal_number;
    const char* report;
  };
  // The same two faults run under both keys. Left to the system, a failed index check ends as
  // SIGSEGV, the signal it is raised with. The patterns distinguish silence from a report given
  // first.
  const Case cases[] = {
      {"FOR_IGNORE_EXCEPTIONS", [] { platform::raise_fault(platform::FaultKind::array_bounds); }, SIGSEGV,
       "^$"},
      {"FOR_IGNORE_EXCEPTIONS", [] { raise(SIGFPE); }, SIGFPE, "^$"},
      {"FOR__IS_DEBUGGER_PRESENT", [] { platform::raise_fault(platform::FaultKind::array_bounds); }, SIGSEGV,
       "^forrtl: severe \\(161\\)"},
      {"FOR__IS_DEBUGGER_PRESENT", [] { raise(SIGFPE); }, SIGFPE, "^forrtl: severe \\(172\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ", SIG" + sigabbrev_np(c.signal_number));
    EXPECT_EXIT(
        {
          setenv(c.key, "yes", 1);
          diagnostics::start_diagnostics();
          c.fault();
        },
        ::testing::KilledBySignal(c.signal_number), c.report);
  }
}

// A second fault while the report of a first is being written (here: as
// soon as the report has reached the error stream) is left to the system:
// the process ends by its signal, and the error stream holds the first
// report whole, once. The log holds the report buffer to compare with.
TEST_F(DiagnosticsReportDeathTest, FaultInsideTheReportOfAFaultIsLeftToTheSystem) {
  const std::string error_stream = directory.file("error stream");
  EXPECT_EXIT(
      {
        child_setup();
        int stream = open(error_stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (stream < 0 || dup2(stream, 2) < 0) _exit(1);
        close(stream);
        diagnostics::start_diagnostics();
        platform::system_calls().write = [](int fd, const void* bytes, size_t size) {
          // The real write comes first and the fault afterwards, so the output has already arrived
          // when the second fault strikes. Faulting only for descriptor 2 leaves the log
          // undisturbed.
          const ssize_t written = platform::real_system_calls().write(fd, bytes, size);
          if (fd == 2) fault_here();
          return written;
        };
        fault_here();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string report = test_support::file_contents(log_);
  EXPECT_EQ(report.rfind("forrtl: severe (157): Program Exception - access violation\r\r\nImage  ", 0), 0u)
      << report;
  // Equality asks for more than the text. The child dies right after its first write to the error
  // stream, so the report must go out in one write, and the log must already have been written by
  // then. Splitting the write or changing that order makes this fail.
  EXPECT_EQ(test_support::file_contents(error_stream), report);
}

TEST_F(DiagnosticsReportDeathTest, FloatingPointConditionsAreMasked) {
  // The volatile operands force the division to happen at run time. Masked, 1 / 0 gives infinity,
  // which exceeds 1e38 and leads to status 0; unmasked, the child would end through the fault
  // reporter instead.
  EXPECT_EXIT(
      {
        diagnostics::start_diagnostics();
        volatile float zero = 0.0f;
        volatile float quotient = 1.0f / zero;
        _exit(quotient > 1e38f ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// ---------------------------------------------------------------------------
// Death tests: console events

TEST_F(DiagnosticsReportDeathTest, ConsoleEventsEndTheRun) {
  struct Case {
    int signal_number;
    // The two kinds of ending are different predicate types in the test library, and std::function
    // lets one table hold both.
    std::function<bool(int)> ends;
    const char* line;
  };
  const Case cases[] = {
      // control-C ends by the interrupt itself, so the caller sees an
      // interrupted run rather than a success.
      {SIGINT, ::testing::KilledBySignal(SIGINT),
       "forrtl: error \\(200\\): program aborting due to control-C event\r\r\n"},
      {SIGQUIT, ::testing::ExitedWithCode(1),
       "forrtl: error \\(200\\): program aborting due to control-BREAK event\r\r\n"},
      {SIGHUP, ::testing::ExitedWithCode(2),
       "forrtl: error \\(200\\): program aborting due to window-CLOSE event\r\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    // The "$" after the line shows that a console event is reported without a traceback.
    EXPECT_EXIT(
        {
          diagnostics::start_diagnostics();
          raise(c.signal_number);
        },
        c.ends, std::string("^") + c.line + "$");
  }
}

TEST_F(DiagnosticsReportDeathTest, ConsoleEventUsesTheKeysReadAtStartUp) {
  std::string error_file = directory_ + "/errors";
  // Both keys are removed again after start-up, yet the line must still reach both files and the
  // original error stream must stay empty. The event report therefore works from copies taken by
  // start_diagnostics, not from the environment at the time of the signal.
  EXPECT_EXIT(
      {
        setenv("FORT0", error_file.c_str(), 1);
        setenv("FOR_DIAGNOSTIC_LOG_FILE", log_.c_str(), 1);
        diagnostics::start_diagnostics();
        // Changes after start-up do not reach the event report.
        unsetenv("FORT0");
        unsetenv("FOR_DIAGNOSTIC_LOG_FILE");
        raise(SIGQUIT);
      },
      ::testing::ExitedWithCode(1), "^$");
  const char* line = "forrtl: error (200): program aborting due to control-BREAK event\r\r\n";
  EXPECT_EQ(test_support::file_contents(error_file), line);
  EXPECT_EQ(test_support::file_contents(log_), line);
}

// The file keys of the event report are kept whole up to the longest name
// that the system opens, 4095 bytes; a longer value is dropped, not cut,
// since a cut name would name another file. Each value here is the path of
// the file "event" of the test's directory, padded with slashes to the
// length of its row: cut by one byte, it would name "even".
TEST_F(DiagnosticsReportDeathTest, ConsoleEventKeepsFileKeysUpToTheLongestName) {
  // The lengths lie on either side of the limit for each key: 4095 bytes plus the terminating zero
  // fill 4096, and one byte more does not fit.
  const struct {
    const char* key;
    std::size_t length;
    bool kept;
  } cases[] = {
      {"FORT0", 4095, true},
      {"FORT0", 4096, false},
      {"FOR_DIAGNOSTIC_LOG_FILE", 4095, true},
      {"FOR_DIAGNOSTIC_LOG_FILE", 4096, false},
  };
  const std::string line = "forrtl: error (200): program aborting due to control-BREAK event\r\r\n";
  const std::string displayed =
      "^forrtl: error \\(200\\): program aborting due to control-BREAK event\r\r\n$";
  const std::string file = directory.file("event");
  const std::string cut = directory.file("even");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ", " + std::to_string(c.length) + " bytes");
    // The 5 is the length of "event". For a directory path of 30 bytes and a length of 4095, 4060
    // slashes are inserted, and 30 + 4060 + 5 = 4095. The system treats a run of slashes as one,
    // so the long path still leads to the same file.
    const std::string value = directory_ + std::string(c.length - directory_.size() - 5, '/') + "event";
    ASSERT_EQ(value.size(), c.length);
    // All rows use the same file, so one left by an earlier row would make a dropped value look as
    // if it had been kept.
    unlink(file.c_str());
    // Only an accepted FORT0 silences the original error stream. The log key adds a copy, and a
    // dropped FORT0 leaves the stream where it was, so the line must be displayed in those rows.
    const bool error_stream_moved = c.kept && std::string_view(c.key) == "FORT0";
    EXPECT_EXIT(
        {
          setenv(c.key, value.c_str(), 1);
          diagnostics::start_diagnostics();
          raise(SIGQUIT);
        },
        ::testing::ExitedWithCode(1), error_stream_moved ? "^$" : displayed);
    // The helper returns "<missing>" for a file that does not exist. A dropped value must
    // therefore create no file at all, and the check on the shortened name shows that no row wrote
    // to a path cut by one byte.
    EXPECT_EQ(test_support::file_contents(file), c.kept ? line : "<missing>");
    EXPECT_EQ(test_support::file_contents(cut), "<missing>");
  }
}

}  // namespace
