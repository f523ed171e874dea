// The internal checks of the formatted statements, each with every term of
// its condition alone: a program that a statement cannot carry out ends the
// run with the internal consistency check (8) naming the statements' file,
// and a program just inside every term is carried out.
#include <stdlib.h>

#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace {

using Kind = textio::FormatInstruction::Kind;
using textio::FormatInstruction;
using textio::FormatProgram;

constexpr FormatInstruction begin_mark{Kind::begin, 0, 0, 0};
constexpr FormatInstruction end_mark{Kind::end, 0, 0, 0};

// Programs of one field instruction (or none), between the marks.
constexpr FormatInstruction no_field[] = {begin_mark, end_mark};
constexpr FormatInstruction character_field[] = {begin_mark, {Kind::character, 1, 15, 0}, end_mark};
constexpr FormatInstruction real_width_0[] = {begin_mark, {Kind::fixed_point, 1, 0, 3}, end_mark};
constexpr FormatInstruction real_repeat_0[] = {begin_mark, {Kind::fixed_point, 0, 15, 3}, end_mark};
constexpr FormatInstruction real_width_1[] = {begin_mark, {Kind::fixed_point, 1, 1, 0}, end_mark};
constexpr FormatInstruction real_width_7[] = {begin_mark, {Kind::fixed_point, 1, 7, 3}, end_mark};
constexpr FormatInstruction real_width_8[] = {begin_mark, {Kind::fixed_point, 1, 8, 3}, end_mark};
constexpr FormatInstruction real_width_16[] = {begin_mark, {Kind::fixed_point, 1, 16, 3}, end_mark};
constexpr FormatInstruction real_width_17[] = {begin_mark, {Kind::fixed_point, 1, 17, 3}, end_mark};
constexpr FormatInstruction real_repeat_31[] = {begin_mark, {Kind::fixed_point, 31, 15, 3}, end_mark};
constexpr FormatInstruction two_real_fields[] = {
    begin_mark, {Kind::fixed_point, 1, 15, 3}, {Kind::fixed_point, 1, 15, 3}, end_mark};
// The fields of one pass: 1 + 29 of 15 characters fill the 450 of the row
// format's pass, 1 + 30 go beyond it.
constexpr FormatInstruction pass_of_30[] = {
    begin_mark, {Kind::fixed_point, 1, 15, 3}, {Kind::fixed_point, 29, 15, 3}, end_mark};
constexpr FormatInstruction pass_of_31[] = {
    begin_mark, {Kind::fixed_point, 1, 15, 3}, {Kind::fixed_point, 30, 15, 3}, end_mark};
// A negative repeat count leaves no pass bounded.
constexpr FormatInstruction pass_unbounded[] = {
    begin_mark, {Kind::fixed_point, 1, 15, 3}, {Kind::fixed_point, -1, 15, 3}, end_mark};
constexpr FormatInstruction name_width_minus_1[] = {begin_mark, {Kind::character, 1, -1, 0}, end_mark};
constexpr FormatInstruction name_width_65[] = {begin_mark, {Kind::character, 1, 65, 0}, end_mark};
constexpr FormatInstruction name_width_64[] = {begin_mark, {Kind::character, 1, 64, 0}, end_mark};
constexpr FormatInstruction name_real_field[] = {begin_mark, {Kind::fixed_point, 1, 64, 0}, end_mark};

// A statement of the tool's own kinds with a program, in a child: each ends
// the child with 0 once the statement is through.
struct CheckCase {
  const char* term;
  std::function<void()> statement;
  bool fails;  // the check ends the run; else the statement is carried out
};

void expect_each(const CheckCase* cases, std::size_t count) {
  test_support::TempDir dir;
  for (std::size_t i = 0; i < count; ++i) {
    const CheckCase& c = cases[i];
    SCOPED_TRACE(c.term);
    const std::string path = dir.path() + "/rows " + std::to_string(i);
    auto run = [&] {
      textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(),
                              textio::FileStatus::new_file);
      c.statement();
      _exit(0);
    };
    if (c.fails) {
      EXPECT_EXIT(run(), testing::ExitedWithCode(8),
                  "^forrtl: severe \\(8\\): internal consistency check failure, file .*statements\\.cpp, "
                  "line [0-9]+\r\r\n");
    } else {
      EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
    }
  }
}

float values[31] = {1.0f, 2.0f};
char texts[31 * 15];

// The instruction that formats texts ahead must be a fixed-point field with
// a width and repeats.
TEST(TextioStatementChecksDeathTest, FormattingTextsNeedsARealFieldFirst) {
  auto format = [](const FormatProgram& program) {
    return [&program] { textio::format_real_fields(program, {values, 2}, texts); };
  };
  static constexpr FormatProgram none{no_field}, character{character_field}, width_0{real_width_0},
      repeat_0{real_repeat_0}, width_1{real_width_1};
  const CheckCase cases[] = {
      {"no field instruction", format(none), true},
      {"a character field", format(character), true},
      {"a real field of width 0", format(width_0), true},
      {"a real field without repeats", format(repeat_0), true},
      {"inside every term: width 1, one repeat", format(width_1), false},
  };
  expect_each(cases, std::size(cases));
}

