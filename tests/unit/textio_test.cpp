// Units, record input and the statements of the text-record layer.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/status.h"
#include "platform/posix_syscalls.h"
#include "tests/support/bytes.h"
#include "tests/support/reference_convert.h"
#include "tests/support/scan_source.h"
#include "tests/support/temp_dir.h"
#include "textio/fields.h"
#include "textio/record_input.h"
#include "textio/scanner.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace {

using textio::Unit;

using test_support::escaped;
using test_support::TempDir;

// A unit on an arbitrary descriptor, for record input.
Unit unit_on(int fd, bool block_reads) {
  // The unit is filled in by hand, without an open, so the descriptor and the buffer that reading
  // allocates stay with the test, which frees and closes them itself. The number 7 and the name
  // "test-stream" come back in the error texts that the death tests match, so changing them here
  // breaks those patterns.
  Unit unit;
  unit.number = 7;
  unit.connected = true;
  unit.stream = platform::Stream{fd};
  unit.block_reads = block_reads;
  std::strcpy(unit.name, "test-stream");
  return unit;
}

std::vector<std::string> all_records(Unit& unit) {
  // Each record is copied into its own string before the next call reuses the view. The loop ends
  // when read_record returns false, and an empty record does not end it.
  std::vector<std::string> records;
  std::string_view record;
  while (textio::read_record(unit, record)) records.emplace_back(record);
  return records;
}

// ---- Names and open failures ---------------------------------------------

TEST(TextioNames, TrimmingKeepsInnerBytes) {
  // Leading blanks go, but a leading tab stays. Blanks and NULs at the end go, in whatever mix,
  // while those inside the name stay. The lengths given to std::string keep the embedded NULs:
  // "a\0b " is 4 bytes and trims to 3.
  struct Case {
    std::string field;
    std::string name;
  } cases[] = {
      {"  data.txt" + std::string(54, ' '), "data.txt"},
      {"my data.txt" + std::string(53, ' '), "my data.txt"},
      {"\tdata.txt  ", "\tdata.txt"},
      {std::string("a.txt\0\0  \0", 10), "a.txt"},
      {std::string(64, ' '), ""},
      {std::string("a\0b ", 4), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(escaped(c.field));
    textio::NameSpan span = textio::trim_name_field(c.field.data(), c.field.size());
    // The comparison uses the span's length and not a terminator, because a trimmed name may hold
    // a NUL and the field's blanks still follow it.
    EXPECT_EQ(std::string(span.data, span.length), c.name);
  }
}

TEST(TextioNames, OpenFailureCauses) {
  namespace m = diagnostics::message;
  using Cause = platform::OpenFailure;
  // Two causes, too_many_open and other, share the general open_failure message; the other five
  // have one of their own.
  const struct {
    Cause cause;
    std::uint16_t number;
  } cases[] = {
      {Cause::not_found, m::file_not_found},
      {Cause::exists, m::cannot_overwrite},
      {Cause::access_denied, m::permission_denied},
      {Cause::no_device, m::no_such_device},
      {Cause::invalid_name, m::file_name_error},
      {Cause::too_many_open, m::open_failure},
      {Cause::other, m::open_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cause));
    EXPECT_EQ(textio::open_failure_message(c.cause), c.number);
  }
}

// ---- Record input ----------------------------------------------------------

TEST(TextioRecords, LineEndsInFiles) {
  // A record ends at LF, and then one CR at its end is dropped. So "a\r\r\nb\r" splits into
  // "a\r\r" and "b\r" and gives "a\r" and "b". The Ctrl-Z test comes after that removal: "\x1a\r"
  // is a lone Ctrl-Z and ends the file, so the "2" behind it is not returned.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> records;
  } cases[] = {
      {"CR LF", "1.5\r\n2.5\r\n", {"1.5", "2.5"}},
      {"LF only, no line end at the end", "1.5\n2.5", {"1.5", "2.5"}},
      {"empty lines kept as records", "1.5\n\n2.5\n\n", {"1.5", "", "2.5", ""}},
      {"one CR removed, not two", "a\r\r\nb\r", {"a\r", "b"}},
      {"CR only is one record", "1\r2\r3\r", {"1\r2\r3"}},
      {"Ctrl-Z record ends the file", "1\n\x1a\r\n2\n", {"1"}},
      {"Ctrl-Z inside a record is data", "1\x1a\n", {"1\x1a"}},
      {"empty file", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("series", c.bytes);
    int fd = open(path.c_str(), O_RDONLY);
    // Block reads matter to the expected lists: in this mode a last line without its LF is still a
    // record, whereas one-byte reads drop it.
    Unit unit = unit_on(fd, true);
    EXPECT_EQ(all_records(unit), c.records);
    // This unit does not pass through close_unit, so its buffer is released here. Freeing a null
    // pointer is harmless if no buffer was allocated.
    std::free(unit.buffer);
    close(fd);
  }
}

