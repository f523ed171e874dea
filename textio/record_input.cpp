// Record input through the read-ahead buffer of a unit.
//
// Named files and terminals are read in blocks of as much as the buffer has
// room for, so a series of 50000 short lines costs a handful of reads.
// Standard input that is not a terminal is read one byte per read and never
// past the line feed of the record asked for.
#include "textio/record_input.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "platform/platform.h"

namespace textio {
namespace {

namespace message = diagnostics::message;

std::size_t record_limit = default_record_limit;

constexpr char line_feed = '\n';

void allocate(Unit& unit) {
  std::size_t size = unit.block_reads ? block_buffer_size : byte_buffer_size;
  if (size > record_limit) size = record_limit;
  unit.buffer = static_cast<char*>(std::malloc(size));
  if (unit.buffer == nullptr) diagnostics::report_condition(message::insufficient_memory);
  unit.capacity = size;
  unit.begin = unit.end = unit.scanned = 0;
}

// Makes room for at least one more byte: moves the unfinished record to the
// front, and doubles the buffer when the record alone fills it.
void make_room(Unit& unit) {
  if (unit.begin > 0) {
    std::size_t pending = unit.end - unit.begin;
    std::memmove(unit.buffer, unit.buffer + unit.begin, pending);
    unit.scanned -= unit.begin;
    unit.end = pending;
    unit.begin = 0;
  }
  if (unit.end < unit.capacity) return;
  std::size_t grown = unit.capacity * 2;
  if (grown > record_limit) grown = record_limit;
  char* larger = grown > unit.capacity ? static_cast<char*>(std::realloc(unit.buffer, grown)) : nullptr;
  if (larger == nullptr) fail(unit, message::record_too_long);
  unit.buffer = larger;
  unit.capacity = grown;
}

}  // namespace

void set_record_limit(std::size_t bytes) { record_limit = bytes; }

std::string_view read_record_from_stream(Unit& unit) {
  if (unit.buffer == nullptr) allocate(unit);
  for (;;) {
    const char* found = nullptr;
    if (unit.scanned < unit.end) {
      found = static_cast<const char*>(
          std::memchr(unit.buffer + unit.scanned, line_feed, unit.end - unit.scanned));
    }
    if (found != nullptr) {
      std::size_t line_end = static_cast<std::size_t>(found - unit.buffer);
      return take_record(unit, line_end, line_end + 1);
    }
    unit.scanned = unit.end;

    if (unit.at_end) {
      if (unit.end == unit.begin) return {};
      if (!unit.block_reads) {
        // Read a byte at a time, a last line without its line feed does not
        // count: the bytes are dropped and the read meets end of file.
        unit.begin = unit.end = unit.scanned = 0;
        return {};
      }
      // The last line of a file counts as a record even without a line end.
      return take_record(unit, unit.end, unit.end);
    }

    if (unit.end == unit.capacity || unit.begin > 0) make_room(unit);
    std::size_t room = unit.block_reads ? unit.capacity - unit.end : 1;
    platform::IoResult got = platform::read_some(unit.stream, unit.buffer + unit.end, room);
    if (got.count < 0) {
      unit.os_error = got.error;
      fail(unit, message::read_error);
    }
    if (got.count == 0) {
      if (got.error != 0) {
        // An end that the system reported as an error of its own: the
        // end-of-file report shows the system's text. An unfinished last line
        // read in blocks is a record first (the stream, asked again, ends
        // again), so that the text goes with the end alone.
        if (unit.block_reads && unit.end > unit.begin) return take_record(unit, unit.end, unit.end);
        unit.os_error = got.error;
      }
      unit.at_end = true;
      continue;
    }
    unit.end += static_cast<std::size_t>(got.count);
    // A terminal hands over what was typed when the user ends a line early
    // (end of file typed in the middle of a line): that counts as a line.
    if (unit.is_terminal && static_cast<std::size_t>(got.count) < room &&
        unit.buffer[unit.end - 1] != line_feed) {
      if (unit.end == unit.capacity) make_room(unit);
      unit.buffer[unit.end++] = line_feed;
    }
  }
}

}  // namespace textio
