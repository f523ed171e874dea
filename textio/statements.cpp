// The read and write statements: record layout on the way out, and on the
// way in the turning of a scan outcome into a result or a diagnostic.
#include "textio/statements.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "diagnostics/report.h"
#include "diagnostics/status.h"
#include "textio/fields.h"
#include "textio/record_input.h"
#include "textio/scanner.h"
#include "textio/unit.h"

namespace textio {
namespace {

namespace message = diagnostics::message;

// ---- Free-form output -----------------------------------------------------

struct ConsoleRecord {
  char text[free_form_line_width + 2];  // room for the terminator
  int column = 0;                       // characters in the record
  bool at_start = true;                 // nothing in the record yet
  Unit* unit = nullptr;
};
ConsoleRecord console;

int free_columns() { return free_form_line_width - console.column; }

void begin_console_record() {
  console.column = 0;
  console.at_start = true;
}

void write_console_record() {
  write_record(*console.unit, console.text, static_cast<std::size_t>(console.column));
  begin_console_record();
}

void append(const char* text, int length) {
  std::memcpy(console.text + console.column, text, static_cast<std::size_t>(length));
  console.column += length;
  console.at_start = false;
}

// ---- Free-form input ------------------------------------------------------

// Records of a unit for the value scan.
class UnitRecords final : public RecordSource {
 public:
  explicit UnitRecords(Unit& unit) : unit_(unit) {}
  bool next_record(std::string_view& record) override { return read_record(unit_, record); }