// Series records that hold one plain value, after any blanks and tabs and
// directly before the line end, give one statement each the value that the
// second conversion of the plain form gives.
TEST(TextioRecords, PlainValueRecordsGiveTheSecondConversionsValue) {
  // Adapts a unit to the source that the scanner pulls records from. It keeps a reference, so the
  // unit must outlive it, and a false result from read_record passes through as the end of the
  // input.
  class Records final : public textio::RecordSource {
   public:
    explicit Records(Unit& unit) : unit_(unit) {}
    bool next_record(std::string_view& record) override { return textio::read_record(unit_, record); }

   private:
    Unit& unit_;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> values;  // the text of each record's value
  } cases[] = {
      {"CR LF and LF",
       "0.916250\r\n-0.037187\n+1.5\r\n.25\n7.\n-0\n",
       {"0.916250", "-0.037187", "+1.5", ".25", "7.", "-0"}},
      {"blanks and tabs before the value", "  \t 1.272939\r\n\t-2.5\n", {"1.272939", "-2.5"}},
      {"nine significant digits",
       "00.000123456789\n123456789\n0.0\n",
       {"00.000123456789", "123456789", "0.0"}},
      {"last line without its line end", "1.5\n2.5", {"1.5", "2.5"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = open(dir.write("series", c.bytes).c_str(), O_RDONLY);
    Unit unit = unit_on(fd, true);
    Records records(unit);
    for (const std::string& value : c.values) {
      SCOPED_TRACE(value);
      // The reference gets the bare text of the value, without the blanks, tabs and line end that
      // surround it in the file. The assertion on matched stops the test if a table entry is not
      // in the plain form, since its value would then mean nothing.
      const reference::PlainRealConversion expected =
          reference::convert_plain_real(value.data(), value.data() + value.size());
      ASSERT_TRUE(expected.matched);
      const textio::ScanResult result = test_support::scan_statement(records, textio::ItemKind::real_item);
      ASSERT_EQ(result.outcome, textio::ScanOutcome::value);
      // Comparing bits rather than floats tells -0 from +0, which compare equal as numbers, and
      // catches a difference in the last bit of the mantissa.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(result.real), std::bit_cast<std::uint32_t>(expected.value));
    }
    // One statement more than there are values must meet the end of the file, which shows that the
    // earlier statements used up exactly the records of the case.
    EXPECT_EQ(test_support::scan_statement(records, textio::ItemKind::real_item).outcome,
              textio::ScanOutcome::end_of_file);
    std::free(unit.buffer);
    close(fd);
  }
}

TEST(TextioRecords, RecordsLongerThanTheFirstBufferGrowIt) {
  TempDir dir;
  // The long record cannot fit in three buffers, so growing once by a small step is not enough.
  // The "1" before it makes it start away from the front of the buffer, and the "2" behind it
  // shows that bytes read past its end are kept for the next record.
  std::string big(3 * textio::block_buffer_size + 17, '7');
  std::string path = dir.write("series", "1\n" + big + "\r\n2");
  int fd = open(path.c_str(), O_RDONLY);
  Unit unit = unit_on(fd, true);
  EXPECT_EQ(all_records(unit), (std::vector<std::string>{"1", big, "2"}));
  std::free(unit.buffer);
  close(fd);
}

// Many short records, many times the record limit in all: the buffer moves
// the unfinished record to its front rather than growing, so no record is
// too long, read in blocks or a byte at a time.
TEST(TextioRecords, ShortRecordsBeyondTheRecordLimitInAll) {
  TempDir dir;
  std::string bytes;
  std::vector<std::string> records;
  // The numbers run from 0 to 1999 * 37 = 73963, so their lengths vary from 1 to 5 digits and line
  // ends fall at uneven places in the buffer. With CR LF the file has 13697 bytes, above the 20 *
  // 512 = 10240 asserted below.
  for (int i = 0; i < 2000; ++i) {
    records.push_back(std::to_string(i * 37));
    bytes += records.back() + "\r\n";
  }
  const std::string path = dir.write("series", bytes);
  constexpr std::size_t limit = 512;
  ASSERT_GT(bytes.size(), 20 * limit);
  // The limit is shared by the whole process, so it is put back after the loop. The checks inside
  // the loop are EXPECTs, which do not leave the test early and skip that step.
  textio::set_record_limit(limit);
  for (bool block_reads : {true, false}) {
    SCOPED_TRACE(block_reads ? "read in blocks" : "read a byte at a time");
    // The file is opened afresh for each mode, so that both start at its first byte.
    int fd = open(path.c_str(), O_RDONLY);
    Unit unit = unit_on(fd, block_reads);
    EXPECT_EQ(all_records(unit), records);
    std::free(unit.buffer);
    close(fd);
  }
  textio::set_record_limit(textio::default_record_limit);
}

TEST(TextioRecords, BlockReadsTakeFewReadsForManyLines) {
  TempDir dir;
  std::string bytes;
  // Each line has 10 bytes, 500000 in all. Full blocks of 65536 bytes need 8 reads and one more to
  // see the end, so the bound of 20 leaves room for some short reads, while reading byte by byte
  // would exceed it by far.
  for (int i = 0; i < 50000; ++i) bytes += "0.123456\r\n";
  std::string path = dir.write("series", bytes);
  // The counter is static because the replacement below has no captures, yet must reach it. It is
  // set to zero separately since a static keeps its count if the test runs again in the same
  // process.
  static int reads;
  reads = 0;
  platform::SystemCalls saved = platform::system_calls();
  platform::system_calls().read = [](int fd, void* buffer, size_t size) {
    ++reads;
    // The call goes to the real table; going through system_calls() would enter this replacement
    // again without end.
    return platform::real_system_calls().read(fd, buffer, size);
  };
  int fd = open(path.c_str(), O_RDONLY);
  Unit unit = unit_on(fd, true);
  std::size_t count = all_records(unit).size();
  // The real calls come back before the checks, so nothing after this point is counted or
  // redirected.
  platform::system_calls() = saved;
  EXPECT_EQ(count, 50000u);
  EXPECT_LE(reads, 20);  // 500 KB in 64 KiB blocks, and the read that meets the end
  std::free(unit.buffer);
  close(fd);
}

TEST(TextioRecords, OneByteReadsNeverTakeMoreThanTheRecord) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The array's terminating NUL is left out of the write, hence sizeof bytes - 1: 4 bytes of the
  // first line and 18 of the rest.
  const char bytes[] = "12\r\nrest of the input\n";
  ASSERT_EQ(write(pipe_fds[1], bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
  close(pipe_fds[1]);
  Unit unit = unit_on(pipe_fds[0], false);
  std::string_view record;
  ASSERT_TRUE(textio::read_record(unit, record));
  EXPECT_EQ(record, "12");
  char rest[64] = {};
  // Reading the pipe directly shows what the unit left there. The 18 bytes are intact only if the
  // unit stopped right after the LF; one block read would have taken all 22. The zeroed array
  // supplies the terminator for the string comparison.
  EXPECT_EQ(read(pipe_fds[0], rest, sizeof rest), 18);
  EXPECT_STREQ(rest, "rest of the input\n");
  std::free(unit.buffer);
  close(pipe_fds[0]);
}

TEST(TextioRecords, OneByteReadsDropAnUnfinishedLastLine) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The pipe ends after the "6" with no LF, so that line is unfinished and is not returned. The
  // same ending in a file read in blocks gives a record.
  ASSERT_EQ(write(pipe_fds[1], "5\n6", 3), 3);
  close(pipe_fds[1]);
  Unit unit = unit_on(pipe_fds[0], false);
  EXPECT_EQ(all_records(unit), std::vector<std::string>{"5"});
  std::free(unit.buffer);
  close(pipe_fds[0]);
}

TEST(TextioRecordsDeathTest, RecordBeyondTheLimitIsTooLong) {
  TempDir dir;
  // The record has 5000 characters against a limit of 4096. The limit is set inside the exit
  // statement, which runs in a child process, so later tests keep the default and no reset is
  // needed.
  std::string path = dir.write("series", std::string(5000, '1') + "\n");
  EXPECT_EXIT(
      {
        textio::set_record_limit(4096);
        int fd = open(path.c_str(), O_RDONLY);
        Unit unit = unit_on(fd, true);
        std::string_view record;
        textio::read_record(unit, record);
      },
      testing::ExitedWithCode(22),
      "forrtl: severe \\(22\\): input record too long, unit 7, file test-stream");
}

TEST(TextioRecordsDeathTest, ReadErrorShowsTheSystemText) {
  EXPECT_EXIT(
      {
        platform::system_calls().read = [](int, void*, size_t) -> ssize_t {
          // The system's text for errno comes out on a line of its own ahead of the numbered
          // message, so errno must be set before the failing return. The replaced read stays in
          // the child process, and standard input is not really read.
          errno = EIO;
          return -1;
        };
        Unit unit = unit_on(0, true);
        std::string_view record;
        textio::read_record(unit, record);
      },
      testing::ExitedWithCode(39),
      "forrtl: Input/output error\r\r\nforrtl: severe \\(39\\): error during read, unit 7, file test-stream");
}

TEST(TextioRecordsDeathTest, BufferThatCannotBeAllocatedIsInsufficientMemory) {
#if defined(DELAY_EMBED_SANITIZED)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
  // The first number in statm is the size of the process in pages; times the page size it gives
  // the address space in use, for example 1000 * 4096 = 4096000 bytes. With the soft limit set to
  // that, the heap can no longer grow. The stream is closed before the limit is set, so the steps
  // that need memory themselves are over. All this happens in the child, which the test runner
  // survives.
  EXPECT_EXIT(
      {
        // No address space beyond what the process holds, and every free
        // block of the heap taken: the unit's first buffer cannot be had.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::abort();
        std::fclose(statm);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        setrlimit(RLIMIT_AS, &limit);
        static void* volatile last_block;
        for (std::size_t size = 1 << 20; size >= 64; size /= 2) {
          // Sizes halve from 1 MiB down to 64 bytes, and each is requested until it fails, so the
          // smaller requests use up the gaps that the larger ones could not. The blocks are not
          // freed, and storing the pointer in a volatile keeps the compiler from dropping the
          // allocations.
          do {
            last_block = std::malloc(size);
          } while (last_block != nullptr);
        }
        Unit unit = unit_on(0, true);
        std::string_view record;
        textio::read_record(unit, record);
      },
      testing::ExitedWithCode(41), "forrtl: severe \\(41\\): insufficient virtual memory\r\r\n");
#endif
}

// ---- Console output ---------------------------------------------------------

// Captures what the console output unit (standard output) is handed, one
// string per write.
class ConsoleCapture {
 public:
  // The table is saved before write is replaced, so the destructor can restore it. FOR_PRINT is
  // removed before any console output so that a value inherited from the environment plays no
  // part.
  ConsoleCapture() : saved_(platform::system_calls()) {
    writes().clear();
    unsetenv("FOR_PRINT");
    platform::system_calls().write = [](int fd, const void* bytes, size_t size) -> ssize_t {
      // Other descriptors keep working normally. For standard output the full size is returned, so
      // the caller sees a complete write and has nothing left to send.
      if (fd != 1) return platform::real_system_calls().write(fd, bytes, size);
      writes().emplace_back(static_cast<const char*>(bytes), size);
      return static_cast<ssize_t>(size);
    };
  }
  ~ConsoleCapture() { platform::system_calls() = saved_; }
  // The list is a function's static so that the replacement, which captures nothing, can reach it.
  // All captures share it, which is why the constructor and the test loops clear it.
  static std::vector<std::string>& writes() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  platform::SystemCalls saved_;
};

TEST(TextioConsole, ReportLineLayout) {
  struct Case {
    // The record is one blank, the 38 characters of the text and the integer right-aligned in 12
    // columns. The smallest value needs 11 of these and so still has a blank before it; it is
    // written as a subtraction because 2147483648 does not fit an int.
    std::int32_t count;
    std::string line;
  } cases[] = {
      {1000, " NUMBER OF POINTS IN THE INPUT FILE   =        1000\r\n"},
      {0, " NUMBER OF POINTS IN THE INPUT FILE   =           0\r\n"},
      {-5, " NUMBER OF POINTS IN THE INPUT FILE   =          -5\r\n"},
      {50000, " NUMBER OF POINTS IN THE INPUT FILE   =       50000\r\n"},
      {-2147483647 - 1, " NUMBER OF POINTS IN THE INPUT FILE   = -2147483648\r\n"},
  };
  ConsoleCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ConsoleCapture::writes().clear();
    textio::begin_free_form_write();
    textio::put_text_item("NUMBER OF POINTS IN THE INPUT FILE   =", 38);
    textio::put_integer_item(c.count);
    textio::end_free_form_write();
    // The list must hold exactly one string, so the whole record, with its CR LF, has to reach the
    // system in a single write.
    EXPECT_EQ(ConsoleCapture::writes(), std::vector<std::string>{c.line});
  }
}

TEST(TextioConsole, RecordsOfEightyColumns) {
  std::string a79(79, 'a'), a80(80, 'b'), a200(200, 'c');
  // A record has 80 columns, the first a blank before text, which leaves 79. A longer text is
  // split: 200 is 79 + 79 + 42. A text that would fit in a fresh record is moved whole: after 1 +
  // 70 columns 9 remain, too few for 20 characters or for an integer's 12. An integer that starts
  // a record gets no further blank before its 12 columns.
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    bool integer_after;
    std::vector<std::string> records;
  } cases[] = {
      {"prompt", {"GIVE THE DELAY TIME"}, false, {" GIVE THE DELAY TIME\r\n"}},
      {"empty statement", {}, false, {" \r\n"}},
      {"79 characters fit after the blank", {a79}, false, {" " + a79 + "\r\n"}},
      {"80 characters are split", {a80}, false, {" " + a80.substr(0, 79) + "\r\n", " b\r\n"}},
      {"200 characters in pieces of 79",
       {a200},
       false,
       {" " + a200.substr(0, 79) + "\r\n", " " + a200.substr(0, 79) + "\r\n",
        " " + a200.substr(0, 42) + "\r\n"}},
      {"no separator between texts", {"AB", "CD"}, false, {" ABCD\r\n"}},
      {"a text that does not fit starts a record",
       {std::string(70, 'x'), std::string(20, 'y')},
       false,
       {" " + std::string(70, 'x') + "\r\n", " " + std::string(20, 'y') + "\r\n"}},
      {"an integer without room starts a record",
       {std::string(70, 'x')},
       true,
       {" " + std::string(70, 'x') + "\r\n", "           7\r\n"}},
  };
  ConsoleCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleCapture::writes().clear();
    textio::begin_free_form_write();
    for (const std::string& text : c.texts) textio::put_text_item(text.data(), text.size());
    if (c.integer_after) textio::put_integer_item(7);
    textio::end_free_form_write();
    EXPECT_EQ(ConsoleCapture::writes(), c.records);
  }
}

