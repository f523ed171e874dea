/*
 * Turns the command-line arguments into a set of options with a request (run, help, version or
 * refused), and builds the usage text. Parsing walks the arguments once, finds each option in a
 * constant table and has its value checked and stored through the member pointer in that table
 * row. The first problem ends the walk with a one-line refusal that starts with the offending name
 * or argument. Rules that tie several options together are checked after the walk, so options and
 * the series may come in any order. No file is opened here, and no state is kept between calls.
 */
#include "params/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "params/workers.h"
#include "textio/record_input.h"
#include "textio/statements.h"

namespace params {
namespace {

enum class Kind { integer, real, file, name, rule };

// One option: its name, what its value is, and where it goes.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// A row sets at most one member pointer, and it must suit the kind: an integer row sets either the
// plain or the optional integer, a real row the real, and file and name rows the text. The
// optional members let later code tell an option left out from one given.
struct OptionRule {
  std::string_view name;
  Kind kind;
  // An integer's range, low to high inclusive; a real's, strictly between.
  double low = 0;
  double high = 0;
  int Options::*integer = nullptr;
  std::optional<int> Options::*optional_integer = nullptr;
  double Options::*real = nullptr;
  std::optional<std::string> Options::*text = nullptr;
};

// The rows are initialised by position, so the nullptr entries skip the pointers before the one
// that is meant. The --rule row has no pointer at all, because take_value writes that option
// itself.
constexpr OptionRule rules[] = {
    {"--count", Kind::integer, 1, textio::series_capacity, &Options::count},
    {"--max-delay", Kind::integer, 1, 1000, nullptr, &Options::max_delay},
    {"--bins", Kind::integer, 2, 1000, nullptr, &Options::bins},
    {"--max-dim", Kind::integer, 1, 20, &Options::max_dim},
    {"--delay", Kind::integer, 1, 10000, nullptr, &Options::delay},
    {"--ratio", Kind::real, 1, unbounded, nullptr, nullptr, &Options::ratio},
    {"--theiler", Kind::integer, 0, 10000, &Options::theiler},
    {"--threshold", Kind::real, 0, 100, nullptr, nullptr, &Options::threshold},
    {"--min-counted", Kind::integer, 1, textio::series_capacity, &Options::min_counted},
    {"--rule", Kind::rule},
    {"--output", Kind::file, 0, 0, nullptr, nullptr, nullptr, &Options::output},
    {"--answers", Kind::file, 0, 0, nullptr, nullptr, nullptr, &Options::answers},
    {"--matrix", Kind::name, 0, 0, nullptr, nullptr, nullptr, &Options::matrix},
    {"--threads", Kind::integer, 1, max_threads, nullptr, &Options::threads},
};
constexpr std::size_t rule_count = sizeof rules / sizeof rules[0];

// A decimal integer, the whole text, within the rule's range.
bool read_integer(std::string_view text, const OptionRule& rule, int& value) {
  // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" are refused, as is an
  // empty text. The test on stop refuses trailing characters: "12x" stops at the x. A number too
  // large for an int comes back as an error, not as a wrapped value.
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= rule.low && value <= rule.high;
}

// A finite decimal number, the whole text, strictly within the rule's range.
bool read_real(std::string_view text, const OptionRule& rule, double& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", hence the test for a finite value. Both bounds are
  // excluded: with --ratio, 1 is refused and 1.5 or 1e1 is taken.
  return error == std::errc() && stop == end && std::isfinite(value) && value > rule.low && value < rule.high;
}

// A bound of a range as the usage line shows it: a whole number.
std::string bound_text(double bound) { return std::to_string(static_cast<long long>(bound)); }

std::string range_text(const OptionRule& rule) {
  if (rule.kind == Kind::integer) {
    return "must be an integer from " + bound_text(rule.low) + " to " + bound_text(rule.high);
  }
  std::string text = "must be a number above " + bound_text(rule.low);
  // An unbounded rule must not reach bound_text, since converting infinity to an integer is
  // undefined; its message names the lower bound only.
  if (rule.high != unbounded) text += " and below " + bound_text(rule.high);
  return text;
}

// What a name that the answers hold must be, after "must be" and a noun.
std::string answer_name_rule() {
  return "1 to " + std::to_string(textio::name_length) +
         " characters on one line, without blanks at its ends";
}

// Stores `text` as the value of `rule`; the refusal, or an empty string.
std::string take_value(const OptionRule& rule, std::string_view text, Options& options) {
  // The value is parsed into a local and stored only once it has passed, so a refused text leaves
  // the options as they were. Every message starts with the option's name.
  std::string head = std::string(rule.name) + ": ";
  switch (rule.kind) {
    case Kind::integer: {
      int value = 0;
      if (!read_integer(text, rule, value)) return head + range_text(rule);
      if (rule.integer != nullptr) {
        options.*rule.integer = value;
      } else {
        options.*rule.optional_integer = value;
      }
      return {};
    }
    case Kind::real: {
      double value = 0;
      if (!read_real(text, rule, value)) return head + range_text(rule);
      options.*rule.real = value;
      return {};
    }
    case Kind::file:
      if (text.empty()) return head + "needs a file name";
      options.*rule.text = std::string(text);
      return {};
    case Kind::name:
      if (!fits_answer(text)) return head + "must be a name of " + answer_name_rule();
      options.*rule.text = std::string(text);
      return {};
    case Kind::rule:
      if (text == "fnn") {
        options.rule = DimensionRule::false_neighbours;
      } else if (text == "cao") {
        options.rule = DimensionRule::cao;
      } else {
        return head + "must be fnn or cao";
      }
      return {};
  }
  // Every kind returns inside the switch; this line only gives the function a result on the path
  // after it.
  return {};
}

// The result starts from a fresh CommandLine, so options stored before the problem was met are not
// passed on with the refusal.
CommandLine refused(std::string refusal) {
  CommandLine line;
  line.request = CommandLine::Request::refused;
  line.refusal = std::move(refusal);
  return line;
}

}  // namespace

bool fits_answer(std::string_view name) {
  if (name.empty() || name.size() > textio::name_length) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  // The explicit length 3 keeps the NUL in the set; without it the view would end just before that
  // character.
  if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  // A name that consists of the end-of-file mark alone is refused, though the mark may occur
  // within a longer name.
  return name != std::string_view(&textio::end_of_file_mark, 1);
}

CommandLine parse_command_line(std::span<const char* const> arguments) {
  CommandLine line;
  // Runs parallel to the rules table: entry k tells whether the option of row k has been seen.
  bool given[rule_count] = {};
  bool have_series = false;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    std::string_view argument = arguments[at];
    // A lone "-" is too short to be an option and so counts as the series. After "--" every
    // argument does, which allows a series name that begins with a dash.
    const bool is_option = !options_ended && argument.size() > 1 && argument.front() == '-';
    if (!is_option) {
      if (have_series) return refused(std::string(argument) + ": only one series file can be given");
      line.options.series = std::string(argument);
      have_series = true;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> attached;
    // Only the first equals sign separates, so --output=a=b gives the value "a=b". With --output=
    // the attached value is present but empty: it is refused as a missing file name, and the next
    // argument is not taken in its place.
    if (std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      attached = argument.substr(equals + 1);
    }
    if (name == "--help" || name == "--version") {
      if (attached) return refused(std::string(name) + ": takes no value");
      // Returns at once: the arguments after it are not looked at and no series is needed, but a
      // problem in an earlier argument has already been refused.
      line.request = name == "--help" ? CommandLine::Request::help : CommandLine::Request::version;
      return line;
    }
    std::size_t index = 0;
    while (index < rule_count && rules[index].name != name) ++index;
    if (index == rule_count) return refused(std::string(name) + ": unknown option");
    const OptionRule& rule = rules[index];
    if (given[index]) return refused(std::string(rule.name) + ": given twice");
    given[index] = true;
    std::string_view value;
    if (attached) {
      value = *attached;
    } else if (at + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, even with a leading dash: "--theiler
      // -5" reaches the range check as -5. Advancing the index keeps the loop from reading the
      // value again as an argument.
      value = arguments[++at];
    } else {
      return refused(std::string(rule.name) + ": needs a value");
    }
    if (std::string refusal = take_value(rule, value, line.options); !refusal.empty())
      return refused(refusal);
  }

  const Options& options = line.options;
  if (!have_series) return refused("no series file given");
  if (options.answers && !options.matrix) return refused("--answers: needs --matrix NAME as well");
  if (options.matrix && !options.answers) return refused("--matrix: needs --answers FILE as well");
  if (options.answers && options.series == standard_input_name) {
    return refused("--answers: needs a series file, not standard input");
  }
  // The answers hold the series name as well, so it must meet the same rule as the matrix name,
  // which take_value has already checked. Without --answers any series name is accepted here.
  if (options.answers && !fits_answer(options.series)) {
    return refused("--answers: the series name must be " + answer_name_rule());
  }
  line.request = CommandLine::Request::run;
  return line;
}

std::string usage_text(std::string_view line_end) {
  const std::string capacity = std::to_string(textio::series_capacity);
  // Within the parentheses the range comes first and the default after the semicolon. Apart from
  // the capacity, the ranges are written out by hand, so a change to the rules table has to be
  // made here too.
  const std::string lines[] = {
      "Usage: delay-embed-params [OPTION]... SERIES",
      "Read the series in the file SERIES as delay-embed reads it and print the",
      "average mutual information over the delays, the fraction of false nearest",
      "neighbours and Cao's E1 and E2 over the embedding dimensions, and the delay",
      "and the dimension they suggest. With SERIES -, read standard input (a file",
      "named - is ./-).",
      "",
      "  --count N       read at most N values (1 to " + capacity + "; " + capacity + ")",
      "  --max-delay T   the mutual information for the delays 0 to T (1 to 1000;",
      "                  20, and up to 1000 while no minimum shows and the series",
      "                  is long enough)",
      "  --bins B        over B equal boxes (2 to 1000; floor(sqrt((n - T) / 5)),",
      "                  at least 2 and at most 16)",
      "  --max-dim M     the dimension curves for m = 1 to M (1 to 20; 10)",
      "  --delay d       at the delay d (1 to 10000; the suggested delay)",
      "  --ratio R       the false-neighbour ratio (a number above 1; 10)",
      "  --theiler W     neighbours more than W indexes apart (0 to 10000; 0)",
      "  --threshold P   suggest the first dimension with fewer than P % false",
      "                  nearest neighbours (above 0 and below 100; 1)",
      "  --min-counted K that rest on at least K counted points (1 to " + capacity + "; 100)",
      "  --rule RULE     the dimension suggested: fnn, by the false nearest",
      "                  neighbours, or cao, by Cao's E1 (fnn)",
      "  --output FILE   write the tables to the new file FILE",
      "  --answers FILE  also write the five answers of delay-embed to the new",
      "                  file FILE, for FOR_READ=FILE delay-embed",
      "  --matrix NAME   the matrix file that those answers name",
      "  --threads N     search with N threads (1 to 256; as many as the processors",
      "                  the run may use); the results are the same for any N",
      "  --help          print this text",
      "  --version       print the version",
      "",
      "The new files are created before the series is read, and removed again",
      "when the run fails.",
      "",
      "On a terminal, a run that takes longer than a second shows the step it is",
      "at on one line of standard error, and erases it before it ends.",
      "",
      "Exit status: 0 done; 3 no delay or no dimension is suggested (the note on",
      "standard error says why); 4 a usage error, a file that cannot be created or",
      "written, or a series that cannot be analysed; a series that delay-embed",
      "refuses ends with that diagnostic's status.",
  };
  std::string text;
  for (const std::string& each : lines) {
    text += each;
    // The caller chooses the line end, and the last line gets one as well.
    text += line_end;
  }
  return text;
}

}  // namespace params
