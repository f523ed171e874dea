// Tests of the free-form value scan: what one statement takes from its
// records, what it gives each item kind, and how many records it consumes,
// over an in-memory record source.
#include "textio/scanner.h"

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/scan_source.h"

namespace textio {
namespace {

using test_support::scan_statement;

// Records already cut, handed out one by one; counts what was taken.
class Records : public RecordSource {
 public:
  explicit Records(std::vector<std::string> records) : records_(std::move(records)) {}

  bool next_record(std::string_view& record) override {
    if (taken_ == records_.size()) return false;
    record = records_[taken_++];
    return true;
  }

  std::size_t taken() const { return taken_; }

 private:
  std::vector<std::string> records_;
  std::size_t taken_ = 0;
};

const char* outcome_name(ScanOutcome outcome) {
  switch (outcome) {
    case ScanOutcome::value: return "value";
    case ScanOutcome::unchanged: return "unchanged";
    case ScanOutcome::end_of_file: return "end_of_file";
    case ScanOutcome::value_then_end_of_file: return "value_then_end_of_file";
    case ScanOutcome::syntax_error: return "syntax_error";
    case ScanOutcome::conversion_error: return "conversion_error";
  }
  return "?";
}

std::string describe(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& record : records) text += test_support::escaped(record);
  return text.size() > 200 ? text.substr(0, 200) + "..." : text;
}

constexpr std::size_t whole = SIZE_MAX;  // every record of the case

// One statement's expected effect on a real item. `value` is compared bit
// for bit when the item is set; `taken` is the number of records consumed.
struct RealCase {
  std::vector<std::string> records;
  ScanOutcome outcome;
  float value;
  std::size_t taken;
};

struct IntegerCase {
  std::vector<std::string> records;
  ScanOutcome outcome;
  std::int32_t value;
  std::size_t taken;
};

constexpr ScanOutcome value = ScanOutcome::value;
constexpr ScanOutcome unchanged = ScanOutcome::unchanged;
constexpr ScanOutcome end_of_file = ScanOutcome::end_of_file;
constexpr ScanOutcome syntax_error = ScanOutcome::syntax_error;
constexpr ScanOutcome conversion_error = ScanOutcome::conversion_error;

// One statement over a case's records: its outcome, whether the item was
// set, the records it took; `check_value` compares the value it set.
template <typename Case, typename CheckValue>
void check_statement(const Case& c, ItemKind kind, CheckValue check_value) {
  SCOPED_TRACE(describe(c.records));
  Records source(c.records);
  const ScanResult result = scan_statement(source, kind);
  EXPECT_EQ(outcome_name(result.outcome), std::string(outcome_name(c.outcome)));
  if (result.item_set() && c.outcome == value) check_value(result);
  EXPECT_EQ(source.taken(), c.taken == whole ? c.records.size() : c.taken);
}

void check_real(const RealCase& c) {
  check_statement(c, ItemKind::real_item, [&c](const ScanResult& result) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(result.real), std::bit_cast<std::uint32_t>(c.value))
        << result.real << " expected " << c.value;
  });
}

void check_integer(const IntegerCase& c) {
  check_statement(c, ItemKind::integer_item,
                  [&c](const ScanResult& result) { EXPECT_EQ(result.integer, c.value); });
}

// Outcomes that do not depend on the item kind.
void check_both(const std::vector<std::string>& records, ScanOutcome outcome, std::size_t taken) {
  check_real({records, outcome, 0.0f, taken});
  check_integer({records, outcome, 0, taken});
}

// Lines of a series file as the loader reads them, one statement each.
TEST(ScannerLoader, FirstValueOfTheLine) {
  const RealCase cases[] = {
      {{"1.5"}, value, 1.5f, 1},         {{"   1.5   "}, value, 1.5f, 1},
      {{"\t-2.25\t"}, value, -2.25f, 1}, {{"1.5 2.5"}, value, 1.5f, 1},
      {{"1,2,3"}, value, 1.0f, 1},       {{"4/5"}, value, 4.0f, 1},
      {{"4)"}, value, 4.0f, 1},          {{"", "  ", "\t", " \t ", "2.5", "9"}, value, 2.5f, 5},
      {{"3*7"}, value, 7.0f, 1},         {{"3*2.5"}, value, 2.5f, 1},
      {{"-0.0"}, value, -0.0f, 1},       {{"0.0"}, value, 0.0f, 1},
      {{"150."}, value, 150.0f, 1},      {{".5"}, value, 0.5f, 1},
      {{"1.5D2"}, value, 150.0f, 1},     {{"1.5+2"}, value, 150.0f, 1},
  };
  for (const RealCase& c : cases) check_real(c);
}

