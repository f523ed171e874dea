// Fuzz target for the free-form value scan. The input bytes are cut into
// records at each line feed (as a file's lines, the last one counting
// without a line end) and read statement after statement until end of file:
// once with every statement an integer item, once with every one a real
// item, once alternating. Each statement is checked against what it may do
// to its records and result, and a statement whose value lies within one
// record and is a slash, a null, ")", a logical value or a numeric token
// without a repeat count is checked against a model of the scan built here
// from the rules, not from the scanner's own walk; so is a pair whose first
// value (and, for a real item, its closing text) lies on the record of its
// "(". The value of a numeric token is the one the exact conversion of the
// test support gives, which shares no code with the tool's.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/support/exact_convert.h"
#include "tests/support/scan_source.h"
#include "textio/scanner.h"

namespace {

using textio::ItemKind;
using textio::ScanOutcome;
using textio::ScanResult;

[[noreturn]] void fail(const char* what) {
  std::fputs("scanner_fuzz: ", stderr);
  std::fputs(what, stderr);
  std::fputs("\n", stderr);
  std::abort();
}

void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

// Hands out the records in order and watches the scanner's use of them: no
// record beyond the last, and no further request once one found the end.
class Records : public textio::RecordSource {
 public:
  explicit Records(const std::vector<std::string_view>& records) : records_(records) {}

  bool next_record(std::string_view& record) override {
    require(!ended_, "a record was asked for after the end of the stream");
    if (next_ == records_.size()) {
      ended_ = true;
      return false;
    }
    record = records_[next_++];
    return true;
  }

  std::size_t next() const { return next_; }
  bool exhausted() const { return next_ == records_.size(); }
  // Each statement may meet the end of the stream once.
  void begin_statement() { ended_ = false; }