// An output statement checks its program at its start: the first field
// instruction a fixed-point field of 8 to 16 characters with repeats, and
// the fields of one pass within the record.
TEST(TextioStatementChecksDeathTest, OutputStatementNeedsAFieldItCanFill) {
  static constexpr FormatProgram none{no_field}, character{character_field}, width_0{real_width_0},
      repeat_0{real_repeat_0}, unbounded{pass_unbounded}, width_7{real_width_7}, width_8{real_width_8},
      width_16{real_width_16}, width_17{real_width_17}, repeat_31{real_repeat_31}, pass_30{pass_of_30},
      pass_31{pass_of_31};
  auto statement_with = [](const FormatProgram& program) {
    return [&program] {
      textio::begin_formatted_write(textio::output_file_unit, program);
      textio::end_formatted_write();
    };
  };
  const CheckCase cases[] = {
      {"no field instruction", statement_with(none), true},
      {"a character field", statement_with(character), true},
      {"the name format", statement_with(textio::name_format), true},
      {"a real field of width 0", statement_with(width_0), true},
      {"a real field without repeats", statement_with(repeat_0), true},
      {"a negative repeat count, no pass bounded", statement_with(unbounded), true},
      {"a real field of 7 characters", statement_with(width_7), true},
      {"a real field of 17 characters", statement_with(width_17), true},
      {"31 repeats, a pass wider than the record", statement_with(repeat_31), true},
      {"a pass of two instructions wider than the record", statement_with(pass_31), true},
      {"inside every term: 8 characters", statement_with(width_8), false},
      {"inside every term: 16 characters", statement_with(width_16), false},
      {"inside every term: a pass of two instructions that fills the record", statement_with(pass_30), false},
      {"inside every term: the row format", statement_with(textio::row_format), false},
  };
  expect_each(cases, std::size(cases));
}

// The texts of one statement fit the repeats of its field instruction; they
// do not go on to a second instruction.
TEST(TextioStatementChecksDeathTest, PuttingNeedsTheFieldsRepeats) {
  static constexpr FormatProgram two{two_real_fields};
  auto texts_with = [](const FormatProgram& program, std::size_t count) {
    return [&program, count] {
      textio::format_real_fields(textio::row_format, values, texts);
      textio::begin_formatted_write(textio::output_file_unit, program);
      textio::put_field_texts(texts, count, 15);
      textio::end_formatted_write();
    };
  };
  // The texts in two puts of one statement, 15 and then `second`.
  auto in_two_puts = [](std::size_t second) {
    return [second] {
      textio::format_real_fields(textio::row_format, values, texts);
      textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
      textio::put_field_texts(texts, 15, 15);
      textio::put_field_texts(texts, second, 15);
      textio::end_formatted_write();
    };
  };
  const CheckCase cases[] = {
      {"texts beyond the first field instruction", texts_with(two, 2), true},
      {"two puts of 15 and 16 texts for 30 repeats", in_two_puts(16), true},
      {"inside every term: two puts of 15 texts", in_two_puts(15), false},
      {"31 texts for the row format's 30 repeats", texts_with(textio::row_format, 31), true},
      {"inside every term: a text for the first field", texts_with(two, 1), false},
      {"inside every term: 30 texts for the row format", texts_with(textio::row_format, 30), false},
  };
  expect_each(cases, std::size(cases));
}

// The name input's program: one character field, of a width from 0 (the
// variable's length) to the variable's 64 characters.
TEST(TextioStatementChecksDeathTest, NameInputNeedsACharacterFieldThatFits) {
  static constexpr FormatProgram none{no_field}, real{name_real_field}, minus_1{name_width_minus_1},
      width_65{name_width_65}, width_64{name_width_64};
  test_support::TempDir dir;
  const std::string answers = dir.write("answers", "series.txt\n");
  auto name_with = [&answers](const FormatProgram& program) {
    return [&program, &answers] {
      setenv("FOR_READ", answers.c_str(), 1);
      textio::close_unit(textio::console_input_unit);  // connected afresh to the answers
      char name[textio::name_length];
      textio::read_formatted_name(textio::console_input_unit, program, name);
    };
  };
  const CheckCase cases[] = {
      {"no field instruction", name_with(none), true},
      {"a real field", name_with(real), true},
      {"a width below 0", name_with(minus_1), true},
      {"a width beyond the variable", name_with(width_65), true},
      {"inside every term: the variable's own width", name_with(width_64), false},
  };
  expect_each(cases, std::size(cases));
}

}  // namespace