TEST(ScannerLoader, NullsAndSlash) {
  const RealCase cases[] = {
      {{","}, unchanged, 0.0f, 1},    {{"  ,5"}, unchanged, 0.0f, 1},  {{"", ",", "5"}, unchanged, 0.0f, 2},
      {{"/"}, unchanged, 0.0f, 1},    {{"  / 5"}, unchanged, 0.0f, 1}, {{"3*"}, unchanged, 0.0f, 1},
      {{"3* 5"}, unchanged, 0.0f, 1}, {{"3*\t5"}, unchanged, 0.0f, 1}, {{"3*,5"}, unchanged, 0.0f, 1},
  };
  for (const RealCase& c : cases) check_real(c);
}

TEST(ScannerLoader, LinesThatEndTheRun) {
  const std::pair<std::string, ScanOutcome> cases[] = {
      {"abc", syntax_error},
      {"NaN", syntax_error},
      {"Infinity", syntax_error},
      {"inf", syntax_error},
      {"\xEF\xBB\xBF"
       "1.5",
       syntax_error},            // a byte-order mark before the number
      {"1.5\r2", syntax_error},  // a lone carriage return inside the number
      {"1.5\r", syntax_error},
      {")", syntax_error},
      {"  )5", syntax_error},
      {"'1.5'", conversion_error},
      {"\"1.5\"", conversion_error},
      {"3.5E38", conversion_error},
      {"1E5+3", conversion_error},
      {"1-2-3", conversion_error},
  };
  for (const auto& [line, outcome] : cases) {
    SCOPED_TRACE(line);
    check_real({{line, "7"}, outcome, 0.0f, 1});
  }
}

TEST(ScannerLoader, EndOfFile) {
  const RealCase cases[] = {
      {{}, end_of_file, 0.0f, 0},
      {{""}, end_of_file, 0.0f, 1},
      {{"", "   ", "\t\t", ""}, end_of_file, 0.0f, 4},
      {{"("}, end_of_file, 0.0f, 1},
      {{"  (  ", "", "\t"}, end_of_file, 0.0f, 3},
      {{"'abc"}, end_of_file, 0.0f, 1},
      {{"'abc", "def", ""}, end_of_file, 0.0f, 3},
  };
  for (const RealCase& c : cases) check_real(c);
}

// Each statement starts at the record after the last one the previous
// statement touched, whatever that record still held.
TEST(ScannerLoader, SuccessiveStatements) {
  Records source(
      {"1.5 2.5", "", "3", "1,2,3", "3*7", "3*", "/", "(1.5,", "2)", "  ", "(4,5)", "", "2.5", "  "});
  const std::pair<ScanOutcome, float> expected[] = {
      {value, 1.5f},     {value, 3.0f},     {value, 1.0f},        {value, 7.0f},
      {unchanged, 0.0f}, {unchanged, 0.0f}, {syntax_error, 0.0f}, {value, 2.0f},
      {value, 4.0f},     {value, 2.5f},     {end_of_file, 0.0f},  {end_of_file, 0.0f},
  };
  // After "(1.5," fails, the next statement starts afresh at "2)".
  std::size_t statement = 0;
  for (const auto& [outcome, item] : expected) {
    SCOPED_TRACE("statement " + std::to_string(++statement));
    const ScanResult result = scan_statement(source, ItemKind::real_item);
    EXPECT_EQ(outcome_name(result.outcome), std::string(outcome_name(outcome)));
    if (outcome == value) {
      EXPECT_EQ(result.real, item);
    }
  }
}

