// The command line of delay-embed-params: every refusal with its text, the
// values at the edges of every range, and what a good command line sets.
#include "params/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/program.h"

namespace {

using params::CommandLine;

// The collected pointers lead into the strings of `words`, so they are good only while `words`
// lives. With a braced list at the call, that is until the end of the calling statement. The tests
// read the returned CommandLine after that, so its options cannot lean on these pointers.
CommandLine parse(const std::vector<std::string>& words) {
  std::vector<const char*> pointers;
  // The loop variable has to be a reference. A copy would die at the end of each turn and leave
  // its c_str() pointer dangling. A word with a zero byte inside would be cut there, because only
  // the pointer is passed on.
  for (const std::string& word : words) pointers.push_back(word.c_str());
  return params::parse_command_line(pointers);
}

// The two sides of the length limit for names: 64 characters are the longest that fit, 65 are one
// too many. Both the --matrix name and the series name are held to this limit when --answers is
// given.
const std::string name_64(64, 'n');
const std::string name_65(65, 'n');

// One command line and the text it must be refused with. The words stand without the program's
// name in front. The text is compared whole, so rewording a message or moving a limit means
// changing its rows here too.
struct RefusedCase {
  std::vector<std::string> words;
  std::string refusal;
};

// Several rows hold two faults and so pin which one is reported. "--answers o --answers p" also
// lacks --matrix, yet the repetition is named: a missing partner counts only if nothing was wrong
// before. Repeating an option is refused even with the same value, as in "--count 5 --count 5".
TEST(ParamsOptions, EveryRefusalHasItsText) {
  // Some values are chosen for how they could slip through a parser. "--count=5=6" must split at
  // the first equals sign, leaving the bad value "5=6"; a split at the last would give an unknown
  // option "--count=5". The twenty nines exceed a 64-bit integer and must not wrap into the range.
  // "1e999" exceeds a double and is refused like "inf".
  const RefusedCase cases[] = {
      {{}, "no series file given"},
      {{"--count", "5"}, "no series file given"},
      {{"a.dat", "b.dat"}, "b.dat: only one series file can be given"},
      {{"--colour", "a.dat"}, "--colour: unknown option"},
      {{"-c", "a.dat"}, "-c: unknown option"},
      {{"--count=5=6", "a.dat"}, "--count: must be an integer from 1 to 50000"},
      {{"--Count", "5", "a.dat"}, "--Count: unknown option"},
      {{"--help=yes"}, "--help: takes no value"},
      {{"--version=1"}, "--version: takes no value"},
      {{"a.dat", "--count"}, "--count: needs a value"},
      {{"a.dat", "--ratio"}, "--ratio: needs a value"},
      {{"a.dat", "--output"}, "--output: needs a value"},
      {{"a.dat", "--count", "0"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "50001"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "-1"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "+5"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", " 5"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "5 "}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "5.0"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "1e3"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", ""}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--count", "99999999999999999999"}, "--count: must be an integer from 1 to 50000"},
      {{"a.dat", "--max-delay", "0"}, "--max-delay: must be an integer from 1 to 1000"},
      {{"a.dat", "--max-delay", "1001"}, "--max-delay: must be an integer from 1 to 1000"},
      {{"a.dat", "--bins", "1"}, "--bins: must be an integer from 2 to 1000"},
      {{"a.dat", "--bins", "1001"}, "--bins: must be an integer from 2 to 1000"},
      {{"a.dat", "--max-dim", "0"}, "--max-dim: must be an integer from 1 to 20"},
      {{"a.dat", "--max-dim", "21"}, "--max-dim: must be an integer from 1 to 20"},
      {{"a.dat", "--max-dim", "x"}, "--max-dim: must be an integer from 1 to 20"},
      {{"a.dat", "--delay", "0"}, "--delay: must be an integer from 1 to 10000"},
      {{"a.dat", "--delay", "10001"}, "--delay: must be an integer from 1 to 10000"},
      {{"a.dat", "--theiler", "-1"}, "--theiler: must be an integer from 0 to 10000"},
      {{"a.dat", "--theiler", "10001"}, "--theiler: must be an integer from 0 to 10000"},
      {{"a.dat", "--threads", "0"}, "--threads: must be an integer from 1 to 256"},
      {{"a.dat", "--threads", "257"}, "--threads: must be an integer from 1 to 256"},
      {{"a.dat", "--threads", "all"}, "--threads: must be an integer from 1 to 256"},
      {{"a.dat", "--ratio", "1"}, "--ratio: must be a number above 1"},
      {{"a.dat", "--ratio", "0.5"}, "--ratio: must be a number above 1"},
      {{"a.dat", "--ratio", "inf"}, "--ratio: must be a number above 1"},
      {{"a.dat", "--ratio", "nan"}, "--ratio: must be a number above 1"},
      {{"a.dat", "--ratio", "1e999"}, "--ratio: must be a number above 1"},
      {{"a.dat", "--ratio", "10x"}, "--ratio: must be a number above 1"},
      {{"a.dat", "--ratio", ""}, "--ratio: must be a number above 1"},
      {{"a.dat", "--threshold", "0"}, "--threshold: must be a number above 0 and below 100"},
      {{"a.dat", "--threshold", "-0.5"}, "--threshold: must be a number above 0 and below 100"},
      {{"a.dat", "--threshold", "100"}, "--threshold: must be a number above 0 and below 100"},
      {{"a.dat", "--threshold", "one"}, "--threshold: must be a number above 0 and below 100"},
      {{"a.dat", "--min-counted", "0"}, "--min-counted: must be an integer from 1 to 50000"},
      {{"a.dat", "--min-counted", "50001"}, "--min-counted: must be an integer from 1 to 50000"},
      {{"a.dat", "--rule", "FNN"}, "--rule: must be fnn or cao"},
      {{"a.dat", "--rule", ""}, "--rule: must be fnn or cao"},
      {{"a.dat", "--rule=cao "}, "--rule: must be fnn or cao"},
      {{"a.dat", "--rule"}, "--rule: needs a value"},
      {{"a.dat", "--output", ""}, "--output: needs a file name"},
      {{"a.dat", "--answers=", "--matrix", "m"}, "--answers: needs a file name"},
      {{"a.dat", "--answers", "f", "--matrix", ""},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--answers", "f", "--matrix", "   "},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--answers", "f", "--matrix", name_65},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--answers", "f", "--matrix", "two\nlines"},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--answers", "f", "--matrix", "ends\r"},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--answers", "f", "--matrix", " m"},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--answers", "f", "--matrix", "\x1a"},
       "--matrix: must be a name of 1 to 64 characters on one line, without blanks at its ends"},
      {{" a.dat", "--answers", "f", "--matrix", "m"},
       "--answers: the series name must be 1 to 64 characters on one line, without blanks at its ends"},
      {{"-", "--answers", "f", "--matrix", "m"}, "--answers: needs a series file, not standard input"},
      {{"a.dat", "--answers", "f"}, "--answers: needs --matrix NAME as well"},
      {{"a.dat", "--matrix", "m"}, "--matrix: needs --answers FILE as well"},
      {{name_65, "--answers", "f", "--matrix", "m"},
       "--answers: the series name must be 1 to 64 characters on one line, without blanks at its ends"},
      {{"a\nb", "--answers", "f", "--matrix", "m"},
       "--answers: the series name must be 1 to 64 characters on one line, without blanks at its ends"},
      {{"a.dat", "--count", "5", "--count", "5"}, "--count: given twice"},
      {{"a.dat", "--max-delay=3", "--max-delay", "3"}, "--max-delay: given twice"},
      {{"a.dat", "--bins", "4", "--bins=4"}, "--bins: given twice"},
      {{"a.dat", "--max-dim", "2", "--max-dim", "3"}, "--max-dim: given twice"},
      {{"a.dat", "--delay", "2", "--delay", "3"}, "--delay: given twice"},
      {{"a.dat", "--ratio", "2", "--ratio", "3"}, "--ratio: given twice"},
      {{"a.dat", "--theiler", "2", "--theiler", "3"}, "--theiler: given twice"},
      {{"a.dat", "--threshold", "2", "--threshold", "3"}, "--threshold: given twice"},
      {{"a.dat", "--min-counted", "2", "--min-counted", "2"}, "--min-counted: given twice"},
      {{"a.dat", "--rule", "cao", "--rule", "fnn"}, "--rule: given twice"},
      {{"a.dat", "--output", "o", "--output", "p"}, "--output: given twice"},
      {{"a.dat", "--answers", "o", "--answers", "p"}, "--answers: given twice"},
      {{"a.dat", "--matrix", "o", "--matrix", "p"}, "--matrix: given twice"},
      {{"a.dat", "--threads", "1", "--threads=2"}, "--threads: given twice"},
      // A refusal is given where it is met: the first wrong argument.
      {{"--max-dim", "0", "--bins", "1", "a.dat"}, "--max-dim: must be an integer from 1 to 20"},
      {{"--max-dim", "0", "--help"}, "--max-dim: must be an integer from 1 to 20"},
  };
  for (const RefusedCase& each : cases) {
    // The brackets make blanks and empty words visible in a failure: the words "a.dat", "--count",
    // " 5" are shown as "[a.dat] [--count] [ 5] ".
    std::string shown;
    for (const std::string& word : each.words) shown += "[" + word + "] ";
    SCOPED_TRACE(shown);
    CommandLine line = parse(each.words);
    // These checks are not fatal, so a wrong row reports both its request and its text, and the
    // rows after it still run.
    EXPECT_EQ(line.request, CommandLine::Request::refused);
    EXPECT_EQ(line.refusal, each.refusal);
  }
}

