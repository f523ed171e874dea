// Record input: cutting input records (lines) from a unit's bytes through its
// read-ahead buffer. A record is the bytes before a line feed, with one
// carriage return directly before it removed; a record that is the single
// byte 26 (Ctrl-Z) is end of file.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "textio/unit.h"

namespace textio {

// First read-ahead size of a unit read in blocks, and of one read a byte at
// a time. The buffer doubles whenever a record does not fit.
inline constexpr std::size_t block_buffer_size = 64 * 1024;
inline constexpr std::size_t byte_buffer_size = 256;

// The buffer stops growing here: a longer record ends the run with "input
// record too long" instead of taking the machine's memory.
inline constexpr std::size_t default_record_limit = std::size_t{1} << 30;
void set_record_limit(std::size_t bytes);  // for tests

// The next record of the unit, valid until the next read on it. False at end
// of file. A failing read, a buffer that cannot grow or be allocated end the
// run with their diagnostics.
inline bool read_record(Unit& unit, std::string_view& record);

// The two parts of read_record below hand the record back as a view, which
// at end of file has no data (a record has, even an empty one).

// The part of read_record that reads from the stream: for a unit whose
// buffer holds no line feed from `scanned` on.
std::string_view read_record_from_stream(Unit& unit);

// The byte 26 alone: a record that is end of file.
inline constexpr char end_of_file_mark = 26;

// Hands out bytes [begin, line_end) as the record, without one carriage
// return at its end, and consumes them up to `next`; end of file when the
// record is the end-of-file mark.
inline std::string_view take_record(Unit& unit, std::size_t line_end, std::size_t next) {
  const char* const data = unit.buffer + unit.begin;
  std::size_t length = line_end - unit.begin;
  unit.begin = unit.scanned = next;
  if (length > 0 && data[length - 1] == '\r') --length;
  if (length == 1 && data[0] == end_of_file_mark) return {};
  return {data, length};
}

// A line feed already in the buffer makes the record without a read.
inline bool read_record(Unit& unit, std::string_view& record) {
  const void* found = nullptr;
  if (unit.scanned < unit.end) {
    found = std::memchr(unit.buffer + unit.scanned, '\n', unit.end - unit.scanned);
    if (found == nullptr) unit.scanned = unit.end;
  }
  if (found != nullptr) {
    const auto line_end = static_cast<std::size_t>(static_cast<const char*>(found) - unit.buffer);
    record = take_record(unit, line_end, line_end + 1);
  } else {
    record = read_record_from_stream(unit);
  }
  return record.data() != nullptr;
}

}  // namespace textio