 private:
  const std::vector<std::string_view>& records_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool terminator(char c) { return blank(c) || c == ',' || c == '/' || c == ')'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool sign(char c) { return c == '+' || c == '-'; }
bool exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q'; }
bool logical_letter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

// The character rules of a numeric token, stated per sign-separated piece:
// only the allowed characters, at most one "." and one exponent letter in
// the whole token; every piece after a sign, and the last piece, holds a
// digit; an exponent letter has a digit before it within its piece.
bool valid_numeric_token(std::string_view token) {
  int points = 0;
  int letters = 0;
  bool piece_has_digit = false;
  bool after_sign = false;
  for (const char c : token) {
    if (digit(c)) {
      piece_has_digit = true;
    } else if (sign(c)) {
      if (after_sign && !piece_has_digit) return false;
      after_sign = true;
      piece_has_digit = false;
    } else if (c == '.') {
      ++points;
    } else if (exponent_letter(c)) {
      if (!piece_has_digit) return false;
      ++letters;
    } else {
      return false;
    }
  }
  return points <= 1 && letters <= 1 && piece_has_digit;
}

// What the model expects of one statement, when it has an opinion.
struct Expectation {
  bool known;
  ScanOutcome outcome;
  std::size_t last_record;  // index of the last record the statement touches
  bool logical_truth;
  std::string_view token;  // a numeric token to convert
};

constexpr Expectation unknown{false, ScanOutcome::value, 0, false, {}};

// The text after a real pair's first value, from its ",": sign, digits,
// "." and digits, exponent letter and digits, ")" - each piece optional
// but the first digits.
bool valid_closing_text(std::string_view text) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  if (at(i) != ',') return false;
  ++i;
  if (sign(at(i))) ++i;
  const std::size_t digits_from = i;
  while (digit(at(i))) ++i;
  if (i == digits_from) return false;
  if (at(i) == '.') {
    for (++i; digit(at(i));) ++i;
  }
  if (exponent_letter(at(i))) {
    for (++i; digit(at(i));) ++i;
  }
  return at(i) == ')';
}

// One value at text[i] (not blank): the outcome when the model knows it,
// and where the value ends.
struct ModelValue {
  Expectation expectation;
  std::size_t end;
};

ModelValue model_value(std::string_view text, std::size_t i, std::size_t r) {
  const char c = text[i];
  if (c == '/' || c == ',') return {{true, ScanOutcome::unchanged, r, false, {}}, i};
  if (c == ')') return {{true, ScanOutcome::syntax_error, r, false, {}}, i};
  if (c == '(' || c == '\'' || c == '"') return {unknown, i};
  std::size_t end = i;
  while (end < text.size() && !terminator(text[end])) ++end;
  const bool point_logical = c == '.' && i + 1 < text.size() && logical_letter(text[i + 1]);
  if (logical_letter(c) || point_logical) {
    const char letter = point_logical ? text[i + 1] : c;
    return {{true, ScanOutcome::value, r, letter == 'T' || letter == 't', {}}, end};
  }
  const std::string_view token = text.substr(i, end - i);
  if (token.find('*') != std::string_view::npos) return {unknown, i};  // a repeat count
  if (!valid_numeric_token(token)) return {{true, ScanOutcome::syntax_error, r, false, {}}, end};
  return {{true, ScanOutcome::value, r, false, token}, end};
}

bool converts(const Expectation& e, ItemKind kind) {
  if (e.token.empty()) return true;  // a logical value
  return kind == ItemKind::integer_item ? reference::convert_integer_exactly(e.token).ok
                                        : reference::convert_real_exactly(e.token).ok;
}

Expectation model(const std::vector<std::string_view>& records, std::size_t first, ItemKind kind) {
  for (std::size_t r = first; r < records.size(); ++r) {
    const std::string_view record = records[r];
    std::size_t i = 0;
    while (i < record.size() && blank(record[i])) ++i;
    if (i == record.size()) continue;  // a blank record is passed over
    if (record[i] != '(') return model_value(record, i, r).expectation;

    // A pair whose first value lies on the same record as its "(".
    for (++i; i < record.size() && blank(record[i]);) ++i;
    if (i == record.size()) return unknown;
    if (record[i] == '(') return {true, ScanOutcome::syntax_error, r, false, {}};
    const ModelValue first_value = model_value(record, i, r);
    const Expectation& e = first_value.expectation;
    if (!e.known || e.outcome != ScanOutcome::value || kind == ItemKind::integer_item || !converts(e, kind)) {
      return e;
    }
    std::size_t after = first_value.end;
    while (after < record.size() && blank(record[after])) ++after;
    if (after == record.size()) return unknown;  // the closing text may follow on later records
    if (!valid_closing_text(record.substr(after))) return {true, ScanOutcome::syntax_error, r, false, {}};
    return e;
  }
  return {true, ScanOutcome::end_of_file, records.size(), false, {}};
}

void check_against_model(const Expectation& expected, const ScanResult& result, ItemKind kind,
                         std::size_t taken_to) {
  if (!expected.known) return;
  if (expected.outcome == ScanOutcome::end_of_file) {
    require(result.outcome == ScanOutcome::end_of_file, "only blank records left, but no end of file");
    return;
  }
  require(taken_to == expected.last_record + 1, "the value's record is not the last one taken");
  ScanOutcome outcome = expected.outcome;
  std::int32_t integer = 0;
  float real = 0.0f;
  if (outcome == ScanOutcome::value && expected.token.empty()) {
    integer = expected.logical_truth ? -1 : 0;
    real = expected.logical_truth ? -1.0f : 0.0f;
  } else if (outcome == ScanOutcome::value) {
    if (kind == ItemKind::integer_item) {
      const reference::ExactInteger c = reference::convert_integer_exactly(expected.token);
      if (!c.ok) outcome = ScanOutcome::conversion_error;
      integer = c.value;
    } else {
      const reference::ExactReal c = reference::convert_real_exactly(expected.token);
      if (!c.ok) outcome = ScanOutcome::conversion_error;
      real = c.value;
    }
  }
  require(result.outcome == outcome, "outcome differs from the model");
  if (outcome != ScanOutcome::value) return;
  if (kind == ItemKind::integer_item) {
    require(result.integer == integer, "integer value differs from the model");
  } else {
    require(std::bit_cast<std::uint32_t>(result.real) == std::bit_cast<std::uint32_t>(real),
            "real value differs from the model");
  }
}

// Whether any record of the statement holds a "(": the only way an end of
// file can leave the item set.
bool touches_pair(const std::vector<std::string_view>& records, std::size_t from, std::size_t to) {
  for (std::size_t r = from; r < to; ++r) {
    if (records[r].find('(') != std::string_view::npos) return true;
  }
  return false;
}

enum class Pass { integer_only, real_only, alternating };

void read_to_end(const std::vector<std::string_view>& records, Pass pass) {
  Records source(records);
  for (std::size_t statement = 0;; ++statement) {
    require(statement <= records.size(), "more statements than records");
    const ItemKind kind = pass == Pass::integer_only || (pass == Pass::alternating && statement % 2 == 0)
                              ? ItemKind::integer_item
                              : ItemKind::real_item;
    const std::size_t first = source.next();
    const Expectation expected = model(records, first, kind);
    source.begin_statement();
    const ScanResult result = test_support::scan_statement(source, kind);
    const std::size_t taken_to = source.next();

    const bool at_end =
        result.outcome == ScanOutcome::end_of_file || result.outcome == ScanOutcome::value_then_end_of_file;
    switch (result.outcome) {
      case ScanOutcome::value:
      case ScanOutcome::end_of_file:
      case ScanOutcome::unchanged:
      case ScanOutcome::syntax_error:
      case ScanOutcome::conversion_error: break;
      case ScanOutcome::value_then_end_of_file:
        require(kind == ItemKind::real_item && touches_pair(records, first, taken_to),
                "end of file set the item outside a real pair");
        break;
      default: fail("an outcome outside the enumeration");
    }
    if (at_end) {
      require(source.exhausted(), "end of file with records left");
    } else {
      require(taken_to > first, "a statement that ended without taking a record");
    }
    check_against_model(expected, result, kind, taken_to);
    if (at_end) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      records.push_back(bytes.substr(start));
      break;
    }
    records.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  read_to_end(records, Pass::integer_only);
  read_to_end(records, Pass::real_only);
  read_to_end(records, Pass::alternating);
  return 0;
}