// Two command lines cover opposite ends: where the first gives the lowest value of an integer
// option, the second gives the highest, and the other way round. They mix "--name=value" with
// "--name value" and put the series between options, so neither the form nor the place may matter.
TEST(ParamsOptions, RangeEdgesAndBothValueFormsAreTaken) {
  CommandLine line =
      parse({"--count=1",     "--max-delay", "1000",      "--bins",    "2",         "--max-dim=20", "--delay",
             "10000",         "--ratio",     "1.0000001", "--theiler", "10000",     "--threshold",  "99.99",
             "--output",      "out.txt",     "--answers", "a.txt",     "--matrix",  name_64,        "s.dat",
             "--min-counted", "1",           "--rule",    "cao",       "--threads", "256"});
  // This has to be fatal: after a refusal the options below would fail one by one and hide the
  // cause. The refusal is printed instead, as it names the argument at fault.
  ASSERT_EQ(line.request, CommandLine::Request::run) << line.refusal;
  // A reference into `line`, not a copy. Once `line` is assigned again further down, `o` shows the
  // options of the second command line, so checks of the first one must stay above that
  // assignment.
  const params::Options& o = line.options;
  EXPECT_EQ(o.series, "s.dat");
  EXPECT_EQ(o.count, 1);
  EXPECT_EQ(o.max_delay, 1000);
  EXPECT_EQ(o.bins, 2);
  EXPECT_EQ(o.max_dim, 20);
  EXPECT_EQ(o.delay, 10000);
  // The limit of --ratio is open: 1 itself is refused, and 1.0000001 lies just above it. The
  // comparison allows a few units in the last place, so it does not hang on how the text is
  // converted.
  EXPECT_DOUBLE_EQ(o.ratio, 1.0000001);
  EXPECT_EQ(o.theiler, 10000);
  EXPECT_DOUBLE_EQ(o.threshold, 99.99);
  EXPECT_EQ(o.output, "out.txt");
  EXPECT_EQ(o.answers, "a.txt");
  EXPECT_EQ(o.matrix, name_64);
  EXPECT_EQ(o.min_counted, 1);
  EXPECT_EQ(o.rule, params::DimensionRule::cao);
  EXPECT_EQ(o.threads, 256);

  // --ratio is left out here, since it has no upper limit to try. The threshold "1e-3" shows that
  // a number may have an exponent, whereas the integer option --count refuses "1e3".
  line = parse({"--count", "50000", "--max-delay", "1", "--bins", "1000", "--max-dim", "1", "--delay", "1",
                "--theiler", "0", "--threshold", "1e-3", "s.dat", "--min-counted=50000", "--rule=fnn",
                "--threads=1"});
  ASSERT_EQ(line.request, CommandLine::Request::run) << line.refusal;
  EXPECT_EQ(line.options.count, 50000);
  EXPECT_EQ(line.options.max_delay, 1);
  EXPECT_EQ(line.options.bins, 1000);
  EXPECT_EQ(line.options.max_dim, 1);
  EXPECT_EQ(line.options.delay, 1);
  EXPECT_DOUBLE_EQ(line.options.threshold, 0.001);
  EXPECT_EQ(line.options.min_counted, 50000);
  EXPECT_EQ(line.options.rule, params::DimensionRule::false_neighbours);
  EXPECT_EQ(line.options.threads, 1);
}

