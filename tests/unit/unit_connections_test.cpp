// How units reach the system: the direction a file is opened for (seen in
// the flags of the open call), names that hold a zero byte, and the cut of a
// record that the system took only in part.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix_syscalls.h"
#include "tests/support/temp_dir.h"
#include "textio/unit.h"

namespace {

using test_support::TempDir;

// ---- The direction of an open ------------------------------------------------

// The access mode of the last open through the system-call table. The open
// itself never waits: a named pipe without a writer opens for reading at
// once (its writer end is held by the test when the tool writes to it).
int last_access_mode = -1;
int recording_open(const char* path, int flags, mode_t mode) {
  last_access_mode = flags & O_ACCMODE;
  return platform::real_system_calls().open(path, flags | O_NONBLOCK, mode);
}

enum class Via { input_file, output_file, for_read, for_print };

const char* mode_name(int mode) {
  switch (mode) {
    case O_RDONLY: return "read only";
    case O_WRONLY: return "write only";
    case O_RDWR: return "read and write";
  }
  return "other";
}

// Connects the unit that `via` names to `path` in a child process and ends
// it with 10 plus the access mode that its open asked for.
void connect_and_exit_with_mode(Via via, const std::string& path) {
  platform::system_calls().open = recording_open;
  switch (via) {
    case Via::input_file:
      textio::open_named_file(textio::input_file_unit, path.c_str(), path.size(),
                              textio::FileStatus::old_file);
      break;
    case Via::output_file:
      textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                              textio::FileStatus::new_file);
      break;
    case Via::for_read:
      setenv("FOR_READ", path.c_str(), 1);
      textio::close_unit(textio::console_input_unit);  // connected afresh below
      textio::unit_connected_at_first_use(textio::console_input_unit);
      break;
    case Via::for_print:
      setenv("FOR_PRINT", path.c_str(), 1);
      textio::close_unit(textio::console_output_unit);
      textio::unit_connected_at_first_use(textio::console_output_unit);
      break;
  }
  _exit(10 + last_access_mode);
}

// A named pipe, a device or a terminal is opened for the one direction that
// its unit uses; a file on disk for reading and writing.
TEST(TextioOpenModeDeathTest, StreamsOneWayFilesBothWays) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader end of the pipe, so that an open for writing finds one.
  const int fifo_reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo_reader, 0);
  const std::string file = dir.write("file", "1.0\n");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);

  struct Case {
    const char* what;
    Via via;
    std::string path;
    int mode;
  };
  const Case cases[] = {
      {"the null device as the input file", Via::input_file, "/dev/null", O_RDONLY},
      {"a terminal as the input file", Via::input_file, terminal, O_RDONLY},
      {"a named pipe as the input file", Via::input_file, fifo, O_RDONLY},
      {"the null device as FOR_READ", Via::for_read, "/dev/null", O_RDONLY},
      {"a named pipe as FOR_READ", Via::for_read, fifo, O_RDONLY},
      {"the null device as FOR_PRINT", Via::for_print, "/dev/null", O_WRONLY},
      {"a terminal as FOR_PRINT", Via::for_print, terminal, O_WRONLY},
      {"a named pipe as FOR_PRINT", Via::for_print, fifo, O_WRONLY},
      {"a file as the input file", Via::input_file, file, O_RDWR},
      {"a file as FOR_READ", Via::for_read, file, O_RDWR},
      {"a file as FOR_PRINT", Via::for_print, file, O_RDWR},
      {"a new output file", Via::output_file, dir.path() + "/new", O_RDWR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": expected " + mode_name(c.mode) + " (exit code " +
                 std::to_string(10 + O_RDONLY) + " read only, " + std::to_string(10 + O_WRONLY) +
                 " write only, " + std::to_string(10 + O_RDWR) + " read and write)");
    EXPECT_EXIT(connect_and_exit_with_mode(c.via, c.path), testing::ExitedWithCode(10 + c.mode), "");
  }
  close(master);
  close(fifo_reader);
}

// ---- Names with a zero byte ----------------------------------------------------

// A zero byte inside a name answer makes no valid file name: the open fails
// with 43 and the message shows the name up to that byte, for the input
// and for the output file alike; no file of the shortened name is opened or
// made. (The console files named by FOR_READ and FOR_PRINT cannot show
// this: a value of the environment ends at its first zero byte.)
TEST(TextioNamesDeathTest, ZeroByteInsideANameIsAnInvalidName) {
  TempDir dir;
  const std::string kept = "1.0\n";
  dir.write("s", kept);
  struct Case {
    const char* what;
    std::string name;
    int unit;
    const char* shown;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"input file, the part before the zero byte exists", "s\0x.txt"s, textio::input_file_unit, "s"},
      {"input file, leading blanks", "  s\0x.txt"s, textio::input_file_unit, "s"},
      {"input file, the zero byte first", "\0s"s, textio::input_file_unit, ""},
      {"output file", "t\0x.txt"s, textio::output_file_unit, "t"},
      {"output file, the part before the zero byte exists", "s\0\0"s + "x", textio::output_file_unit, "s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string field = c.name;
    field.resize(64, ' ');
    const textio::FileStatus status =
        c.unit == textio::input_file_unit ? textio::FileStatus::old_file : textio::FileStatus::new_file;
    EXPECT_EXIT(
        {
          if (chdir(dir.path().c_str()) != 0) _exit(1);
          textio::open_named_file(c.unit, field.data(), field.size(), status);
          _exit(0);
        },
        testing::ExitedWithCode(43),
        "^forrtl: severe \\(43\\): file name specification error, unit " + std::to_string(c.unit) +
            ", file " + c.shown + "\r\r\n");
    EXPECT_EQ(test_support::file_contents(dir.file("s")), kept);
    EXPECT_EQ(test_support::file_contents(dir.file("t")), "<missing>");
  }
}

// ---- Records taken in part -------------------------------------------------------

// How many bytes of the second record the system takes before the device is
// full.
std::size_t torn_length = 0;
ssize_t write_torn(int fd, const void* bytes, size_t size) {
  static bool first = true;
  if (fd <= 2) return platform::real_system_calls().write(fd, bytes, size);
  if (first) {
    first = false;
    return platform::real_system_calls().write(fd, bytes, torn_length);
  }
  errno = ENOSPC;
  return -1;
}

// Whatever part of a record the system took before it failed is cut off
// again: the file holds exactly the whole records written before.
TEST(TextioWritesDeathTest, EveryTornPartIsCutBack) {
  TempDir dir;
  const std::string second = "second";  // 8 bytes with its line end
  struct Case {
    const char* what;
    std::size_t taken;
  };
  const Case cases[] = {
      {"one byte", 1},
      {"the record without its line end", second.size()},
      {"all but the line feed", second.size() + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/rows " + std::to_string(c.taken);
    EXPECT_EXIT(
        {
          textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                                  textio::FileStatus::new_file);
          textio::Unit& unit = textio::unit_connected_at_first_use(textio::output_file_unit);
          char record[32];
          std::memcpy(record, "first", 5);
          textio::write_record(unit, record, 5);
          torn_length = c.taken;
          platform::system_calls().write = write_torn;
          std::memcpy(record, second.data(), second.size());
          textio::write_record(unit, record, second.size());
        },
        testing::ExitedWithCode(38),
        "^forrtl: No space left on device\r\r\nforrtl: severe \\(38\\): error during write, unit 8, file " +
            path);
    EXPECT_EQ(test_support::file_contents(path), "first\r\n");
  }
}

}  // namespace