// ---- Formatted rows and names ---------------------------------------------

// Texts formatted once by the row format and put side by side, as the row
// writer does with delay 1: each statement one record, whatever the number
// of its values up to the program's 30 repeats, none an empty record.
TEST(TextioRows, OneRecordPerStatement) {
  // Values 2 to 31 are the thirty of the long row: twenty-nine times 2.0 and then 3.0, so a lost
  // or shifted last field shows up in the file.
  std::vector<float> values = {1.0f, -0.5f};
  values.resize(32, 2.0f);
  values[31] = 3.0f;
  std::vector<char> texts(values.size() * textio::row_field_width);
  textio::format_real_fields(textio::row_format, values, texts.data());
  TempDir dir;
  std::string path = dir.path() + "/rows";
  textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(), textio::FileStatus::new_file);
  auto row = [&texts](std::size_t first, std::size_t count) {
    textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
    textio::put_field_texts(texts.data() + first * textio::row_field_width, count, textio::row_field_width);
    textio::end_formatted_write();
  };
  row(0, 2);
  // A statement without values still writes its line end, which is the bare CR LF in the expected
  // contents.
  row(0, 0);
  row(2, 30);  // as many as the repeats: one record
  // One record from two puts of a statement, the second after the first.
  textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
  // The second value is put before the first, so the fields must follow the order of the puts and
  // not their order in memory.
  textio::put_field_texts(texts.data() + 1 * textio::row_field_width, 1, textio::row_field_width);
  textio::put_field_texts(texts.data(), 1, textio::row_field_width);
  textio::end_formatted_write();
  // The unit is closed before the file is read back, and this also frees the unit number for the
  // next test that opens it.
  textio::close_unit(textio::output_file_unit);
  auto field = [](const char* text) { return std::string(15 - std::strlen(text), ' ') + text; };
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += field(i == 29 ? "3.000" : "2.000");
  EXPECT_EQ(escaped(test_support::file_contents(path)),
            escaped(field("1.000") + field("-0.500") + "\r\n" + "\r\n" + thirty + "\r\n" + field("-0.500") +
                    field("1.000") + "\r\n"));
}