// The dialogue's answers, read into integer items.
TEST(ScannerAnswer, IntegerForms) {
  const IntegerCase cases[] = {
      {{"  42  "}, value, 42, 1},
      {{"+42"}, value, 42, 1},
      {{"0042"}, value, 42, 1},
      {{"-7"}, value, -7, 1},
      {{"100 3"}, value, 100, 1},
      {{"", "", "12"}, value, 12, 3},
      {{"5,6"}, value, 5, 1},
      {{"2147483647"}, value, 2147483647, 1},
      {{"-2147483648"}, value, INT32_MIN, 1},
      {{"2147483648"}, conversion_error, 0, 1},
      {{"-2147483649"}, conversion_error, 0, 1},
      {{"1+5"}, conversion_error, 0, 1},
      {{"5-"}, syntax_error, 0, 1},
      {{"abc"}, syntax_error, 0, 1},
  };
  for (const IntegerCase& c : cases) check_integer(c);
}

TEST(ScannerAnswer, RealFormsTruncate) {
  const IntegerCase cases[] = {
      {{"2.9"}, value, 2, 1},    {{"-2.7"}, value, -2, 1}, {{".5"}, value, 0, 1},
      {{"1e3"}, value, 1000, 1}, {{"3*2.9"}, value, 2, 1},
  };
  for (const IntegerCase& c : cases) check_integer(c);
}

TEST(ScannerAnswer, NullSlashAndEndOfFile) {
  const IntegerCase cases[] = {
      {{","}, unchanged, 0, 1},
      {{"/"}, unchanged, 0, 1},
      {{}, end_of_file, 0, 0},
      {{"", " "}, end_of_file, 0, 2},
  };
  for (const IntegerCase& c : cases) check_integer(c);
}

// Logical values: only the first letter after an optional "." counts.
TEST(ScannerLogical, FirstLetterCounts) {
  const std::pair<std::string, bool> cases[] = {
      {"T", true},        {"t", true},   {"TRUE", true},  {".true.", true},   {".T", true},
      {"Tuesday", true},  {"T*3", true}, {"  t,F", true}, {"F", false},       {"f", false},
      {".false.", false}, {".f", false}, {"FT", false},   {"Friday/", false},
  };
  for (const auto& [line, truth] : cases) {
    SCOPED_TRACE(line);
    check_real({{line, "9"}, value, truth ? -1.0f : 0.0f, 1});
    check_integer({{line, "9"}, value, truth ? -1 : 0, 1});
  }
}

TEST(ScannerLogical, PointWithoutLetterIsNumeric) {
  check_both({".x"}, syntax_error, 1);
  check_both({"."}, syntax_error, 1);
  check_both({"..T"}, syntax_error, 1);
  check_real({{".25"}, value, 0.25f, 1});
}

// The character check of numeric tokens, over every mark it keeps.
TEST(ScannerNumericToken, ValidTokens) {
  const std::pair<std::string, float> cases[] = {
      {"5", 5.0f},        {"+5", 5.0f},        {"-.5", -0.5f},     {"5.", 5.0f},
      {"1e5", 100000.0f}, {"1.5D-3", 0.0015f}, {"1.5+3", 1500.0f}, {"1E", 1.0f},
      {"1.5q2", 150.0f},  {"-1.e+1", -10.0f},  {"+.5E1", 5.0f},    {"1.5-1", 0.15f},
  };
  for (const auto& [token, expected] : cases) {
    SCOPED_TRACE(token);
    check_real({{token}, value, expected, 1});
  }
}

TEST(ScannerNumericToken, InvalidTokens) {
  const std::string cases[] = {
      ".",
      "+",
      "-",
      "5-",
      "--5",
      "+-5",
      "E5",
      "-E5",
      "1.5.2",
      // A second point in the mantissa's second or third word of eight
      // characters, and at the start of one.
      "1234567.8.9",
      "0.1234567891.2",
      "12345678.9012345.6",
      "1234567.89012345.",
      "1e5e2",
      "1E+",
      "1e-",
      "1.5x",
      "x1",
      "1;2",
      "1_000",
      "0x1F",
      "1(",
      "1'",
      "12\"",
      std::string("1\0"
                  "2",
                  3),
  };
  for (const std::string& token : cases) {
    SCOPED_TRACE(describe({token}));
    check_both({token, "1"}, syntax_error, 1);
  }
}