// Pins the values a user gets without giving any option. A changed default changes the results of
// existing command lines, so it should fail here first.
TEST(ParamsOptions, DefaultsWithTheSeriesAlone) {
  CommandLine line = parse({"series.dat"});
  ASSERT_EQ(line.request, CommandLine::Request::run);
  const params::Options& o = line.options;
  // The default is also the upper limit of --count, so the option can only lower the number.
  EXPECT_EQ(o.count, 50000);
  // Neither T nor B: the search and the boxes follow the series.
  EXPECT_FALSE(o.max_delay.has_value());
  EXPECT_FALSE(o.bins.has_value());
  EXPECT_EQ(o.max_dim, 10);
  // An absent delay is told apart from a given one by has_value(), not by a special number; 0
  // could not be given anyway, as --delay starts at 1.
  EXPECT_FALSE(o.delay.has_value());
  EXPECT_EQ(o.ratio, 10.0);
  EXPECT_EQ(o.theiler, 0);
  EXPECT_EQ(o.threshold, 1.0);
  EXPECT_EQ(o.min_counted, 100);
  EXPECT_EQ(o.rule, params::DimensionRule::false_neighbours);
  // One check for four options: it fails if at least one of them is set, but does not tell which.
  EXPECT_FALSE(o.output || o.answers || o.matrix || o.threads);
}

