// Units, named files and the end of a run.
//
// A unit keeps the name its messages show: the full path of a named file as
// resolved at open, "CONIN$" or "CONOUT$" for the console. The file is opened
// by that same name, so that the file opened is the file that every message
// names: ".." is folded before the system sees the name, also after a
// symbolic link.
#include "textio/unit.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "diagnostics/tracked_streams.h"
#include "platform/platform.h"
#include "textio/characters.h"

namespace textio {
namespace {

namespace message = diagnostics::message;

// The four units, in a fixed table: the tool never uses any other number.
Unit units[4];

Unit* slot(int number) {
  switch (number) {
    case console_output_unit: return &units[0];
    case console_input_unit: return &units[1];
    case input_file_unit: return &units[2];
    case output_file_unit: return &units[3];
    default: return nullptr;
  }
}

Unit& slot_or_die(int number) {
  Unit* unit = slot(number);
  if (unit == nullptr) diagnostics::report_internal_check(__FILE__, __LINE__);
  return *unit;
}

void set_name(Unit& unit, const char* text, std::size_t length) {
  if (length > unit_name_capacity) length = unit_name_capacity;
  std::memcpy(unit.name, text, length);
  unit.name[length] = '\0';
}

// A unit before its connection: nothing read or written, no error, and the
// settings of a named file.
void reset_connection(Unit& unit) {
  unit.os_error = 0;
  unit.read_only = false;
  unit.block_reads = true;
  unit.is_terminal = false;
  unit.is_regular_file = false;
  unit.cut_pending = false;
  unit.at_end = false;
  unit.committed = 0;
}

void connect_stream(Unit& unit, platform::Stream stream) {
  unit.stream = stream;
  unit.connected = true;
  platform::StreamKind kind = platform::stream_kind(stream);
  unit.is_terminal = kind == platform::StreamKind::terminal;
  unit.is_regular_file = kind == platform::StreamKind::regular_file;
  diagnostics::track_stream(stream);
}

bool is_stream(platform::StreamKind kind) {
  return kind == platform::StreamKind::pipe || kind == platform::StreamKind::device ||
         kind == platform::StreamKind::terminal;
}

// Connects `unit` to the file called `name` (length bytes, not terminated).
// `request` says whether the file must exist, must not exist, or either.
// A frame of its own in the traceback of a failed open.
[[gnu::noinline]] void connect_file(Unit& unit, const char* name, std::size_t length,
                                    platform::OpenRequest request) {
  reset_connection(unit);

  // An empty name names no file. A zero byte inside the name, or a name
  // longer than any path the system takes, is not a valid file name; the
  // message shows the name up to the zero byte or cut to the unit's room.
  const char* zero = static_cast<const char*>(std::memchr(name, '\0', length));
  if (length == 0 || zero != nullptr || length > unit_name_capacity) {
    set_name(unit, name, zero != nullptr ? static_cast<std::size_t>(zero - name) : length);
    fail(unit, length == 0 ? message::file_not_found : message::file_name_error);
  }

  // The name from now on: its folded full path, or the name as typed when
  // that cannot be formed within the limit.
  set_name(unit, name, length);
  char full[full_path_limit + 1];
  if (platform::full_path(unit.name, full, sizeof full)) set_name(unit, full, std::strlen(full));

  // A named pipe or a device is opened for the one direction that the unit
  // uses: a reader that also held a pipe's write end would never see the
  // pipe's end. A file keeps read and write access, with the read-only retry.
  platform::Access access = platform::Access::read_write;
  if (request != platform::OpenRequest::create_new && is_stream(platform::file_kind(unit.name))) {
    access = request == platform::OpenRequest::existing ? platform::Access::read_only
                                                        : platform::Access::write_only;
  }
  platform::OpenResult opened = platform::open_file(unit.name, request, access);
  if (access == platform::Access::read_write && opened.cause == platform::OpenFailure::access_denied) {
    // Refused for lack of permission or a write-protected medium: try once
    // more for reading only.
    access = platform::Access::read_only;
    opened = platform::open_file(unit.name, request, access);
  }
  if (!opened.stream.valid()) {
    // Only a refusal without a number of its own shows the system's text.
    unit.os_error = opened.cause == platform::OpenFailure::other ? opened.error : 0;
    fail(unit, open_failure_message(opened.cause));
  }

  unit.read_only = access == platform::Access::read_only;
  connect_stream(unit, opened.stream);
  unit.cut_pending = unit.is_regular_file;
}

// Connects a console unit to a standard stream, or to the file that its
// environment key names. A key whose value is empty or only blanks counts
// as not set.
void connect_console(Unit& unit, const char* key, platform::Stream standard, const char* console_name,
                     platform::OpenRequest request) {
  const char* value = platform::environment(key);
  if (value != nullptr) {
    // Trimmed as a name field is: a C string holds no zero byte to trim.
    const NameSpan name = trim_name_field(value, std::strlen(value));
    if (name.length > 0) {
      connect_file(unit, name.data, name.length, request);
      return;
    }
  }
  reset_connection(unit);
  set_name(unit, console_name, std::strlen(console_name));
  connect_stream(unit, standard);
  // Standard input that is not a terminal is read one byte at a time, so
  // that no byte beyond the current record is ever taken from it: a script
  // may hand the rest of its input to the next program.
  unit.block_reads = unit.is_terminal || unit.number != console_input_unit;
}

}  // namespace

NameSpan trim_name_field(const char* field, std::size_t length) {
  std::size_t first = 0;
  while (first < length && is_blank(field[first])) ++first;
  while (length > first && (is_blank(field[length - 1]) || field[length - 1] == '\0')) --length;
  return NameSpan{field + first, length - first};
}

std::uint16_t open_failure_message(platform::OpenFailure cause) {
  switch (cause) {
    case platform::OpenFailure::not_found: return message::file_not_found;
    case platform::OpenFailure::exists: return message::cannot_overwrite;
    case platform::OpenFailure::access_denied: return message::permission_denied;
    case platform::OpenFailure::no_device: return message::no_such_device;
    case platform::OpenFailure::invalid_name: return message::file_name_error;
    case platform::OpenFailure::too_many_open:
    case platform::OpenFailure::other:
    case platform::OpenFailure::none: break;
  }
  return message::open_failure;
}

void open_named_file(int number, const char* name_field, std::size_t field_length, FileStatus status) {
  Unit& unit = slot_or_die(number);
  unit.number = number;
  if (unit.connected) close_unit(number);
  NameSpan name = trim_name_field(name_field, field_length);
  connect_file(
      unit, name.data, name.length,
      status == FileStatus::old_file ? platform::OpenRequest::existing : platform::OpenRequest::create_new);
}

void open_standard_input(int number, const char* name) {
  Unit& unit = slot_or_die(number);
  unit.number = number;
  if (unit.connected) close_unit(number);
  reset_connection(unit);
  set_name(unit, name, std::strlen(name));
  connect_stream(unit, platform::standard_input());
}

namespace {

// Connects a console unit at its first use. unit_connected_at_first_use
// ends in it, so that finding a unit already connected needs no stack frame,
// and a failure here shows as many frames as one inside that lookup would.
[[gnu::noinline]] Unit& connect_at_first_use(Unit& unit, int number) {
  unit.number = number;
  if (number == console_input_unit) {
    connect_console(unit, "FOR_READ", platform::standard_input(), "CONIN$", platform::OpenRequest::existing);
  } else if (number == console_output_unit) {
    connect_console(unit, "FOR_PRINT", platform::standard_output(), "CONOUT$",
                    platform::OpenRequest::open_or_create);
  } else {
    // Units 7 and 8 are connected only by open_named_file.
    diagnostics::report_internal_check(__FILE__, __LINE__);
  }
  return unit;
}

}  // namespace

Unit& unit_connected_at_first_use(int number) {
  Unit& unit = slot_or_die(number);
  if (unit.connected) return unit;
  return connect_at_first_use(unit, number);
}

void close_unit(int number) {
  Unit* unit = slot(number);
  if (unit == nullptr || !unit->connected) return;
  std::free(unit->buffer);
  unit->buffer = nullptr;
  unit->capacity = unit->begin = unit->end = unit->scanned = 0;
  unit->connected = false;
  diagnostics::untrack_stream(unit->stream);
  int error = platform::close_stream(unit->stream);
  unit->stream = platform::Stream{};
  if (error != 0) {
    unit->os_error = error;
    fail(*unit, message::close_error);
  }
}

// A frame of its own in the traceback of a failed write.
[[gnu::noinline]] void write_record(Unit& unit, char* record, std::size_t length) {
  if (unit.read_only) fail(unit, message::write_to_readonly);
  record[length] = '\r';
  record[length + 1] = '\n';
  // A record of a file is whole on disk, or cut back to the last whole
  // record, before an interruption that comes meanwhile ends the run. A
  // stream has nothing to cut, and its write may wait for ever on a reader.
  const bool file = unit.is_regular_file;
  platform::WriteResult result;
  if (file) {
    platform::begin_whole_record();
    result = platform::write_all_in_record(unit.stream, record, length + 2);
  } else {
    result = platform::write_all(unit.stream, record, length + 2);
  }
  int error = result.error;
  if (error != 0) {
    // A record the system took only in part would leave a torn last line;
    // cut the file back to its last whole record before reporting.
    if (result.written > 0 && file) platform::truncate_file(unit.stream, unit.committed);
  } else {
    unit.committed += result.written;  // the whole record
    if (unit.cut_pending) {
      // A file that is written keeps nothing of its former content beyond
      // the records of this run.
      unit.cut_pending = false;
      error = platform::truncate_file(unit.stream, unit.committed);
    }
  }
  if (file) platform::end_whole_record();
  if (error != 0) {
    unit.os_error = error;
    fail(unit, message::write_error);
  }
}

// The frame of every failed text operation in its traceback.
[[gnu::noinline]] void fail(Unit& unit, std::uint16_t message_number) {
  diagnostics::MessageArguments arguments{unit.number, unit.name, unit.os_error};
  unit.os_error = 0;
  diagnostics::report_io_failure(message_number, arguments);
}

void end_run() {
  close_unit(console_output_unit);
  close_unit(console_input_unit);
  close_unit(input_file_unit);
  close_unit(output_file_unit);
  platform::exit_process(0);
}

}  // namespace textio
