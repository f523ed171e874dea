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
  int column = 0;                       // characters placed
  bool at_start = true;                 // nothing placed yet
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

void place(const char* text, int length) {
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
ScanResult scan_or_fail(Unit& unit, ItemKind kind, bool end_branch) {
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

// The fixed-point instruction that takes a program's real values first.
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
  Unit* unit = nullptr;
  const FormatProgram* program = nullptr;
  // The current field instruction and the values it still takes.
  const FormatInstruction* field = nullptr;
  int repeats_left = 0;
};
FormattedStatement formatted;

// Makes field instruction `field` of the statement's program current with
// all its repeats.
void enter_field(const FormatInstruction& field) {
  formatted.field = &field;
  formatted.repeats_left = field.repeat;
}

// Moves on to the next field instruction with repeats once the current one
// has none left. Reaching the end mark while a value waits writes the record
// and takes the program up again at its first field.
[[gnu::noinline]] void advance_program() {
  const FormatProgram& program = *formatted.program;
  // A program without a field for the value would start over forever.
  if (program.first_field() == nullptr) diagnostics::report_internal_check(__FILE__, __LINE__);
  const FormatInstruction* const end = program.instructions().data() + program.size();
  bool wrapped = false;
  for (const FormatInstruction* next = formatted.field + 1;; ++next) {
    if (next == end || next->kind == FormatInstruction::Kind::end) {
      // So would a program whose fields have no repeats.
      if (wrapped) diagnostics::report_internal_check(__FILE__, __LINE__);
      wrapped = true;
      write_record(*formatted.unit, formatted.text, formatted.length);
      formatted.length = 0;
      next = program.first_field();
    } else if (next->kind == FormatInstruction::Kind::begin) {
      continue;
    }
    enter_field(*next);
    if (formatted.repeats_left > 0) return;
  }
}

// Accounts for `run` fields of `width` characters placed at the end of the
// record.
void placed(std::size_t run, std::size_t width) {
  formatted.repeats_left -= static_cast<int>(run);
  formatted.length += run * width;
}

// Copies `count` field texts of `width` characters, `stride` bytes apart,
// side by side to `out`, one move each. Out of line, so that texts of the
// other widths are placed without a call.
[[gnu::noinline]] void copy_texts_one_by_one(const char* texts, std::size_t count, std::ptrdiff_t stride,
                                             std::size_t width, char* out) {
  for (char* const end = out + count * width; out != end; texts += stride, out += width) {
    std::memcpy(out, texts, width);
  }
}

// Copies `count` field texts of `width` characters, `stride` bytes apart,
// side by side to `out`: texts next to each other in one move, a text of 8
// to 16 characters in two moves of 8 bytes that overlap in the middle, any
// other text in a move of its own.
void copy_texts(const char* texts, std::size_t count, std::ptrdiff_t stride, std::size_t width, char* out) {
  if (stride == static_cast<std::ptrdiff_t>(width)) {
    std::memcpy(out, texts, count * width);
  } else if (width >= 8 && width <= 16) {
    for (char* const end = out + count * width; out != end; texts += stride, out += width) {
      std::memcpy(out, texts, 8);
      std::memcpy(out + width - 8, texts + width - 8, 8);
    }
  } else {
    copy_texts_one_by_one(texts, count, stride, width, out);
  }
}

// Places the fields of `count` values at the end of the record, all of them
// the current field instruction's.
void place_values(const float* values, std::size_t count) {
  const FormatInstruction& field = *formatted.field;
  // Only a real field can take a real value.
  if (field.kind != FormatInstruction::Kind::fixed_point || field.width <= 0) {
    diagnostics::report_internal_check(__FILE__, __LINE__);
  }
  char* const out = formatted.text + formatted.length;
  format_fixed_points(values, count, field.width, field.digits, out);
  placed(count, static_cast<std::size_t>(field.width));
}

// Places `count` texts, `stride` bytes apart, at the end of the record, all
// of them the current field instruction's.
void place_texts(const char* first, std::size_t count, std::ptrdiff_t stride) {
  // Texts of the first field's instruction fit only that instruction, which
  // form_real_fields found to be a real field when it formed them.
  if (formatted.field != formatted.program->first_field())
    diagnostics::report_internal_check(__FILE__, __LINE__);
  const auto width = static_cast<std::size_t>(formatted.field->width);
  char* const out = formatted.text + formatted.length;
  placed(count, width);  // first: the statement is then not read again after the copy
  copy_texts(first, count, stride, width, out);
}

// Items beyond what the current field instruction takes: while more are
// left than it takes, it takes what it has repeats for and the program
// moves on; the rest fall to the instruction that is current then. Out of
// line, so that the usual statement, whose items the current instruction
// takes, does not pay for this loop.
template <typename Place>
[[gnu::noinline]] void place_beyond_field(Place place, std::size_t count) {
  std::size_t done = 0;
  while (count - done > static_cast<std::size_t>(formatted.repeats_left)) {
    const auto run = static_cast<std::size_t>(formatted.repeats_left);
    if (run > 0) {
      place(done, run);
      done += run;
    }
    advance_program();
  }
  place(done, count - done);
}

// The `count` items of an output list, in runs of the field instructions
// that take them: `place(done, run)` places the `run` items from the
// `done`-th on.
template <typename Place>
void place_items(std::size_t count, Place place) {
  if (count == 0) return;
  if (count <= static_cast<std::size_t>(formatted.repeats_left)) {
    place(std::size_t{0}, count);
  } else {
    place_beyond_field(place, count);
  }
}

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
    if (console.at_start) place(" ", 1);
    int piece = free_columns();
    if (length < static_cast<std::size_t>(piece)) piece = static_cast<int>(length);
    place(text, piece);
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
  place(field, integer_field_width);
}

