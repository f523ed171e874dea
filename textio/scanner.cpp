// The free-form value scan of one read statement: passes over blanks, tabs
// and blank records to the first value, classifies it (slash, null, logical,
// quoted string, pair, numeric token with or without a repeat count), checks
// its characters and hands a numeric token to the conversions. The records
// come from a RecordSource; the scan stops consuming the moment it has its
// answer, which leaves the rest of the last record to be dropped and the
// source positioned for the next statement.
#include "textio/scanner.h"

#include "textio/characters.h"
#include "textio/convert.h"
#include "textio/link_inline.h"

namespace textio {
namespace {

// One statement's position in its records. Holds no characters of its own:
// the current record stays the source's until the next one is asked for.
class Scanner {
 public:
  explicit Scanner(RecordSource& source) : source_(source) {}

  // Only a value, or the end of the stream after a pair's first value,
  // leaves the item set; a failure after that value takes it back.
  [[gnu::always_inline]] ScanResult statement(std::string_view first_record, ItemKind kind) {
    pos_ = first_record.data();
    end_ = first_record.data() + first_record.size();
    if (!skip_separators()) return outcome_only(ScanOutcome::end_of_file);
    return item(kind, true, true);
  }

 private:
  static ScanResult outcome_only(ScanOutcome outcome) { return {0, outcome, 0.0f}; }
  static ScanResult item_value(std::int32_t value) { return {value, ScanOutcome::value, 0.0f}; }
  static ScanResult item_value(float value) { return {0, ScanOutcome::value, value}; }

  bool next_record() {
    std::string_view record;
    if (!source_.next_record(record)) return false;
    pos_ = record.data();
    end_ = record.data() + record.size();
    return true;
  }

  // Passes over blanks, tabs and record ends; false when the stream ends
  // first. On true, pos_ is at a character that is neither blank nor tab.
  bool skip_separators() {
    for (;;) {
      for (const char* p = pos_; p != end_; ++p) {
        if (!is_value_space(*p)) {
          pos_ = p;
          return true;
        }
      }
      if (!next_record()) return false;
    }
  }

  // Classifies the value at pos_ and scans it. A repeat count may stand
  // before a value only once, and a pair cannot hold another pair; both
  // limits also keep the recursion to a few levels.
  [[gnu::always_inline]] ScanResult item(ItemKind kind, bool repeat_allowed, bool pair_allowed) {
    const char c = *pos_;
    // A digit or a sign can only begin a numeric token; any other character
    // is looked at first.
    if (!is_digit(c) && !is_sign(c)) {
      switch (c) {
        case '/':
        case ',': return outcome_only(ScanOutcome::unchanged);
        case ')': return outcome_only(ScanOutcome::syntax_error);
        case '(':
          if (!pair_allowed) return outcome_only(ScanOutcome::syntax_error);
          return pair(kind, repeat_allowed);
        case '\'':
        case '"': return outcome_only(quoted_string(c));
        case 'T':
        case 't':
        case 'F':
        case 'f': return logical(kind, c);
        case '.':
          if (end_ - pos_ > 1 && is_logical_letter(pos_[1])) {
            return logical(kind, pos_[1]);
          }
          break;
        default: break;
      }
    }
    // A numeric token: its character check, its reading and its conversion
    // in one walk (convert.cpp).
    if (kind == ItemKind::real_item) {
      return numeric(kind, read_real_token(pos_, end_), repeat_allowed, pair_allowed);
    }
    return numeric(kind, read_integer_token(pos_, end_), repeat_allowed, pair_allowed);
  }

  // The numeric token at pos_ as read for the item.
  template <typename Value>
  ScanResult numeric(ItemKind kind, const TokenReading<Value>& token, bool repeat_allowed,
                     bool pair_allowed) {
    switch (token.outcome) {
      case TokenOutcome::syntax_error: return outcome_only(ScanOutcome::syntax_error);
      case TokenOutcome::conversion_error: return outcome_only(ScanOutcome::conversion_error);
      case TokenOutcome::converted: pos_ += token.length; return item_value(token.value);
      case TokenOutcome::repeat_count: break;
    }
    const std::string_view count(pos_, token.length);
    pos_ += token.length + 1;  // with the "*"
    return repeated_item(kind, count, repeat_allowed, pair_allowed);
  }

