// The progress line of delay-embed-params on whole runs: with standard
// error a pipe, nothing of it is written; on a real pseudo-terminal as
// standard error, a run that goes on for more than a second shows its
// steps on one line that it rewrites in place and erases before it ends,
// and its tables are the same bytes; a run ended by a signal meanwhile
// erases it first too.
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

// 50000 values of uniform noise in thousandths from a fixed-seed generator
// (splitmix64): some seconds of searches at m = 10 with one thread.
std::string noise_series() {
  std::vector<long long> thousandths;
  std::uint64_t seed = 2026;
  for (int k = 0; k < 50000; ++k) {
    seed += 0x9E3779B97F4A7C15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    thousandths.push_back(static_cast<long long>(z % 1000));
  }
  return series_text(thousandths);
}

RunOptions long_run() {
  RunOptions options;
  options.program = Program::params;
  options.arguments = {"--max-dim", "10", "--delay", "1", "--threads", "1", "--output", "t.txt", "noise.dat"};
  options.files["noise.dat"] = noise_series();
  options.not_collected = {"noise.dat"};
  options.timeout_seconds = 300;
  return options;
}

// Nothing of the progress, for which a pipe is no place: no step, no
// carriage return but those of the system's line ends.
void expect_no_progress(const std::string& err) {
  EXPECT_EQ(err.find("mutual information"), std::string::npos) << escaped(err);
  EXPECT_EQ(err.find(" of 10"), std::string::npos) << escaped(err);
  for (std::size_t at = err.find('\r'); at != std::string::npos; at = err.find('\r', at + 1)) {
    EXPECT_EQ(err.substr(at, 2), "\r\n") << escaped(err);
  }
}

TEST(ParamsProgress, APipeGetsNothingOfIt) {
  const RunResult quiet = run(long_run());
  EXPECT_TRUE(quiet.exit_code == 0 || quiet.exit_code == 3) << ending(quiet) << escaped(quiet.err);
  expect_no_progress(quiet.err);
}

TEST(ParamsProgress, OnATerminalOneLineRewrittenInPlaceAndErased) {
  const RunResult quiet = run(long_run());
  ASSERT_TRUE(quiet.exit_code == 0 || quiet.exit_code == 3) << ending(quiet) << escaped(quiet.err);
  expect_no_progress(quiet.err);

  RunOptions shown = long_run();
  shown.output = Output::terminal;
  shown.error_to_terminal = true;
  const RunResult watched = run(shown);
  EXPECT_EQ(watched.exit_code, quiet.exit_code) << ending(watched);
  ASSERT_TRUE(watched.files.count("t.txt") && quiet.files.count("t.txt"));
  // The same tables, but for the run directory that the header names.
  const std::string quiet_dir = shown_path(quiet.dir);
  const std::string watched_dir = shown_path(watched.dir);
  EXPECT_BYTES(watched.files.at("t.txt"), replaced(quiet.files.at("t.txt"), quiet_dir, watched_dir));

  // The terminal shows the steps, each from the start of the line, then
  // the erasure, then what a pipe would have got.
  const std::string& bytes = watched.out;
  const std::string prefix = "delay-embed-params: ";
  const std::string erased_from = "\r ";
  const std::size_t erasure = bytes.rfind(erased_from);
  ASSERT_NE(erasure, std::string::npos) << escaped(bytes);
  const std::size_t blanks_end = bytes.find('\r', erasure + 1);
  ASSERT_NE(blanks_end, std::string::npos) << escaped(bytes);
  EXPECT_BYTES(bytes.substr(blanks_end + 1), replaced(quiet.err, quiet_dir, watched_dir));
  ASSERT_EQ(bytes.front(), '\r') << escaped(bytes);
  // The steps between: "\r" and a step's line, padded with blanks where
  // the line before was longer, dimensions in order, Cao's last step as
  // such.
  std::vector<std::string> steps;
  for (std::size_t at = 1; at < erasure;) {
    std::size_t stop = bytes.find('\r', at);
    if (stop == std::string::npos || stop > erasure) stop = erasure;
    std::string line = bytes.substr(at, stop - at);
    line.erase(line.find_last_not_of(' ') + 1);
    steps.push_back(line);
    at = stop + 1;
  }
  ASSERT_FALSE(steps.empty()) << escaped(bytes);
  std::vector<std::string> expected = {prefix + "mutual information up to 20"};
  for (int m = 1; m <= 10; ++m) expected.push_back(prefix + "m " + std::to_string(m) + " of 10");
  expected.push_back(prefix + "m 11 = M + 1, the last step of Cao's E1 and E2");
  std::size_t next = 0;
  for (const std::string& step : steps) {
    while (next < expected.size() && expected[next] != step) ++next;
    ASSERT_LT(next, expected.size()) << "a step out of order or unknown: " << escaped(step);
  }
  // The blanks cover the last line shown.
  EXPECT_EQ(blanks_end - erasure - 1, steps.back().size()) << escaped(bytes);
}

// A console interrupt or a termination request while the line is shown:
// the line is erased (blanks over it, back to where it began) before
// anything else reaches the terminal, and after the erasure no step shows
// again.
TEST(ParamsProgress, AnEndByASignalErasesTheLineFirst) {
  struct Case {
    std::string name;
    int signal;
    bool report;  // a console interrupt has its report line
  };
  const Case cases[] = {
      {"control-C", SIGINT, true},
      {"termination request", SIGTERM, false},
  };
  for (const Case& c : shown_rows(cases)) {
    SCOPED_TRACE(c.name);
    RunOptions shown = long_run();
    shown.output = Output::terminal;
    shown.error_to_terminal = true;
    Trigger at_a_dimension;
    at_a_dimension.stdout_text = " of 10";
    at_a_dimension.signal = c.signal;
    shown.triggers = {at_a_dimension};
    const RunResult r = run(shown);
    EXPECT_EQ(r.files.count("t.txt"), 0u) << "the unfinished tables file stays";

    const std::string& bytes = r.out;
    const std::string step = "\rdelay-embed-params: m ";
    const std::size_t last_step = bytes.rfind(step);
    ASSERT_NE(last_step, std::string::npos) << escaped(bytes);
    const std::size_t line_end = bytes.find('\r', last_step + 1);
    ASSERT_NE(line_end, std::string::npos) << escaped(bytes);
    // The last step drawn (a line drawn over a longer one is padded, then
    // drawn again: this is the second drawing), then the erasure.
    const std::string last_line = bytes.substr(last_step + 1, line_end - last_step - 1);
    const std::size_t erasure = line_end;
    const std::string erased = "\r" + std::string(last_line.size(), ' ') + "\r";
    ASSERT_EQ(bytes.substr(erasure, erased.size()), erased) << escaped(bytes);
    const std::string after = bytes.substr(erasure + erased.size());
    EXPECT_EQ(after.find("delay-embed-params: m "), std::string::npos) << escaped(after);
    if (c.report) {
      EXPECT_EQ(ending(r), control_c_ending()) << escaped(bytes);
      EXPECT_NE(after.find("control-C event"), std::string::npos) << escaped(after);
    } else {
      EXPECT_EQ(r.signal, SIGTERM) << ending(r);
      EXPECT_EQ(after, "") << escaped(after);
    }
  }
}

}  // namespace
}  // namespace e2e
