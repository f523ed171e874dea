// The console dialogue through the real binary: the accepted forms of the
// three numeric answers, the file-name lines, answers that end the run with
// an input diagnostic, and the end of console input at each prompt.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

// A series long enough for every count answer below, written once.
const std::string& long_series() {
  static const std::string text = series_text(indexed_series(1200));
  return text;
}

struct CountAnswer {
  const char* answer;  // the whole first answer, line ends included
  long long loaded;    // the count the report line shows
};

// The first answer in each form, the other four plain (m 0 and delay 0, so
// the matrix is one empty record per value loaded).
TEST(EndToEndAnswers, CountAnswerForms) {
  const CountAnswer cases[] = {
      {"  42  \n", 42},
      {"+42\n", 42},
      {"0042\n", 42},
      {"\t7\n", 7},
      {"2.9\n", 2},
      {"-2.7\n", -2},
      {".5\n", 0},
      {"1e3\n", 1000},
      {"3e9\n", -1294967296},
      {"T\n", -1},
      {"F\n", 0},
      {".true.\n", -1},
      {",\n", 0},
      {"/\n", 0},
      {"7,8\n", 7},
      {"2*17\n", 17},
      {"2*\n", 0},
      {"-2147483648\n", -2147483648LL},
      {"100 3\n", 100},           // the 3 is never read
      {"\n\n   \n\t\n42\n", 42},  // empty lines are passed over
      {"42\r\n", 42},
  };
  for (const CountAnswer& c : cases) {
    SCOPED_TRACE(escaped(c.answer));
    RunOptions options;
    options.files["series.txt"] = long_series();
    options.not_collected = {"series.txt"};
    options.stdin_bytes = std::string(c.answer) + lines({"series.txt", "matrix.txt", "0", "0"});
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(c.loaded));
    EXPECT_BYTES(r.err, "");
    std::string matrix;
    for (long long i = 0; i < c.loaded; ++i) matrix += "\r\n";
    EXPECT_FILE(r, "matrix.txt", matrix);
  }
}

struct ShapeAnswer {
  const char* dimension;
  const char* delay;
  std::string matrix;  // over the series 1.0, 2.0, 3.0
};

TEST(EndToEndAnswers, DimensionAndDelayAnswerForms) {
  const std::string one = field(1000), two = field(2000), three = field(3000);
  const ShapeAnswer cases[] = {
      {"2.9", "+1", one + two + "\r\n" + two + three + "\r\n"},
      {"  2  ", "1e0", one + two + "\r\n" + two + three + "\r\n"},
      {"1", "T", one + "\r\n" + two + "\r\n" + three + "\r\n"},
      {",", "/", "\r\n\r\n\r\n"},  // both left at 0: three empty records
  };
  for (const ShapeAnswer& c : cases) {
    SCOPED_TRACE(std::string(c.dimension) + " / " + c.delay);
    RunOptions options;
    options.files["series.txt"] = "1.0\r\n2.0\r\n3.0\r\n";
    options.stdin_bytes = lines({"3", "series.txt", "matrix.txt", c.dimension, c.delay});
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(3));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, "matrix.txt", c.matrix);
  }
}

struct NameCase {
  const char* name;
  std::string input_line;   // the second answer, line end included
  std::string output_line;  // the third answer, line end included
  std::string input_file;   // the file the series is in
  std::string output_file;  // the file the matrix must go to
};

TEST(EndToEndNames, NameLinesSelectTheFiles) {
  const std::string long64(64, 'a');
  const std::string out64(64, 'o');
  const NameCase cases[] = {
      {"a 70-character line: the first 64 characters are the name", long64 + "bbbbbb\n", "matrix.txt\n",
       long64, "matrix.txt"},
      {"70 characters for the output name", "series.txt\n", out64 + "pppppp\n", "series.txt", out64},
      {"leading blanks are dropped", "   series.txt\n", "  matrix.txt\n", "series.txt", "matrix.txt"},
      {"trailing blanks are dropped", "series.txt    \n", "matrix.txt \n", "series.txt", "matrix.txt"},
      {"CR LF line ends", "series.txt\r\n", "matrix.txt\r\n", "series.txt", "matrix.txt"},
      {"an inner blank belongs to the name", "my series.txt\n", "my matrix.txt\n", "my series.txt",
       "my matrix.txt"},
      {"a path with a directory", "data/series.txt\n", "data/../matrix.txt\n", "data/series.txt",
       "matrix.txt"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files[c.input_file] = "1.0\r\n2.0\r\n";
    options.stdin_bytes = "2\n" + c.input_line + c.output_line + "1\n1\n";
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(2));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, c.output_file, field(1000) + "\r\n" + field(2000) + "\r\n");
    EXPECT_EQ(r.files.size(), 2u);
  }
}

