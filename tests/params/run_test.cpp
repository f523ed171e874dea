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
    RunOptions options =
        params_run({"series.dat", "--output", "out.txt", "--answers", "a.txt", "--matrix", "m"});
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    options.files["series.dat"] = c.series;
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
  // Three comment lines, the header and T + 1 = 21 delays, two empty lines
  // (the end of gnuplot's data set 0), the header and M = 10 dimensions.
  ASSERT_EQ(lines.size(), 38u) << escaped(shown.out);
  for (const std::string& line : lines) {
    EXPECT_EQ(!line.empty() && line.back() == '\r', windows_target()) << escaped(line);
    EXPECT_EQ(line.find('\r'), windows_target() ? line.size() - 1 : std::string::npos) << escaped(line);
  }
  EXPECT_EQ(shown.out.back(), '\n');
  const std::string cr = windows_target() ? "\r" : "";
  EXPECT_EQ(lines[0], "# delay-embed-params: " + shown.path("series.dat") + ", 2000 values" + cr);
  EXPECT_EQ(
      lines[2],
      "# dimension 2: the first with fewer than 1 % false nearest neighbours (delay 1, ratio 10, Theiler "
      "window 0)" +
          cr);
  EXPECT_EQ(lines[3], "# tau  mutual_information" + cr);
  EXPECT_EQ(lines[4].rfind("0 ", 0), 0u);
  EXPECT_EQ(lines[24].rfind("20 ", 0), 0u);
  EXPECT_EQ(lines[25], cr);
  EXPECT_EQ(lines[26], cr);
  EXPECT_EQ(lines[27], "# m  false_nearest  cao_E1  cao_E2" + cr);
  EXPECT_EQ(lines[28].rfind("1 ", 0), 0u);
  EXPECT_EQ(lines[37].rfind("10 ", 0), 0u);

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
  const std::string first = "# delay-embed-params: " + r.path("series.dat") + ", 2000 values" + end;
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

TEST(EndToEndParams, NoDimensionQualifies) {
  // The example series at its suggested delay (the first minimum of the
  // mutual information) leaves no dimension up to 10 below 1 %.
  RunOptions options =
      params_run({"series.dat", "--answers", "a.txt", "--matrix", "m.txt", "--output", "tables.txt"});
  options.files["series.dat"] = henon_series();
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 3");
  // The tables are complete and stay; the answer file, created before the
  // series was read, has no answers and goes.
  ASSERT_EQ(r.files.count("tables.txt"), 1u);
  r.out = r.files.at("tables.txt");
  const std::vector<std::string> lines = text_lines(r.out);
  ASSERT_EQ(lines.size(), 38u) << escaped(r.out);
  const std::string delay = lines[1].substr(std::string("# delay ").size(), lines[1].find(':') - 8);
  const std::string note = "no dimension up to 10 has fewer than 1 % false neighbours (delay " + delay +
                           ", ratio 10, Theiler window 0)";
  EXPECT_EQ(lines[2], "# " + note + (windows_target() ? "\r" : ""));
  EXPECT_BYTES(r.err, own_line(note + "; no answer file written"));
  EXPECT_EQ(r.files.count("a.txt"), 0u);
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
  EXPECT_EQ(text_lines(r.out).at(0),
            "# delay-embed-params: " + r.path("series.dat") + ", 30 values" + (windows_target() ? "\r" : ""));
}

}  // namespace
}  // namespace e2e
