// The statements the tool's own logic uses: free-form console output, free-
// form value input, formatted row output and formatted name input. Each one
// reads or writes whole records; every failure ends the run inside the
// statement, and the only outcome that comes back is end of file on a read
// with an end branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace textio {

// Free-form output on the console output unit. A statement is
// begin_free_form_write, its items, end_free_form_write; each finished
// record is on the console before the next statement starts.
inline constexpr int free_form_line_width = 80;
void begin_free_form_write();
void put_text_item(const char* text, std::size_t length);
void put_integer_item(std::int32_t value);
void end_free_form_write();

// Free-form input of one value. Returns 0 when the statement completed (the
// item took a value, or was left unchanged by a null value or a slash) and
// -1 at end of file, which comes back only with `end_branch` set; without it
// end of file is the end-of-file diagnostic.
int read_free_form_item(int unit, std::int32_t& integer_item, bool end_branch);
int read_free_form_item(int unit, float& real_item, bool end_branch);

// Format programs: constant lists of layout instructions that the formatted
// statements follow.
struct FormatInstruction {
  enum class Kind { begin, end, fixed_point, character };
  Kind kind;
  int repeat;
  int width;  // 0 for a character field: the variable's length is used
  int digits;
};

// A program with the place where its statements begin, its first field
// instruction, and the width of the fields of one pass, the longest record
// an output statement with the program can make; both are found when the
// program is built (its begin marks passed over).
class FormatProgram {
 public:
  template <std::size_t size>
  constexpr FormatProgram(const FormatInstruction (&instructions)[size])
      : first_field_(find_first_field(instructions)), pass_width_(find_pass_width(instructions)) {}

  // The first field instruction; null when the program has none.
  constexpr const FormatInstruction* first_field() const { return first_field_; }
  // The characters that the fields of one pass fill, up to the end mark;
  // no pass of a program with a negative repeat count is bounded, and its
  // width is then the largest size.
  constexpr std::size_t pass_width() const { return pass_width_; }

 private:
  static constexpr const FormatInstruction* find_first_field(
      std::span<const FormatInstruction> instructions) {
    for (const FormatInstruction& instruction : instructions) {
      if (instruction.kind == FormatInstruction::Kind::end) break;
      if (instruction.kind != FormatInstruction::Kind::begin) return &instruction;
    }
    return nullptr;
  }
  static constexpr std::size_t find_pass_width(std::span<const FormatInstruction> instructions) {
    std::size_t width = 0;
    for (const FormatInstruction& instruction : instructions) {
      if (instruction.kind == FormatInstruction::Kind::end) break;
      if (instruction.repeat < 0) return std::numeric_limits<std::size_t>::max();
      if (instruction.width > 0) {
        width += static_cast<std::size_t>(instruction.repeat) * static_cast<std::size_t>(instruction.width);
      }
    }
    return width;
  }

  const FormatInstruction* first_field_;
  std::size_t pass_width_;
};

inline constexpr int row_field_width = 15;
inline constexpr FormatInstruction row_instructions[] = {
    {FormatInstruction::Kind::begin, 0, 0, 0},
    {FormatInstruction::Kind::fixed_point, 30, row_field_width, 3},
    {FormatInstruction::Kind::end, 0, 0, 0},
};
inline constexpr FormatProgram row_format{row_instructions};
inline constexpr FormatInstruction name_instructions[] = {
    {FormatInstruction::Kind::begin, 0, 0, 0},
    {FormatInstruction::Kind::character, 1, 0, 0},
    {FormatInstruction::Kind::end, 0, 0, 0},
};
inline constexpr FormatProgram name_format{name_instructions};

// The texts of `values` as the first field instruction of `program` shows
// them, a fixed-point field: `width` characters each, the i-th at
// texts + i * width, where `width` is that instruction's. A value of a
// series shows in up to 20 rows, so its text is formatted once, ahead of
// the statements that put it.
void format_real_fields(const FormatProgram& program, std::span<const float> values, char* texts);

// Formatted output of one record on a connected unit. The values of a
// statement take the fields of its program's first field instruction, a
// fixed-point field of 8 to 16 characters, all of them in one pass, and the
// record is written when the statement ends.
void begin_formatted_write(int unit, const FormatProgram& program);
// Puts `count` values by their texts, formatted by format_real_fields with
// the statement's program, the i-th at first + i * stride; there must be
// no more of them than the field instruction's repeats.
void put_field_texts(const char* first, std::size_t count, std::ptrdiff_t stride);
void end_formatted_write();

// Formatted input of one record into a name variable through the program's
// one character field: its first characters byte for byte, blanks after
// them. No end branch: end of file ends the run.
inline constexpr std::size_t name_length = 64;
void read_formatted_name(int unit, const FormatProgram& program, char (&variable)[name_length]);

}  // namespace textio