// A repeat count before "*" only has to be a valid integer.
TEST(ScannerRepeat, CountAndValue) {
  const RealCase cases[] = {
      {{"3*7"}, value, 7.0f, 1},
      {{"1*-2.5"}, value, -2.5f, 1},
      {{"0*4"}, value, 4.0f, 1},
      {{"-2*4"}, value, 4.0f, 1},
      {{"+3*4,5"}, value, 4.0f, 1},
      {{"3*T"}, value, -1.0f, 1},
      {{"3*.F."}, value, 0.0f, 1},
      {{"2*(1.5,2)"}, value, 1.5f, 1},
      {{"3*"}, unchanged, 0.0f, 1},
      {{"3*", "5"}, unchanged, 0.0f, 1},
      {{"3*/"}, unchanged, 0.0f, 1},
      {{"*5"}, syntax_error, 0.0f, 1},
      {{"*"}, syntax_error, 0.0f, 1},
      {{"+*"}, syntax_error, 0.0f, 1},
      {{"3-*"}, syntax_error, 0.0f, 1},  // the count fails the character check
      {{"3*7*2"}, syntax_error, 0.0f, 1},
      {{"3**"}, syntax_error, 0.0f, 1},
      {{"3*)"}, syntax_error, 0.0f, 1},
      {{"3*x"}, syntax_error, 0.0f, 1},
      {{"3*5-"}, syntax_error, 0.0f, 1},
      {{"2*(2*1,2)"}, syntax_error, 0.0f, 1},
      {{"1.5*2"}, conversion_error, 0.0f, 1},
      {{"1e2*2"}, conversion_error, 0.0f, 1},  // passes the check, not integer-form
      {{"3e*"}, conversion_error, 0.0f, 1},
      {{"1+5*2"}, conversion_error, 0.0f, 1},
      {{"2147483648*1"}, conversion_error, 0.0f, 1},
      {{"3*'a'"}, conversion_error, 0.0f, 1},
      {{"3*3.5E38"}, conversion_error, 0.0f, 1},
  };
  for (const RealCase& c : cases) check_real(c);
  check_integer({{"2*-7"}, value, -7, 1});
  check_integer({{"2*2147483648"}, conversion_error, 0, 1});
}

// A pair into a real item: the first value, then a strict closing text.
TEST(ScannerPair, RealItemTakesFirstValue) {
  const RealCase cases[] = {
      {{"(1.5,2)"}, value, 1.5f, 1},      {{"( 1.5 ,2)"}, value, 1.5f, 1},
      {{"(\t1.5\t,-2)"}, value, 1.5f, 1}, {{"(1.5,+2.5)"}, value, 1.5f, 1},
      {{"(1.5,2.)"}, value, 1.5f, 1},     {{"(1.5,2.5e3)"}, value, 1.5f, 1},
      {{"(1.5,2D)"}, value, 1.5f, 1},     {{"(1.5,2) junk"}, value, 1.5f, 1},
      {{"(", "1.5,2)"}, value, 1.5f, 2},  {{"(", "", "  ", "1.5,2)"}, value, 1.5f, 4},
      {{"(1.5", ",2)"}, value, 1.5f, 2},  {{"(1.5 ", "", " ,2)"}, value, 1.5f, 3},
      {{"(2*1.5,3)"}, value, 1.5f, 1},    {{"(T,1)"}, value, -1.0f, 1},
      {{"(,1)"}, unchanged, 0.0f, 1},     {{"(/"}, unchanged, 0.0f, 1},
      {{"(2* ,3)"}, unchanged, 0.0f, 1},
  };
  for (const RealCase& c : cases) check_real(c);
}

TEST(ScannerPair, RealItemBadClosingText) {
  const std::vector<std::string> cases[] = {
      {"(1.5, 2)"},  {"(1.5,", "2)"}, {"(1.5)"},      {"(1.5,2"},  {"(1.5,2 )"},
      {"(1.5,.5)"},  {"(1.5,2e-3)"},  {"(1.5,2e+3)"}, {"(1.5,x)"}, {"(1.5 2)"},
      {"(1.5,2,3)"}, {"(1.5,2e3.1)"}, {"(1.5,,2)"},   {"(1.5/2)"}, {"(1.5,--2)"},
      {"(1.5,"},     {"(1.5,+)"},     {"(1.5;2)"},    {"(T,F)"},
  };
  for (const std::vector<std::string>& records : cases) {
    check_real({records, syntax_error, 0.0f, 1});
  }
}

