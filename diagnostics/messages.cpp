// The message catalog: every condition this tool can meet, with its severity
// and template, in one table sorted by number.
#include "diagnostics/messages.h"

#include <cstddef>

namespace diagnostics {
namespace {

constexpr Severity severe = Severity::severe;
// Goes with the templates that end in "unit %d, file %s", so the number comes before the name;
// file_and_line has the opposite order, name first.
constexpr Arguments unit = Arguments::unit_and_file;

// The argument kind of a row must agree with the conversions in its template, in type and order,
// and nothing here checks that pairing: fault_code, for one, needs two long values, shown in
// hexadecimal and in decimal. Each template carries its own CR LF. A new row goes in at the place
// its number gives it.
constexpr Message catalog[] = {
    {message::internal_check_failure, severe, Arguments::file_and_line,
     "internal consistency check failure, file %s, line %d\r\n"},
    {message::permission_denied, severe, unit, "permission to access file denied, unit %d, file %s\r\n"},
    {message::cannot_overwrite, severe, unit, "cannot overwrite existing file, unit %d, file %s\r\n"},
    {message::record_too_long, severe, unit, "input record too long, unit %d, file %s\r\n"},
    {message::end_of_file, severe, unit, "end-of-file during read, unit %d, file %s\r\n"},
    {message::close_error, severe, unit, "CLOSE error, unit %d, file %s\r\n"},
    {message::file_not_found, severe, unit, "file not found, unit %d, file %s\r\n"},
    {message::open_failure, severe, unit, "open failure, unit %d, file %s\r\n"},
    {message::write_error, severe, unit, "error during write, unit %d, file %s\r\n"},
    {message::read_error, severe, unit, "error during read, unit %d, file %s\r\n"},
    {message::insufficient_memory, severe, Arguments::none, "insufficient virtual memory\r\n"},
    {message::no_such_device, severe, unit, "no such device, unit %d, file %s\r\n"},
    {message::file_name_error, severe, unit, "file name specification error, unit %d, file %s\r\n"},
    {message::write_to_readonly, severe, unit, "write to READONLY file, unit %d, file %s\r\n"},
    {message::syntax_error, severe, unit, "list-directed I/O syntax error, unit %d, file %s\r\n"},
    {message::conversion_error, severe, unit, "input conversion error, unit %d, file %s\r\n"},
    {message::access_violation, severe, Arguments::none, "Program Exception - access violation\r\n"},
    {message::array_bounds, severe, Arguments::none, "Program Exception - array bounds exceeded\r\n"},
    {message::illegal_instruction, severe, Arguments::none, "Program Exception - illegal instruction\r\n"},
    {message::noncontinuable, severe, Arguments::none, "Program Exception - noncontinuable exception\r\n"},
    {message::stack_overflow, severe, Arguments::none, "Program Exception - stack overflow\r\n"},
    {message::exception_code, severe, Arguments::fault_code,
     "Program Exception - exception code = 0x%lx (%ld)\r\n"},
    {message::console_event, Severity::error, Arguments::event, "program aborting due to %s event\r\n"},
    {message::division_flaw, severe, Arguments::none,
     "Intel Pentium fdiv flaw detected, please update the processor\r\n"},
};

// Compares each row with the one before it, hence the start at 1; equal numbers fail too, since a
// search could then return either row.
constexpr bool sorted_by_number() {
  for (std::size_t i = 1; i < sizeof catalog / sizeof catalog[0]; ++i) {
    if (catalog[i - 1].number >= catalog[i].number) return false;
  }
  return true;
}
// Checked while compiling, so a misplaced row stops the build instead of making find_message miss
// entries at run time.
static_assert(sorted_by_number(), "the catalog must stay sorted by number, without repeats");

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and is never
// freed. With 24 rows the first probe is index 12, file_name_error; a search for
// illegal_instruction goes on with 13 to 23, probes 18 and finds it.
const Message* find_message(std::uint16_t number) {
  // Binary search over the sorted table; safe in the reports.
  std::size_t low = 0;
  // One past the last row: the rows still in question are low up to, but not including, high.
  std::size_t high = sizeof catalog / sizeof catalog[0];
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    if (catalog[middle].number == number) return &catalog[middle];
    if (catalog[middle].number < number) {
      // The probed row is ruled out; without the + 1 a range of one row would never shrink and the
      // loop would not end.
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // The range is empty, so no row has this number; callers must allow for null.
  return nullptr;
}

}  // namespace diagnostics