// Texts put by their statements `stride` texts apart, as the row writer
// does for other delays: side by side, apart, a single one backwards, none,
// and as many as the program's 30 repeats. Each field must be the text of
// its own value.
TEST(TextioRows, FieldTextsPutTheirOwnValues) {
  std::vector<float> values;
  // The sign alternates and the size grows with the index (0, -0.37, 0.74, -1.11 and so on), so
  // neighbouring fields differ and a field taken from the wrong place is noticed.
  for (int i = 0; i < 500; ++i) values.push_back(static_cast<float>(i % 2 ? -i : i) * 0.37f);
  for (float special : {0.0f, -0.0f, 1.0e20f, -1.0e10f}) values.push_back(special);
  std::vector<char> texts(values.size() * textio::row_field_width);
  textio::format_real_fields(textio::row_format, values, texts.data());
  // Formats one value by itself, as a check on the texts that format_real_fields made in bulk. The
  // field has no terminator, so the string is built with its length.
  auto text_of = [](float value) {
    char field[textio::row_field_width];
    textio::format_fixed_point(value, textio::row_field_width, 3, field);
    return std::string(field, sizeof field);
  };
  struct Row {
    std::size_t first, count;
    std::ptrdiff_t stride;  // in texts
  } rows[] = {{0, 20, 1}, {3, 20, 7}, {480, 1, -5}, {400, 3, 34}, {0, 0, 1}, {100, 30, 1}, {2, 30, 11}};
  TempDir dir;
  const std::string path = dir.path() + "/texts";
  textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(), textio::FileStatus::new_file);
  std::string expected;
  for (const Row& row : rows) {
    textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
    // The stride in the table counts texts, while put_field_texts steps in bytes, hence the
    // multiplication. Row {2, 30, 11} takes values 2, 13, 24 and so on up to 2 + 29 * 11 = 321,
    // which stays inside the array.
    textio::put_field_texts(texts.data() + row.first * textio::row_field_width, row.count,
                            row.stride * textio::row_field_width);
    textio::end_formatted_write();
    for (std::size_t j = 0; j < row.count; ++j) {
      // The offset is computed with a signed type because a stride can be negative. Row {400, 3,
      // 34} gives indexes 400, 434 and 468; row {480, 1, -5} has a single value, so it stays at
      // 480.
      expected +=
          text_of(values[row.first + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) * row.stride)]);
    }
    expected += "\r\n";
  }
  textio::close_unit(textio::output_file_unit);
  EXPECT_EQ(escaped(test_support::file_contents(path)), escaped(expected));
}