void end_free_form_write() {
  if (console.column == 0) place(" ", 1);
  write_console_record();
}

int read_free_form_item(int unit_number, std::int32_t& integer_item, bool end_branch) {
  Unit& unit = unit_connected_at_first_use(unit_number);
  const ScanResult result = scan_or_fail(unit, ItemKind::integer_item, end_branch);
  if (result.item_set()) integer_item = result.integer;
  return result.at_end() ? -1 : 0;
}

int read_free_form_item(int unit_number, float& real_item, bool end_branch) {
  Unit& unit = unit_connected_at_first_use(unit_number);
  const ScanResult result = scan_or_fail(unit, ItemKind::real_item, end_branch);
  if (result.item_set()) real_item = result.real;
  return result.at_end() ? -1 : 0;
}

void begin_formatted_write(int unit, const FormatProgram& program) {
  formatted.program = &program;
  formatted.length = 0;
  // The record is written at the end mark at the latest: a pass must fit.
  if (program.pass_width() > formatted_record_capacity) {
    diagnostics::report_internal_check(__FILE__, __LINE__);
  }
  // The statement starts at the program's first field instruction; a
  // program without one has nowhere to put a value.
  if (program.first_field() == nullptr) {
    formatted.field = nullptr;
    formatted.repeats_left = 0;
  } else {
    enter_field(*program.first_field());
  }
  formatted.unit = &unit_connected_at_first_use(unit);
}

void put_real_fields(std::span<const float> values) {
  const float* const first = values.data();
  place_items(values.size(), [first](std::size_t done, std::size_t run) { place_values(first + done, run); });
}

void put_real_field(float value) { put_real_fields({&value, 1}); }

void put_formed_fields(const char* first, std::size_t count, std::ptrdiff_t stride) {
  place_items(count, [first, stride](std::size_t done, std::size_t run) {
    place_texts(first + static_cast<std::ptrdiff_t>(done) * stride, run, stride);
  });
}

int form_width(const FormatProgram& program) { return first_real_field(program).width; }

void form_real_fields(const FormatProgram& program, std::span<const float> values, char* texts) {
  const FormatInstruction& field = first_real_field(program);
  format_fixed_points(values.data(), values.size(), field.width, field.digits, texts);
}

void end_formatted_write() {
  write_record(*formatted.unit, formatted.text, formatted.length);
  formatted.length = 0;
}

void read_formatted_name(int unit_number, const FormatProgram& program, char (&variable)[name_length]) {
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