TEST(ScannerPair, Failures) {
  check_both({"((1.5,2)"}, syntax_error, 1);
  check_both({"(", "(1.5,2)"}, syntax_error, 2);
  check_both({"()"}, syntax_error, 1);
  check_both({"(x"}, syntax_error, 1);
  check_both({"('a',1)"}, conversion_error, 1);
  check_real({{"(3.5E38,1)"}, conversion_error, 0.0f, 1});
  check_integer({{"(2147483648,1)"}, conversion_error, 0, 1});
  check_both({"("}, end_of_file, 1);
  check_both({"(", "  ", ""}, end_of_file, 3);
}

// The stream ending while the closing text is sought leaves the first value
// in the real item.
TEST(ScannerPair, EndOfFileAfterFirstValue) {
  const std::vector<std::string> cases[] = {{"(1.5"}, {"(1.5 "}, {"(1.5", "", "\t"}, {"(", "1.5"}};
  for (const std::vector<std::string>& records : cases) {
    SCOPED_TRACE(describe(records));
    Records source(records);
    const ScanResult result = scan_statement(source, ItemKind::real_item);
    EXPECT_EQ(outcome_name(result.outcome), std::string("value_then_end_of_file"));
    EXPECT_EQ(result.real, 1.5f);
    EXPECT_EQ(source.taken(), records.size());
  }
}

// An integer item takes the first value and drops the rest unseen.
TEST(ScannerPair, IntegerItemTakesFirstValue) {
  const IntegerCase cases[] = {
      {{"(7"}, value, 7, 1},       {{"(7, garbage"}, value, 7, 1}, {{"(7)"}, value, 7, 1},
      {{"(1.5, 2)"}, value, 1, 1}, {{"(", "7", "8"}, value, 7, 2}, {{"(T"}, value, -1, 1},
      {{"(,7)"}, unchanged, 0, 1},
  };
  for (const IntegerCase& c : cases) check_integer(c);
}

// Quoted strings: counted, never used; the holding area decides between
// the two diagnostics.
TEST(ScannerQuotedString, LengthDecides) {
  const std::string x2048(2048, 'x');
  const std::string x2049(2049, 'x');
  const std::string x2050(2050, 'x');
  const std::string x1000(1000, 'x');
  const std::string x1049(1049, 'x');
  const std::string x1050(1050, 'x');
  const std::pair<std::vector<std::string>, ScanOutcome> cases[] = {
      {{"'abc'"}, conversion_error},
      {{"''"}, conversion_error},
      {{"\"1.5\""}, conversion_error},
      {{"'it''s'"}, conversion_error},
      {{"\"say \"\"hi\"\"\""}, conversion_error},
      {{"\"a'b\""}, conversion_error},
      {{"'" + x2049 + "'"}, conversion_error},
      {{"'" + x2050 + "'"}, syntax_error},
      {{"'" + x2048 + "'''"}, conversion_error},  // the doubled delimiter is one character
      {{"'" + x2049 + "'''"}, syntax_error},
      {{"'" + x2050}, syntax_error},                   // the area overflows before the end of the stream
      {{"'" + x1000, x1049 + "'"}, conversion_error},  // record ends add nothing
      {{"'" + x1000, x1050 + "'"}, syntax_error},
  };
  for (const auto& [records, outcome] : cases) {
    SCOPED_TRACE(describe(records));
    check_both(records, outcome, whole);
  }
}

TEST(ScannerQuotedString, RecordEnds) {
  check_both({"'abc", "def'", "7"}, conversion_error, 2);
  check_both({"'abc", "", "def'"}, conversion_error, 3);
  // A delimiter at a record end closes the string; the next record's
  // delimiter does not double it.
  check_both({"'abc'", "'def"}, conversion_error, 1);
  check_both({"'abc"}, end_of_file, 1);
  check_both({"'abc''"}, end_of_file, 1);
  check_both({"\"abc'", "x"}, end_of_file, 2);
}

}  // namespace
}  // namespace textio