// The console unit is connected once per process, so one test reads all
// its records. A program whose character field has a width takes that many
// characters, the rest of the name blanks.
TEST(TextioNames, NameInputTakesTheFirst64Characters) {
  static constexpr textio::FormatInstruction ten_characters[] = {
      {textio::FormatInstruction::Kind::begin, 0, 0, 0},
      {textio::FormatInstruction::Kind::character, 1, 10, 0},
      {textio::FormatInstruction::Kind::end, 0, 0, 0},
  };
  static constexpr textio::FormatProgram ten_format{ten_characters};
  TempDir dir;
  std::string seventy(70, 'n');
  // The lines cover, in order, a name that is too long, inner and leading white space, an empty
  // line, two lines for the ten-character format and a last line without its end. The reads below
  // depend on this order.
  std::string path = dir.write("answers", seventy + "\r\n  lead\tin\r\n\nabcdefghijklmnop\r\nshort\r\nlast");
  // The variable names the file that the console input unit reads, so it must be set before the
  // first read connects that unit.
  setenv("FOR_READ", path.c_str(), 1);
  char name[64];
  textio::read_formatted_name(textio::console_input_unit, textio::name_format, name);
  // The 6 characters beyond the 64 are dropped with their record; the next read starts at the
  // following line. The name is padded with blanks and has no terminator, so the checks pass its
  // length.
  EXPECT_EQ(std::string(name, 64), seventy.substr(0, 64));
  textio::read_formatted_name(textio::console_input_unit, textio::name_format, name);
  EXPECT_EQ(std::string(name, 64), "  lead\tin" + std::string(55, ' '));
  textio::read_formatted_name(textio::console_input_unit, textio::name_format, name);
  EXPECT_EQ(std::string(name, 64), std::string(64, ' '));
  textio::read_formatted_name(textio::console_input_unit, ten_format, name);
  EXPECT_EQ(std::string(name, 64), "abcdefghij" + std::string(54, ' '));
  textio::read_formatted_name(textio::console_input_unit, ten_format, name);
  EXPECT_EQ(std::string(name, 64), "short" + std::string(59, ' '));
  textio::read_formatted_name(textio::console_input_unit, textio::name_format, name);
  EXPECT_EQ(std::string(name, 64), "last" + std::string(60, ' '));
  // Six reads have used the six lines, so this one meets the end. It runs in a child process that
  // inherits the connected unit and its position.
  EXPECT_EXIT(textio::read_formatted_name(textio::console_input_unit, textio::name_format, name),
              testing::ExitedWithCode(24),
              "forrtl: severe \\(24\\): end-of-file during read, unit -4, file " + path + "\r\r\n");
  unsetenv("FOR_READ");
}

