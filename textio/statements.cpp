// The read and write statements: record layout on the way out, and on the
// way in the turning of a scan outcome into a result or a diagnostic.
#include "textio/statements.h"

#include <bit>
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
ScanResult scan_or_fail(Unit& unit, ItemKind kind, bool end_branch, bool& at_end) {
  UnitRecords records(unit);
  ScanResult result = scan_statement(records, kind);
  at_end = false;
  switch (result.outcome) {
    case ScanOutcome::value:
    case ScanOutcome::unchanged: break;
    case ScanOutcome::end_of_file:
      if (!end_branch) fail(unit, message::end_of_file);
      at_end = true;
      break;
    case ScanOutcome::syntax_error: fail(unit, message::syntax_error);
    case ScanOutcome::conversion_error: fail(unit, message::conversion_error);
  }
  return result;
}

// ---- Formatted output -----------------------------------------------------

// A record holds at most the fields of one pass over the format program.
constexpr std::size_t formatted_record_capacity = 30 * 15;

struct FormattedStatement {
  // Room for the terminator, which also takes the byte a row field copy
  // writes past its field.
  char text[formatted_record_capacity + 2];
  std::size_t length = 0;
  Unit* unit = nullptr;
  FormatProgram program;
  std::size_t instruction = 0;  // index of the current instruction
  int repeats_left = 0;         // fields the current instruction still takes
  bool row_fields = false;      // the current instruction is a row field
};
FormattedStatement formatted;

bool is_row_field(const FormatInstruction& field) {
  return field.kind == FormatInstruction::Kind::fixed_point && field.width == row_field_width &&
         field.digits == row_field_digits;
}

// Row fields formed lately, by the bits of their value. Rows next to each
// other share all but a few of their values, so most fields of a run repeat
// a text formed a few rows before; copying it costs far less than forming it
// again. Direct-mapped: a value whose slot holds another one is formed anew.
class RowFieldMemo {
 public:
  // Writes the field and one byte more: `out` needs room for
  // row_field_width + 1 characters (the extra one is overwritten by the next
  // field or the record's terminator). A whole-slot copy is one move.
  void put(float value, char* out) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    Slot& slot = slots_[(bits * 0x9E3779B1u) >> (32 - index_bits)];
    if (slot.key != key_of(bits)) [[unlikely]] {
      form(slot, value, out);
      return;
    }
    std::memcpy(out, slot.text, sizeof slot.text);
  }

 private:
  static constexpr int index_bits = 10;
  // 32 bytes, so that a slot's place is one shift of its index.
  struct alignas(32) Slot {
    char text[row_field_width + 1];
    std::uint64_t key;  // 0: empty
  };
  static std::uint64_t key_of(std::uint32_t bits) { return (std::uint64_t{bits} << 1) | 1; }

  // Out of line, so that a found text costs no saving of registers.
  [[gnu::noinline]] static void form(Slot& slot, float value, char* out) {
    format_row_field(value, slot.text);
    slot.text[row_field_width] = ' ';
    slot.key = key_of(std::bit_cast<std::uint32_t>(value));
    std::memcpy(out, slot.text, sizeof slot.text);
  }

  Slot slots_[std::size_t{1} << index_bits] = {};
};
RowFieldMemo row_field_memo;

// Where a program walked from its start comes to its first field. The walk
// is the same for every statement with that program, so a statement starts
// there directly once the program has been walked.
struct FirstField {
  const FormatInstruction* program = nullptr;
  std::size_t size = 0;
  std::size_t instruction = 0;
  int repeats = 0;
  bool row_fields = false;
};
FirstField first_field;

// Moves to the next field instruction once the current one has no repeats
// left. Reaching the end mark while a value waits writes the record and
// takes the program up again at its first field.
[[gnu::noinline]] void advance_program() {
  bool from_start = formatted.instruction == 0;
  for (bool wrapped = false;;) {
    ++formatted.instruction;
    if (formatted.instruction >= formatted.program.size() ||
        formatted.program[formatted.instruction].kind == FormatInstruction::Kind::end) {
      if (wrapped) diagnostics::report_internal_check(__FILE__, __LINE__);
      wrapped = true;
      write_record(*formatted.unit, formatted.text, formatted.length);
      formatted.length = 0;
      formatted.instruction = 0;
      from_start = true;
      continue;
    }
    const FormatInstruction& field = formatted.program[formatted.instruction];
    if (field.kind == FormatInstruction::Kind::begin) continue;
    // Only a real field can take a real value.
    if (field.kind != FormatInstruction::Kind::fixed_point || field.width <= 0) {
      diagnostics::report_internal_check(__FILE__, __LINE__);
    }
    formatted.repeats_left = field.repeat;
    formatted.row_fields = is_row_field(field);
    if (formatted.repeats_left > 0) {
      if (from_start) {
        first_field = {formatted.program.data(), formatted.program.size(), formatted.instruction,
                       formatted.repeats_left, formatted.row_fields};
      }
      return;
    }
  }
}

