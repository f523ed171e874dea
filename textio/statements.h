// The statements the tool's own logic uses: free-form console output, free-
// form value input, formatted row output and formatted name input. Each one
// reads or writes whole records; every failure ends the run inside the
// statement, and the only outcome that comes back is end of file on a read
// with an end branch.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Format programs: constant lists of layout instructions.
struct FormatInstruction {
  enum class Kind { begin, end, fixed_point, character };
  Kind kind;
  int repeat;
  int width;  // 0 for a character field: the variable's length is used
  int digits;
};
using FormatProgram = std::span<const FormatInstruction>;

inline constexpr FormatInstruction row_format[] = {
    {FormatInstruction::Kind::begin, 0, 0, 0},
    {FormatInstruction::Kind::fixed_point, 30, 15, 3},
    {FormatInstruction::Kind::end, 0, 0, 0},
};
inline constexpr FormatInstruction name_format[] = {
    {FormatInstruction::Kind::begin, 0, 0, 0},
    {FormatInstruction::Kind::character, 1, 0, 0},
    {FormatInstruction::Kind::end, 0, 0, 0},
};

// Formatted output of one record of fields on a connected unit.
void begin_formatted_write(int unit, FormatProgram program);
void put_real_field(float value);
// The values of an item list, one field each in turn, as put_real_field
// would place them one by one.
void put_real_fields(std::span<const float> values);
void end_formatted_write();

// Formatted input of one record into a name variable: its first characters
// byte for byte, blanks after them. No end branch: end of file ends the run.
inline constexpr std::size_t name_length = 64;
void read_formatted_name(int unit, FormatProgram program, char (&variable)[name_length]);

}  // namespace textio