// ---- Writes that fail -------------------------------------------------------

TEST(TextioWritesDeathTest, TornRecordIsCutBack) {
  TempDir dir;
  std::string path = dir.path() + "/rows";
  EXPECT_EXIT(
      {
        textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                                textio::FileStatus::new_file);
        Unit& unit = textio::unit_connected_at_first_use(textio::output_file_unit);
        char record[32];
        std::memcpy(record, "first", 5);
        textio::write_record(unit, record, 5);
        // The next record is taken only in part, then the device is full.
        platform::system_calls().write = [](int fd, const void* bytes, size_t size) -> ssize_t {
          // The record "second" with its line end is 8 bytes. The first call lets through 3 of
          // them, "sec", and reports that count; the attempt to write the rest then fails with
          // ENOSPC.
          static bool first = true;
          // The standard descriptors pass through, since the error text that the test matches has
          // to reach standard error.
          if (fd <= 2) return platform::real_system_calls().write(fd, bytes, size);
          if (first) {
            first = false;
            return platform::real_system_calls().write(fd, bytes, 3);
          }
          errno = ENOSPC;
          return -1;
        };
        std::memcpy(record, "second", 6);
        textio::write_record(unit, record, 6);
      },
      testing::ExitedWithCode(38),
      "forrtl: No space left on device\r\r\nforrtl: severe \\(38\\): error during write, unit 8, file " +
          path);
  // The child has ended by now, so this is what it left on disk: the 3 bytes of the torn record
  // are gone and the complete record before them is kept.
  EXPECT_EQ(test_support::file_contents(path), "first\r\n");
}

