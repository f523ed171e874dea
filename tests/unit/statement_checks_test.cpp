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
constexpr FormatInstruction two_real_fields[] = {
    begin_mark, {Kind::fixed_point, 1, 15, 3}, {Kind::fixed_point, 1, 15, 3}, end_mark};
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

float values[2] = {1.0f, 2.0f};
char texts[2 * 15];

// The instruction that forms texts ahead must be a fixed-point field with a
// width and repeats.
TEST(TextioStatementChecksDeathTest, FormingTextsNeedsARealFieldFirst) {
  auto form = [](const FormatProgram& program) {
    return [&program] { textio::form_real_fields(program, values, texts); };
  };
  auto width = [](const FormatProgram& program) {
    return [&program] { _exit(textio::form_width(program) == 1 ? 0 : 3); };
  };
  static constexpr FormatProgram none{no_field}, character{character_field}, width_0{real_width_0},
      repeat_0{real_repeat_0}, width_1{real_width_1};
  const CheckCase cases[] = {
      {"no field instruction", form(none), true},
      {"a character field", form(character), true},
      {"a real field of width 0", form(width_0), true},
      {"a real field without repeats", form(repeat_0), true},
      {"inside every term: width 1, one repeat", width(width_1), false},
  };
  expect_each(cases, std::size(cases));
}

// A value placed by an output statement needs a real field with a width, and
// a program whose fields have repeats; formed texts go only to the first
// field instruction, the one that formed them.
TEST(TextioStatementChecksDeathTest, PlacingNeedsAFieldThatTakesIt) {
  static constexpr FormatProgram none{no_field}, character{character_field}, width_0{real_width_0},
      repeat_0{real_repeat_0}, two{two_real_fields};
  auto value_with = [](const FormatProgram& program) {
    return [&program] {
      textio::begin_formatted_write(textio::output_file_unit, program);
      textio::put_real_field(1.0f);
      textio::end_formatted_write();
    };
  };
  auto texts_with = [](const FormatProgram& program, std::size_t count) {
    return [&program, count] {
      textio::form_real_fields(textio::row_format, values, texts);
      textio::begin_formatted_write(textio::output_file_unit, program);
      textio::put_formed_fields(texts, count, 15);
      textio::end_formatted_write();
    };
  };
  const CheckCase cases[] = {
      {"a value, no field instruction", value_with(none), true},
      {"a value, a program whose fields have no repeats", value_with(repeat_0), true},
      {"a value, a character field", value_with(character), true},
      {"a value, a real field of width 0", value_with(width_0), true},
      {"formed texts beyond the first field instruction", texts_with(two, 2), true},
      {"inside every term: values for both fields",
       [] {
         static constexpr FormatProgram program{two_real_fields};
         textio::begin_formatted_write(textio::output_file_unit, program);
         textio::put_real_fields(values);
         textio::end_formatted_write();
       },
       false},
      {"inside every term: formed texts for the first field", texts_with(two, 1), false},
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