  // After "count*": r null values, or the one value written directly after
  // the "*".
  ScanResult repeated_item(ItemKind kind, std::string_view count, bool repeat_allowed, bool pair_allowed) {
    if (!repeat_allowed) return outcome_only(ScanOutcome::syntax_error);
    // The count only has to be a valid integer; its value (zero and
    // negative ones too) does not matter to a one-item statement.
    if (convert_repeat_count(count).outcome != TokenOutcome::converted) {
      return outcome_only(ScanOutcome::conversion_error);
    }
    if (pos_ == end_ || is_value_space(*pos_) || *pos_ == ',') {
      return outcome_only(ScanOutcome::unchanged);  // r null values
    }
    return item(kind, false, pair_allowed);
  }

  // A logical token: only its first letter counts. The rest is passed over
  // so that a pair can go on after it.
  ScanResult logical(ItemKind kind, char letter) {
    while (pos_ != end_ && !is_token_delimiter(*pos_)) ++pos_;
    const bool truth = letter == 'T' || letter == 't';
    if (kind == ItemKind::integer_item) return item_value(truth ? -1 : 0);
    return item_value(truth ? -1.0f : 0.0f);
  }

  // A quoted string never gives a value to a numeric item; only its length
  // decides between the two diagnostics, so the characters are counted, not
  // kept. The holding area overflows at the first character beyond it,
  // before the closing delimiter is looked for. A delimiter at the end of a
  // record closes the string: doubling is only seen within one record.
  ScanOutcome quoted_string(char delimiter) {
    ++pos_;
    std::size_t length = 0;
    for (;;) {
      if (pos_ == end_) {
        if (!next_record()) return ScanOutcome::end_of_file;
        continue;
      }
      const char c = *pos_++;
      if (c == delimiter) {
        if (pos_ == end_ || *pos_ != delimiter) return ScanOutcome::conversion_error;
        ++pos_;
      }
      if (++length > string_area_size) return ScanOutcome::syntax_error;
    }
  }

  // A parenthesised pair. An integer item takes the first value and leaves
  // the rest; a real item takes it too but also needs the closing text, and
  // keeps the first value when the stream ends while that text is sought.
  ScanResult pair(ItemKind kind, bool repeat_allowed) {
    ++pos_;
    if (!skip_separators()) return outcome_only(ScanOutcome::end_of_file);
    ScanResult first = item(kind, repeat_allowed, false);
    if (first.outcome != ScanOutcome::value || kind == ItemKind::integer_item) return first;
    if (!skip_separators()) {
      first.outcome = ScanOutcome::value_then_end_of_file;
      return first;
    }
    if (!closing_text()) return outcome_only(ScanOutcome::syntax_error);
    return first;
  }

  // The text after a pair's first value, from its ",": an optional sign,
  // digits, optionally "." and digits, optionally an exponent letter and
  // digits, then ")" directly, all on the current record.
  bool closing_text() {
    if (*pos_ != ',') return false;
    ++pos_;
    if (pos_ != end_ && is_sign(*pos_)) ++pos_;
    if (pos_ == end_ || !is_digit(*pos_)) return false;
    skip_digits();
    if (pos_ != end_ && *pos_ == '.') {
      ++pos_;
      skip_digits();
    }
    if (pos_ != end_ && is_exponent_letter(*pos_)) {
      ++pos_;
      skip_digits();
    }
    return pos_ != end_ && *pos_ == ')';
  }

  void skip_digits() {
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  }

  RecordSource& source_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace

// Inlined into the read statements (textio/link_inline.h).
TEXTIO_LINK_INLINE_BEGIN
ScanResult scan_statement(std::string_view first_record, RecordSource& source, ItemKind kind) {
  return Scanner(source).statement(first_record, kind);
}
TEXTIO_LINK_INLINE_END

}  // namespace textio