TEST(TextioOpenDeathTest, ExistingOutputFileIsLeftAlone) {
  TempDir dir;
  std::string path = dir.write("taken", "keep me\n");
  EXPECT_EXIT(textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                                      textio::FileStatus::new_file),
              testing::ExitedWithCode(10),
              "forrtl: severe \\(10\\): cannot overwrite existing file, unit 8, file " + path + "\r\r\n");
  // The refused open must neither empty the file nor write to it.
  EXPECT_EQ(test_support::file_contents(path), "keep me\n");
}

TEST(TextioOpenDeathTest, EmptyNameIsNotFound) {
  // A field of 64 blanks trims to an empty name, which is reported as not found, with nothing
  // after "file " in the message.
  std::string blank(64, ' ');
  EXPECT_EXIT(textio::open_named_file(textio::input_file_unit, blank.data(), blank.size(),
                                      textio::FileStatus::old_file),
              testing::ExitedWithCode(29), "forrtl: severe \\(29\\): file not found, unit 7, file \r\r\n");
}

TEST(TextioOpenDeathTest, RelativeNameShowsItsFullPath) {
  TempDir dir;
  // The leading blanks are trimmed, and "./" and "sub/.." are resolved in the name itself, as no
  // directory "sub" is created here. The change of directory happens in the child, so the other
  // tests keep theirs.
  std::string name = "  ./sub/../missing.dat";
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::abort();
        textio::open_named_file(textio::input_file_unit, name.data(), name.size(),
                                textio::FileStatus::old_file);
      },
      testing::ExitedWithCode(29),
      "forrtl: severe \\(29\\): file not found, unit 7, file " + dir.path() + "/missing.dat\r\r\n");
}