// Fields by the walk of the format program: values that start a record,
// cross the end of a repeat or are not row fields. Out of line, so that a
// row, which put_real_fields places itself, costs no saving of registers.
[[gnu::noinline]] void put_fields_by_program(std::span<const float> values) {
  const float* next = values.data();
  const float* const end = next + values.size();
  while (next != end) {
    if (formatted.repeats_left == 0) advance_program();
    // As many values as the instruction has repeats left and the record has
    // room for.
    const FormatInstruction& field = formatted.program[formatted.instruction];
    const auto width = static_cast<std::size_t>(field.width);
    std::size_t run = static_cast<std::size_t>(end - next);
    const auto repeats = static_cast<std::size_t>(formatted.repeats_left);
    if (repeats < run) run = repeats;
    if (formatted.length + run * width > formatted_record_capacity) {
      run = (formatted_record_capacity - formatted.length) / width;
    }
    if (run == 0) diagnostics::report_internal_check(__FILE__, __LINE__);
    char* const out = formatted.text + formatted.length;
    if (formatted.row_fields) {
      for (std::size_t i = 0; i < run; ++i) row_field_memo.put(next[i], out + i * width);
    } else {
      for (std::size_t i = 0; i < run; ++i) {
        format_fixed_point(next[i], field.width, field.digits, out + i * width);
      }
    }
    formatted.repeats_left -= static_cast<int>(run);
    formatted.length += run * width;
    next += run;
  }
}

}  // namespace

void begin_free_form_write() {
  console.unit = &connected_unit(console_output_unit);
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
  Unit& unit = connected_unit(unit_number);
  bool at_end = false;
  ScanResult result = scan_or_fail(unit, ItemKind::integer_item, end_branch, at_end);
  if (result.item_set) integer_item = result.integer;
  return at_end ? -1 : 0;
}

int read_free_form_item(int unit_number, float& real_item, bool end_branch) {
  Unit& unit = connected_unit(unit_number);
  // A record that holds just the value, as the lines of a series do, is
  // taken straight from the read-ahead buffer.
  if (read_plain_real_record(unit, real_item)) return 0;
  bool at_end = false;
  ScanResult result = scan_or_fail(unit, ItemKind::real_item, end_branch, at_end);
  if (result.item_set) real_item = result.real;
  return at_end ? -1 : 0;
}

void begin_formatted_write(int unit, FormatProgram program) {
  formatted.unit = &connected_unit(unit);
  formatted.program = program;
  formatted.length = 0;
  if (program.data() == first_field.program && program.size() == first_field.size) {
    formatted.instruction = first_field.instruction;
    formatted.repeats_left = first_field.repeats;
    formatted.row_fields = first_field.row_fields;
    return;
  }
  formatted.instruction = 0;
  formatted.repeats_left = 0;
  formatted.row_fields = false;
}

void put_real_fields(std::span<const float> values) {
  // A row: all its values in the current repeat of row fields.
  const std::size_t count = values.size();
  if (formatted.row_fields && count <= static_cast<std::size_t>(formatted.repeats_left) &&
      formatted.length + count * row_field_width <= formatted_record_capacity) {
    char* const out = formatted.text + formatted.length;
    for (std::size_t i = 0; i < count; ++i) row_field_memo.put(values[i], out + i * row_field_width);
    formatted.repeats_left -= static_cast<int>(count);
    formatted.length += count * row_field_width;
    return;
  }
  put_fields_by_program(values);
}

void put_real_field(float value) { put_real_fields({&value, 1}); }

void end_formatted_write() {
  write_record(*formatted.unit, formatted.text, formatted.length);
  formatted.length = 0;
}

void read_formatted_name(int unit_number, FormatProgram program, char (&variable)[name_length]) {
  // The program's one character field has no width: it takes the
  // variable's length.
  (void)program;
  Unit& unit = connected_unit(unit_number);
  std::string_view record;
  if (!read_record(unit, record)) fail(unit, message::end_of_file);
  std::size_t kept = record.size() < name_length ? record.size() : name_length;
  std::memcpy(variable, record.data(), kept);
  std::memset(variable + kept, ' ', name_length - kept);
}

}  // namespace textio
