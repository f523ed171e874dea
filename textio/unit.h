// Units: the tool's four text connections (console output -1, console input
// -4, input file 7, output file 8), how they are connected to the console and
// to named files, how a finished output record reaches its stream, and the
// normal end of a run. Every failure here ends the run through the
// diagnostics; nothing is returned to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace textio {

inline constexpr int console_output_unit = -1;
inline constexpr int console_input_unit = -4;
inline constexpr int input_file_unit = 7;
inline constexpr int output_file_unit = 8;

// Longest name a unit keeps for its messages; longer names are cut there.
inline constexpr std::size_t unit_name_capacity = 4096;

// Full paths longer than this are not formed: a unit keeps, and opens, the
// name as typed instead.
inline constexpr std::size_t full_path_limit = 256;

struct Unit {
  int number = 0;
  bool connected = false;
  platform::Stream stream;  // invalid while not connected
  bool read_only = false;
  bool block_reads = true;  // false: one byte per read (standard input that is no terminal)
  bool is_terminal = false;
  bool is_regular_file = false;
  bool cut_pending = false;     // a written file is cut after its first record
  bool at_end = false;          // the stream has reported its end
  std::uint64_t committed = 0;  // bytes of whole records written so far
  int os_error = 0;             // the system's error number of the failed operation
  char name[unit_name_capacity + 1] = {};

  // Read-ahead buffer: bytes [begin, end) are read and not yet consumed;
  // `scanned` marks how far a line feed has been looked for.
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t scanned = 0;
};

enum class FileStatus { old_file, new_file };

// Opens a named file on `unit` (7 or 8). The name field is the answer as
// read: leading blanks and trailing blanks and zero bytes are not part of
// the name. Returns only on success.
void open_named_file(int unit, const char* name_field, std::size_t field_length, FileStatus status);

// Connects `unit` (7 or 8) to the process's standard input, shown by
// `name` in its messages. It is read in blocks, as a named file is, so that
// its text gives the values that the same text in a file gives.
void open_standard_input(int unit, const char* name);

// Closes `unit` if it is connected; does nothing otherwise.
void close_unit(int unit);

// The unit with this number, connected: the console units are connected
// here at their first use (FOR_READ / FOR_PRINT looked up then); units 7
// and 8 must have been opened by open_named_file.
Unit& unit_connected_at_first_use(int unit);

// Hands one finished record to the unit's stream: the `length` characters at
// `record`, then carriage return and line feed, in one write. The caller's
// buffer must have room for the two terminator bytes after the characters.
void write_record(Unit& unit, char* record, std::size_t length);

// Ends the run with the unit's diagnostic: its number, name and recorded
// system error go into the report.
[[noreturn]] void fail(Unit& unit, std::uint16_t message_number);

// The normal end of a run: nothing printed, every connected unit closed,
// exit status 0.
[[noreturn]] void end_run();

// Pure helpers, exposed for tests.
// The name of a name field: the bytes between the leading blanks and the
// trailing blanks and zero bytes.
struct NameSpan {
  const char* data;
  std::size_t length;
};
NameSpan trim_name_field(const char* field, std::size_t length);
// The message number for a failed open, by the cause the platform gives.
std::uint16_t open_failure_message(platform::OpenFailure cause);

}  // namespace textio
