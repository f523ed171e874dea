// Whole runs of delay-embed-params: how a refusal of its command line and
// of a series reaches standard error, the series that the tool's reads
// refuse (the tool's own diagnostic and status), its tables with the line
// end of the target, and its answer file run through delay-embed. Its files
// and standard input: run_files_test.cpp.
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "tests/params/run_support.h"

#ifndef DELAY_EMBED_VERSION
#error "DELAY_EMBED_VERSION must give the project's version"
#endif

namespace e2e {
namespace {

// The series x(i) = i + 0.25, i = 1..count.
std::string ramp(int count) { return series_text(indexed_series(count)); }

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t stop = text.find('\n', at);
    if (stop == std::string::npos) stop = text.size();
    found.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return found;
}

// A run on `series` as series.dat, with the arguments `files` and `more`
// after its name.
RunOptions series_run(const std::string& series, std::vector<std::string> files,
                      const std::vector<std::string>& more) {
  RunOptions options = params_run({"series.dat"});
  options.arguments.insert(options.arguments.end(), files.begin(), files.end());
  options.arguments.insert(options.arguments.end(), more.begin(), more.end());
  options.files["series.dat"] = series;
  return options;
}

TEST(EndToEndParams, ARefusedCommandLineShowsItsLineAndTheHintAndOpensNothing) {
  // Every refusal of the command line has its row in options_test; here the
  // run around one: the series named does not exist, so a run that opened
  // it would end with the tool's "file not found" instead, and the file
  // named after the refusal is never created.
  RunResult r = run(params_run({"missing.dat", "--max-dim", "21", "--output", "o.txt"}));
  EXPECT_EQ(ending(r), "exit status 4");
  EXPECT_BYTES(r.out, "");
  EXPECT_BYTES(r.err, usage_refusal("--max-dim: must be an integer from 1 to 20"));
  EXPECT_TRUE(r.files.empty()) << r.files.size() << " files, the first " << r.files.begin()->first;
}

TEST(EndToEndParams, HelpAndVersion) {
  RunResult help = run(params_run({"--help", "--count", "0"}));
  EXPECT_EQ(ending(help), "exit status 0");
  EXPECT_EQ(help.out.rfind("Usage: delay-embed-params [OPTION]... SERIES" + end, 0), 0u) << escaped(help.out);
  EXPECT_NE(help.out.find("  --threshold P "), std::string::npos);
  EXPECT_BYTES(help.err, "");

  RunResult version = run(params_run({"--version"}));
  EXPECT_EQ(ending(version), "exit status 0");
  EXPECT_BYTES(version.out, "delay-embed-params " DELAY_EMBED_VERSION + end);
  EXPECT_BYTES(version.err, "");
}

TEST(EndToEndParams, ASeriesThatCannotBeAnalysedGivesOneLineAndStatus4AndLeavesNoFile) {
  // Every rule has its rows in analysis_test; here the run around two: the
  // line names the series by its full path, and the files created for the
  // run are gone.
  struct Case {
    const char* name;
    std::string series;
    std::vector<std::string> arguments;  // after the series
    std::string refusal;                 // after the series's full path and ": "
  };
  const Case cases[] = {
      {"empty file", "", {}, "0 values, too few for delays up to 20 (at least 21 are needed)"},
      {"too few for M = 3 at delay 20",
       ramp(50),
       {"--max-dim", "3", "--delay", "20"},
       "50 values, too few for dimensions up to 3 at delay 20 (at least 82 are needed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOptions options =
        series_run(c.series, {"--output", "out.txt", "--answers", "a.txt", "--matrix", "m"}, c.arguments);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 4");
    EXPECT_BYTES(r.out, "");
    EXPECT_BYTES(r.err, own_line(r.path("series.dat") + ": " + c.refusal));
    EXPECT_EQ(r.files, options.files) << "a file was left or changed";
  }
}

TEST(EndToEndParams, ASeriesThatTheToolRefusesEndsWithTheToolsDiagnosticAndStatus) {
  struct Case {
    const char* name;
    std::string series;  // nullptr-free text; "-" for no file at all
  };
  const Case cases[] = {
      {"a word", "1.5\r\nabc\r\n2.5\r\n"},
      {"a value out of range", "1.5\r\n1e99\r\n"},
      {"a second point", "1.5\r\n2..5\r\n"},
      {"no file", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool traceback : {false, true}) {
      SCOPED_TRACE(traceback ? "with the traceback" : "FOR_DISABLE_STACK_TRACE");
      RunOptions tool = job(c.series, 1000, 2, 1);
      RunOptions params =
          params_run({"series.txt", "--output", "out.txt", "--answers", "a.txt", "--matrix", "m.txt"});
      params.files = tool.files;
      if (std::string(c.series) == "-") {
        tool.files.clear();
        params.files.clear();
      }
      if (!traceback) {
        tool.env.push_back({"FOR_DISABLE_STACK_TRACE", "1"});
        params.env.push_back({"FOR_DISABLE_STACK_TRACE", "1"});
      }
      RunResult expected = run(tool);
      RunResult got = run(params);
      ASSERT_NE(ending(expected), "exit status 0");
      EXPECT_EQ(ending(got), ending(expected));
      // The tool's path and this run's differ only in their directories.
      std::string wanted = expected.err;
      const std::string tool_path = expected.path("series.txt");
      ASSERT_NE(wanted.find(tool_path), std::string::npos) << escaped(wanted);
      wanted.replace(wanted.find(tool_path), tool_path.size(), got.path("series.txt"));
      if (traceback) {
        // The traceback rows name each program's own frames.
        EXPECT_BYTES(first_line(got.err), first_line(wanted));
        EXPECT_NE(got.err.find(std::string(traceback_header)), std::string::npos);
      } else {
        EXPECT_BYTES(got.err, wanted);
      }
      // The files created before the read are removed inside the report.
      EXPECT_EQ(got.files, params.files);
    }
  }
}

// A run on the example series at delay 1, where the Henon map needs two
// dimensions.
RunOptions henon_run(std::vector<std::string> more) {
  RunOptions options = params_run({"series.dat", "--delay", "1"});
  options.arguments.insert(options.arguments.end(), more.begin(), more.end());
  options.files["series.dat"] = henon_series();
  return options;
}

TEST(EndToEndParams, TablesHaveTheLineEndOfTheTargetAndTheSameBytesInAFile) {
  RunResult shown = run(henon_run({}));
  EXPECT_EQ(ending(shown), "exit status 0");
  EXPECT_BYTES(shown.err, "");
  const std::vector<std::string> lines = text_lines(shown.out);
  // Six comment lines, the header and T + 1 = 21 delays, two empty lines
  // (the end of gnuplot's data set 0), the header and M = 10 dimensions.
  ASSERT_EQ(lines.size(), 41u) << escaped(shown.out);
  for (const std::string& line : lines) {
    EXPECT_EQ(!line.empty() && line.back() == '\r', windows_target()) << escaped(line);
    EXPECT_EQ(line.find('\r'), windows_target() ? line.size() - 1 : std::string::npos) << escaped(line);
  }
  EXPECT_EQ(shown.out.back(), '\n');
  const std::string cr = windows_target() ? "\r" : "";
  EXPECT_EQ(lines[0],
            "# delay-embed-params: " + shown.path("series.dat") + ", 2000 values, 1998 distinct" + cr);
  EXPECT_EQ(
      lines[2],
      "# dimension 2: the first with fewer than 1 % false nearest neighbours among at least 100 counted "
      "points (delay 1, ratio 10, Theiler window 0)" +
          cr);
  EXPECT_EQ(lines[6], "# tau  mutual_information" + cr);
  EXPECT_EQ(lines[7].rfind("0 ", 0), 0u);
  EXPECT_EQ(lines[27].rfind("20 ", 0), 0u);
  EXPECT_EQ(lines[28], cr);
  EXPECT_EQ(lines[29], cr);
  EXPECT_EQ(lines[30], "# m  false_nearest  cao_E1  cao_E2  counted" + cr);
  EXPECT_EQ(lines[31].rfind("1 ", 0), 0u);
  EXPECT_EQ(lines[40].rfind("10 ", 0), 0u);

  RunResult written = run(henon_run({"--output", "tables.txt"}));
  EXPECT_EQ(ending(written), "exit status 0");
  EXPECT_BYTES(written.out, "");
  EXPECT_BYTES(written.err, "");
  // The same bytes but for the directory in the first line.
  std::string expected = shown.out;
  expected.replace(expected.find(shown.path("series.dat")), shown.path("series.dat").size(),
                   written.path("series.dat"));
  EXPECT_FILE(written, "tables.txt", expected);
}

TEST(EndToEndParams, TheExampleSeriesGivesTheSameDigitsOnEveryTarget) {
  // The tables of the README's example, written once on Linux: every
  // target gives the same bytes after the first line (which names the
  // series by its full path), but for its line end.
  std::string expected = test_support::file_contents(std::string(DELAY_EMBED_SOURCE_DIR) +
                                                     "/tests/e2e/expected/henon-delay-1.txt");
  ASSERT_NE(expected, "<missing>");
  if (windows_target()) {
    std::string crlf;
    for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    expected = crlf;
  }
  RunResult r = run(henon_run({}));
  EXPECT_EQ(ending(r), "exit status 0");
  const std::string first =
      "# delay-embed-params: " + r.path("series.dat") + ", 2000 values, 1998 distinct" + end;
  EXPECT_BYTES(r.out, first + expected);
}

TEST(EndToEndParams, TheAnswerFileMakesTheToolWriteTheMatrixOfTheSuggestion) {
  RunResult suggested = run(henon_run({"--answers", "henon.answers", "--matrix", "henon.matrix"}));
  ASSERT_EQ(ending(suggested), "exit status 0") << escaped(suggested.err);
  EXPECT_NE(suggested.out.find("# dimension 2: the first"), std::string::npos) << escaped(suggested.out);
  const std::string answers_bytes = "2000\r\nseries.dat\r\nhenon.matrix\r\n2\r\n1\r\n";
  EXPECT_FILE(suggested, "henon.answers", answers_bytes);

  // delay-embed with its console input from the answer file ...
  RunOptions from_file;
  from_file.files["series.dat"] = henon_series();
  from_file.files["henon.answers"] = answers_bytes;
  from_file.env.push_back({"FOR_READ", "henon.answers"});
  RunResult matrix = run(from_file);
  EXPECT_EQ(ending(matrix), "exit status 0");
  EXPECT_BYTES(matrix.err, "");
  EXPECT_BYTES(matrix.out, prompts() + report_line(2000));
  // ... writes the matrix of m = 2 and tau = 1: 1999 records of two fields,
  // the same as for those answers typed.
  RunOptions typed;
  typed.files["series.dat"] = henon_series();
  typed.stdin_bytes = answers(2000, "series.dat", "henon.matrix", 2, 1);
  RunResult expected = run(typed);
  ASSERT_EQ(ending(expected), "exit status 0");
  ASSERT_EQ(expected.files.count("henon.matrix"), 1u);
  const std::string& rows = expected.files.at("henon.matrix");
  EXPECT_EQ(rows.size(), 1999u * (2 * 15 + 2));
  EXPECT_FILE(matrix, "henon.matrix", rows);
}

// A sawtooth of `period` values from 0 to 1, with 9 decimals.
std::string sawtooth(int count, int period) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    const long long billionths = 1000000000LL * (k % period) / period;
    std::string digits = std::to_string(billionths);
    digits.insert(0, 10 - std::min<std::size_t>(digits.size(), 10), '0');
    text += digits.substr(0, 1) + "." + digits.substr(1) + "\r\n";
  }
  return text;
}