struct BadAnswer {
  std::vector<std::string> answers;  // the last one is the bad one
  int number;
  const char* message;
};

TEST(EndToEndAnswers, BadAnswerEndsTheRun) {
  const char* const syntax = "list-directed I/O syntax error, unit -4, file CONIN$";
  const char* const conversion = "input conversion error, unit -4, file CONIN$";
  const BadAnswer cases[] = {
      {{"2147483648"}, 64, conversion},
      {{"-2147483649"}, 64, conversion},
      {{"1+5"}, 64, conversion},
      {{"'7'"}, 64, conversion},
      {{"1E5+3"}, 64, conversion},
      {{"5-"}, 59, syntax},
      {{"abc"}, 59, syntax},
      {{")"}, 59, syntax},
      {{"*5"}, 59, syntax},
      {{"3", "series.txt", "matrix.txt", "x2"}, 59, syntax},
      {{"3", "series.txt", "matrix.txt", "2", "99999999999"}, 64, conversion},
  };
  for (const BadAnswer& c : cases) {
    SCOPED_TRACE(c.answers.back());
    RunOptions options;
    options.files["series.txt"] = "1.0\r\n2.0\r\n3.0\r\n";
    options.stdin_bytes = lines(c.answers) + lines({"3", "series.txt", "matrix.txt", "1", "1"});
    RunResult r = run(options);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    EXPECT_BYTES(first_line(r.err), severe(c.number, c.message));
    EXPECT_CONSOLE(r, prompts(static_cast<int>(c.answers.size())));
    EXPECT_EQ(r.files.count("matrix.txt"), 0u);
  }
}

// The console input ends before the answer to prompt `answered + 1`.
TEST(EndToEndConsoleEnd, EndOfInputAtEachPrompt) {
  const std::vector<std::string> all = {"3", "series.txt", "matrix.txt", "1", "1"};
  const struct {
    const char* name;
    int answered;
    std::string tail;  // what follows the answers given
  } cases[] = {
      {"nothing at all", 0, ""},
      {"after the count", 1, ""},
      {"after the input name", 2, ""},
      {"after the output name", 3, ""},
      {"after the dimension", 4, ""},
      {"blank lines only", 0, "\n  \n\n"},
      {"a line of the byte 26 alone", 0, "\x1a\n"},
      {"the byte 26 for a name", 1, "\x1a\r\n"},
      {"an unfinished last line of a pipe is not an answer", 4, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.files["series.txt"] = "1.0\r\n2.0\r\n3.0\r\n";
    options.stdin_bytes = lines(std::vector<std::string>(all.begin(), all.begin() + c.answered)) + c.tail;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 24");
    EXPECT_BYTES(first_line(r.err), severe(24, "end-of-file during read, unit -4, file CONIN$"));
    EXPECT_CONSOLE(r, prompts(c.answered + 1));
    EXPECT_EQ(r.files.count("matrix.txt"), 0u);
  }
}

// Each answer is sent only once its prompt is on standard output: a prompt
// held back in a buffer would leave the run waiting.
TEST(EndToEndAnswers, EachPromptIsOutBeforeTheToolWaits) {
  RunOptions options;
  options.files["series.txt"] = "1.0\r\n2.0\r\n3.0\r\n";
  const std::vector<std::string> given = {"3", "series.txt", "matrix.txt", "1", "1"};
  for (int i = 0; i < 5; ++i) {
    options.triggers.push_back(answer_at_prompt(i + 1, given[static_cast<std::size_t>(i)]));
  }
  options.timeout_seconds = 20;
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_BYTES(r.out, prompts() + report_line(3));
  EXPECT_FILE(r, "matrix.txt", field(1000) + "\r\n" + field(2000) + "\r\n" + field(3000) + "\r\n");
}

}  // namespace
}  // namespace e2e