// ---- Units on named pipes, and closes and cuts that fail ----------------------

// A named pipe is opened for reading only (waiting for its writer), read in
// blocks and to its end: the tool holds no write end that would keep the
// pipe from ending. A line split across writes is still one record.
TEST(TextioUnits, NamedPipeIsReadToItsEnd) {
  TempDir dir;
  const std::string path = dir.path() + "/series.fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a named pipe waits for the other end, so the writer needs its own thread; opening both
  // ends in turn on one thread would hang.
  std::thread writer([&path] {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (const char* piece : {"1.", "5\n2", ".5"}) {
      EXPECT_EQ(write(fd, piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
    }
    close(fd);
  });
  textio::open_named_file(textio::input_file_unit, path.c_str(), path.size(), textio::FileStatus::old_file);
  Unit& unit = textio::unit_connected_at_first_use(textio::input_file_unit);
  EXPECT_TRUE(unit.read_only);
  EXPECT_TRUE(unit.block_reads);
  EXPECT_FALSE(unit.is_terminal) << "a pipe's short reads are no typed lines";
  EXPECT_FALSE(unit.cut_pending);
  EXPECT_STREQ(unit.name, path.c_str());
  // Joining before reading is possible because the 7 bytes fit in the pipe, so the writer does not
  // wait for a reader to empty it. After the join its end is closed, and the reads find the data
  // and then the end.
  writer.join();
  EXPECT_EQ(all_records(unit), (std::vector<std::string>{"1.5", "2.5"}));
  // This unit was connected by open_named_file, so close_unit releases it, unlike the hand-made
  // units above.
  textio::close_unit(textio::input_file_unit);
}

TEST(TextioUnitsDeathTest, FailedCloseIsACloseError) {
  TempDir dir;
  const std::string path = dir.write("series", "1.0\n");
  EXPECT_EXIT(
      {
        textio::open_named_file(textio::input_file_unit, path.c_str(), path.size(),
                                textio::FileStatus::old_file);
        platform::system_calls().close = [](int fd) -> int {
          // The failure is limited to descriptors above 2, so closing a standard stream still
          // works while the program reports the error and exits.
          if (fd <= 2) return platform::real_system_calls().close(fd);
          errno = EIO;
          return -1;
        };
        textio::close_unit(textio::input_file_unit);
      },
      testing::ExitedWithCode(28),
      "^forrtl: Input/output error\r\r\nforrtl: severe \\(28\\): CLOSE error, unit 7, file " + path +
          "\r\r\n");
}

TEST(TextioWritesDeathTest, FailedCutAfterTheFirstRecordIsAWriteError) {
  TempDir dir;
  const std::string path = dir.path() + "/rows";
  EXPECT_EXIT(
      {
        textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                                textio::FileStatus::new_file);
        Unit& unit = textio::unit_connected_at_first_use(textio::output_file_unit);
        platform::system_calls().ftruncate = [](int, off_t) -> int {
          // The file is cut after the first record is written, so the failing ftruncate surfaces
          // in write_record and is reported as a write error with code 38, although the record's
          // bytes are already in the file.
          errno = EFBIG;
          return -1;
        };
        char record[32];
        std::memcpy(record, "first", 5);
        textio::write_record(unit, record, 5);
      },
      testing::ExitedWithCode(38),
      "^forrtl: File too large\r\r\nforrtl: severe \\(38\\): error during write, unit 8, file " + path +
          "\r\r\n");
  EXPECT_EQ(test_support::file_contents(path), "first\r\n") << "the record was written before the cut";
}

}  // namespace