TEST(EndToEndParams, EveryCauseOfStatus3KeepsTheTablesAndRemovesTheAnswers) {
  // Each cause opens its note with words of its own; the note is the third
  // comment line of the tables (the second where there is no delay) and,
  // with what became of the answer file, the line on standard error.
  struct Case {
    const char* name;
    std::string series;
    std::vector<std::string> arguments;
    std::string note;
    std::size_t line;  // of the note in the tables
  };
  const Case cases[] = {
      {"no minimum up to 20: the series is too short to search further",
       sawtooth(441, 960),
       {},
       "no minimum of the mutual information up to 20 (9 boxes): give the delay with --delay, or search "
       "further with --max-delay",
       1},
      {"no minimum up to the T given",
       henon_series(),
       {"--max-delay", "10"},
       "no minimum of the mutual information up to 10 (16 boxes): give the delay with --delay, or search "
       "further with --max-delay",
       1},
      {"E2 within 0.1 of 1 at the first minimum of the map",
       henon_series(),
       {},
       "Cao's E2: within 0.1 of 1 for every m: no sign of determinism (delay 16, Theiler window 0)",
       2},
      {"too few counted points",
       henon_series(),
       {"--delay", "1", "--ratio", "3000"},
       "no dimension up to 10 has fewer than 1 % false neighbours among at least 100 counted points (delay "
       "1, "
       "ratio 3000, Theiler window 0): at m = 2, 40 points were counted",
       2},
      {"K above the query points",
       henon_series(),
       {"--delay", "1", "--min-counted", "1991"},
       "no dimension can qualify: --min-counted 1991 is more than the 1990 query points (delay 1, ratio 10, "
       "Theiler window 0)",
       2},
      {"no dimension by Cao's E1",
       henon_series(),
       {"--delay", "3", "--rule", "cao"},
       "Cao's E1: no dimension up to 9 has E1 at least 0.95 and changing by less than 10 % (delay 3, Theiler "
       "window 0)",
       2},
      {"Cao's E1 with one dimension",
       henon_series(),
       {"--delay", "1", "--rule", "cao", "--max-dim", "1"},
       "Cao's E1: no dimension: the rule needs --max-dim 2 or more (delay 1, Theiler window 0)",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(series_run(
        c.series, {"--answers", "a.txt", "--matrix", "m.txt", "--output", "tables.txt"}, c.arguments));
    EXPECT_EQ(ending(r), "exit status 3");
    EXPECT_BYTES(r.err, own_line(c.note + "; no answer file written"));
    // The tables are complete and stay; the answer file, created before the
    // series was read, has no answers and goes.
    EXPECT_EQ(r.files.count("a.txt"), 0u);
    ASSERT_EQ(r.files.count("tables.txt"), 1u);
    const std::vector<std::string> lines = text_lines(r.files.at("tables.txt"));
    ASSERT_GT(lines.size(), c.line);
    EXPECT_EQ(lines[c.line], "# " + c.note + (windows_target() ? "\r" : ""));
    // Without a delay, the mutual information alone.
    const bool curves = r.files.at("tables.txt").find("# m  false_nearest") != std::string::npos;
    EXPECT_EQ(curves, c.line == 2);
  }
}

TEST(EndToEndParams, TheKthCountedPointAndTheSearchPastTwenty) {
  // At delay 1 and ratio 3000, m = 2 is the first below 1 %, on 40 counted
  // points: it qualifies from --min-counted 40 on.
  RunResult enough = run(henon_run({"--ratio", "3000", "--min-counted", "40"}));
  EXPECT_EQ(ending(enough), "exit status 0") << escaped(enough.err);
  EXPECT_NE(enough.out.find("# dimension 2: the first with fewer than 1 % false nearest neighbours among at "
                            "least 40 counted points (delay 1, ratio 3000"),
            std::string::npos)
      << escaped(enough.out);
  EXPECT_NE(enough.out.find(end + "2 0  "), std::string::npos);
  EXPECT_NE(enough.out.find("  40" + end), std::string::npos) << "the counted column";
  RunResult short_of = run(henon_run({"--ratio", "3000", "--min-counted", "41"}));
  EXPECT_EQ(ending(short_of), "exit status 3");

  // A sawtooth of period 960 has no minimum up to 20: the search doubles T
  // and the table shows all 41 delays it searched.
  RunOptions options = params_run({"series.dat"});
  options.files["series.dat"] = sawtooth(5000, 960);
  RunResult searched = run(options);
  const std::vector<std::string> lines = text_lines(searched.out);
  ASSERT_GT(lines.size(), 1u) << escaped(searched.err);
  EXPECT_EQ(lines[1].rfind("# delay 30: the first minimum of the mutual information (16 boxes)", 0), 0u)
      << lines[1];
  EXPECT_NE(searched.out.find(end + "40 "), std::string::npos);
  EXPECT_EQ(searched.out.find(end + "41 "), std::string::npos);
}

TEST(EndToEndParams, CountAndNullValuesAsTheToolLoadsThem) {
  // A line that starts with a comma gives its element no value: it counts,
  // with 0, as an element of the tool's series, so that this series of 1.5
  // and one such line is no constant one.
  std::string series;
  for (int i = 1; i <= 40; ++i) series += i == 10 ? ",\r\n" : "1.5\r\n";
  RunOptions options =
      params_run({"series.dat", "--count", "30", "--max-delay", "3", "--max-dim", "2", "--delay", "1"});
  options.files["series.dat"] = series;
  RunResult r = run(options);
  EXPECT_NE(ending(r), "exit status 4") << escaped(r.err);
  EXPECT_EQ(text_lines(r.out).at(0), "# delay-embed-params: " + r.path("series.dat") +
                                         ", 30 values, 2 distinct" + (windows_target() ? "\r" : ""));
}

}  // namespace
}  // namespace e2e