// A series whose name starts with a dash can be given only after "--". Without it, "--count" alone
// would be an option lacking its value, and a word like "-c" is refused as unknown.
TEST(ParamsOptions, SeriesNamesThatLookLikeOptions) {
  // "--" ends the options; a lone "-" and a negative option value are no
  // options.
  struct Case {
    std::vector<std::string> words;
    // The name expected in options.series, unchanged: the "--" in front is consumed and does not
    // become part of it.
    std::string series;
  };
  const Case cases[] = {
      {{"--", "--count"}, "--count"},
      {{"--max-dim", "3", "--", "-x.dat"}, "-x.dat"},
      {{"-"}, "-"},
      {{"--theiler", "0", "s.dat"}, "s.dat"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.series);
    CommandLine line = parse(each.words);
    ASSERT_EQ(line.request, CommandLine::Request::run) << line.refusal;
    EXPECT_EQ(line.options.series, each.series);
  }
}

// Arguments are taken from left to right, and the first --help or --version ends the reading. The
// refusal rows hold the other half of this rule: in "--max-dim 0 --help" the wrong value comes
// first and wins.
TEST(ParamsOptions, HelpAndVersionAnswerWhereTheyStand) {
  EXPECT_EQ(parse({"--help"}).request, CommandLine::Request::help);
  EXPECT_EQ(parse({"--version"}).request, CommandLine::Request::version);
  // What follows them is not looked at; a series before them is not needed.
  EXPECT_EQ(parse({"--help", "--bogus"}).request, CommandLine::Request::help);
  // The count of 0 would be refused if it were reached, so this shows that reading stops at
  // --version.
  EXPECT_EQ(parse({"s.dat", "--version", "--count", "0"}).request, CommandLine::Request::version);
  EXPECT_EQ(parse({"--version", "--help"}).request, CommandLine::Request::version);
}

// Calls fits_answer directly, which allows a name that no command line can carry, namely one with
// a zero byte inside.
TEST(ParamsOptions, AnswerNames) {
  struct Case {
    std::string name;
    bool fits;
  };
  // The zero-byte name is built with its length, 3; from the literal alone the string would end at
  // the zero byte and become "a", which fits. In "\x1a.dat" the dot ends the hexadecimal escape. A
  // letter from a to f or a digit there would be read as part of it.
  const Case cases[] = {
      {"a", true},         {name_64, true},
      {"two words", true}, {"a\tb", true},  // a tab is no blank of the name answer
      {"\x1a.dat", true},                   // the byte 26 alone ends the input; in a name it is a byte
      {" padded ", false},                  // the answer drops blanks at either end
      {" lead", false},    {"trail ", false},
      {"", false},         {"    ", false},
      {name_65, false},    {"a\nb", false},
      {"a\r", false},      {std::string("a\0b", 3), false},
      {"\x1a", false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(params::fits_answer(each.name), each.fits) << "[" << each.name << "]";
  }
}

// The text is built with "\r\n" so that a line feed written without regard to the requested line
// end shows up as one lacking its carriage return.
TEST(ParamsOptions, UsageNamesEveryOptionOnLinesOfItsEnd) {
  const std::string text = params::usage_text("\r\n");
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the usage line.
  EXPECT_EQ(text.rfind("Usage: delay-embed-params [OPTION]... SERIES\r\n", 0), 0u);
  // Each entry includes the name of its value, so renaming a value in the help text fails here as
  // well. A new option has to be added by hand.
  for (const char* option :
       {"--count N", "--max-delay T", "--bins B", "--max-dim M", "--delay d", "--ratio R", "--theiler W",
        "--threshold P", "--min-counted K", "--rule RULE", "--output FILE", "--answers FILE", "--matrix NAME",
        "--threads N", "--help", "--version"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
  // Every line ends with the given end, and no line feed stands alone.
  std::size_t lines = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    // Fatal, because with a line feed at position 0 the index `at - 1` below would wrap round to a
    // huge value and read outside the text.
    ASSERT_GT(at, 0u);
    EXPECT_EQ(text[at - 1], '\r') << "line " << lines + 1;
    ++lines;
  }
  EXPECT_EQ(text.back(), '\n');
  // With "\n" each line is one character shorter. A text of 30 lines must therefore shrink by
  // exactly 30, which shows that nothing but the line ends depends on the argument.
  EXPECT_EQ(params::usage_text("\n").size(), text.size() - lines);
}

// Goes through run_program instead of the parser alone, to tie a refusal to the exit status. The
// value 21 is one above the limit of --max-dim, so s.dat need not exist.
TEST(ParamsOptions, ARefusedCommandLineEndsWithTheUsageStatus) {
  const char* const words[] = {"--max-dim", "21", "s.dat"};
  EXPECT_EQ(params::run_program(words, "0"), params::status_refused);
}

}  // namespace