 private:
  Unit& unit_;
};

// The scan's outcome as the statement's result; failures end the run.
// No frame of its own: a failure's traceback shows the read statement.
[[gnu::always_inline]] inline ScanResult scan_or_fail(Unit& unit, ItemKind kind, bool end_branch) {
  UnitRecords records(unit);
  std::string_view first_record;
  ScanResult result = read_record(unit, first_record) ? scan_statement(first_record, records, kind)
                                                      : ScanResult{0, ScanOutcome::end_of_file, 0.0f};
  switch (result.outcome) {
    case ScanOutcome::value:
    case ScanOutcome::unchanged: break;
    case ScanOutcome::end_of_file:
    case ScanOutcome::value_then_end_of_file:
      if (!end_branch) fail(unit, message::end_of_file);
      break;
    case ScanOutcome::syntax_error: fail(unit, message::syntax_error);
    case ScanOutcome::conversion_error: fail(unit, message::conversion_error);
  }
  return result;
}

// ---- Formatted output ---------------------------------------------------

// The first field instruction of a program that writes real values: a
// fixed-point field with a width and repeats.
const FormatInstruction& first_real_field(const FormatProgram& program) {
  const FormatInstruction* first = program.first_field();
  if (first == nullptr || first->kind != FormatInstruction::Kind::fixed_point || first->width <= 0 ||
      first->repeat <= 0) {
    diagnostics::report_internal_check(__FILE__, __LINE__);
  }
  return *first;
}

// The widest record a statement makes: the fields of one pass over the
// row format, the program that the tool writes with.
constexpr std::size_t formatted_record_capacity = row_format.pass_width();

struct FormattedStatement {
  char text[formatted_record_capacity + 2];  // room for the terminator
  std::size_t length = 0;
  std::size_t field_width = 0;
  std::size_t fields_left = 0;  // repeats of the field instruction not yet used
  Unit* unit = nullptr;
};
FormattedStatement formatted;

}  // namespace

void begin_free_form_write() {
  console.unit = &unit_connected_at_first_use(console_output_unit);
  begin_console_record();
}

void put_text_item(const char* text, std::size_t length) {
  // A record that holds characters and has no room for the item is written
  // first; an item longer than a record is split into pieces of 79
  // characters, each record beginning with one blank.
  if (!console.at_start && length > static_cast<std::size_t>(free_columns())) write_console_record();
  for (;;) {
    if (console.at_start) append(" ", 1);
    int piece = free_columns();
    if (length < static_cast<std::size_t>(piece)) piece = static_cast<int>(length);
    append(text, piece);
    text += piece;
    length -= static_cast<std::size_t>(piece);
    if (length == 0) return;
    write_console_record();
  }
}

void put_integer_item(std::int32_t value) {
  if (free_columns() < integer_field_width) write_console_record();
  char field[integer_field_width];
  format_integer_field(value, field);
  append(field, integer_field_width);
}

// A frame of its own in the traceback of a failed console write.
[[gnu::noinline]] void end_free_form_write() {
  if (console.column == 0) append(" ", 1);
  write_console_record();
}

// Each read statement is a frame of its own in the traceback of its failure.
[[gnu::noinline]] int read_free_form_item(int unit_number, std::int32_t& integer_item, bool end_branch) {
  Unit& unit = unit_connected_at_first_use(unit_number);
  const ScanResult result = scan_or_fail(unit, ItemKind::integer_item, end_branch);
  if (result.item_set()) integer_item = result.integer;
  return result.at_end() ? -1 : 0;
}

[[gnu::noinline]] int read_free_form_item(int unit_number, float& real_item, bool end_branch) {
  Unit& unit = unit_connected_at_first_use(unit_number);
  const ScanResult result = scan_or_fail(unit, ItemKind::real_item, end_branch);
  if (result.item_set()) real_item = result.real;
  return result.at_end() ? -1 : 0;
}

void format_real_fields(const FormatProgram& program, std::span<const float> values, char* texts) {
  const FormatInstruction& field = first_real_field(program);
  format_fixed_points(values.data(), values.size(), field.width, field.digits, texts);
}

void begin_formatted_write(int unit, const FormatProgram& program) {
  // The values take the fields of the program's first field instruction,
  // whose texts put_field_texts moves in two words of 8 bytes each; the
  // record is written once, when the statement ends, so a pass must fit it.
  const FormatInstruction& field = first_real_field(program);
  if (field.width < 8 || field.width > 16 || program.pass_width() > formatted_record_capacity) {
    diagnostics::report_internal_check(__FILE__, __LINE__);
  }
  formatted.unit = &unit_connected_at_first_use(unit);
  formatted.length = 0;
  formatted.field_width = static_cast<std::size_t>(field.width);
  formatted.fields_left = static_cast<std::size_t>(field.repeat);
}

void put_field_texts(const char* first, std::size_t count, std::ptrdiff_t stride) {
  // The values of a statement fit one pass of its field instruction.
  if (count > formatted.fields_left) diagnostics::report_internal_check(__FILE__, __LINE__);
  formatted.fields_left -= count;
  // The fields take their room at the end of the record, and the texts are
  // copied into it.
  const std::size_t width = formatted.field_width;
  char* out = formatted.text + formatted.length;
  formatted.length += count * width;
  if (stride == static_cast<std::ptrdiff_t>(width)) {
    // Texts side by side already: one move.
    std::memcpy(out, first, count * width);
    return;
  }
  // Each text in two moves of 8 bytes that overlap in the middle.
  for (char* const end = out + count * width; out != end; first += stride, out += width) {
    std::memcpy(out, first, 8);
    std::memcpy(out + width - 8, first + width - 8, 8);
  }
}

// A frame of its own in the traceback of a failed write of a row: not
// inlined, and the write is not its last act (a call in last place would be
// a jump, which leaves no frame), since the statement then empties its
// record.
[[gnu::noinline]] void end_formatted_write() {
  write_record(*formatted.unit, formatted.text, formatted.length);
  formatted.length = 0;
}

// A frame of its own in the traceback of a failed name read.
[[gnu::noinline]] void read_formatted_name(int unit_number, const FormatProgram& program,
                                           char (&variable)[name_length]) {
  // The program's one character field; without a width it takes the
  // variable's length.
  const FormatInstruction* first = program.first_field();
  if (first == nullptr || first->kind != FormatInstruction::Kind::character || first->width < 0 ||
      static_cast<std::size_t>(first->width) > name_length) {
    diagnostics::report_internal_check(__FILE__, __LINE__);
  }
  const std::size_t width = first->width == 0 ? name_length : static_cast<std::size_t>(first->width);
  Unit& unit = unit_connected_at_first_use(unit_number);
  std::string_view record;
  if (!read_record(unit, record)) fail(unit, message::end_of_file);
  const std::size_t kept = record.size() < width ? record.size() : width;
  std::memcpy(variable, record.data(), kept);
  std::memset(variable + kept, ' ', name_length - kept);
}

}  // namespace textio
