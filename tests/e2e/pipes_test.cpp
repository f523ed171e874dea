// Named pipes and pipes given by name through the real binary: a series, the
// answers and the prompts through a named pipe, standard input named as the
// input file, and a log or error-stream file on a pipe that nobody reads.
// Every writer of the harness closes its end, so a run that waits for ever
// instead is ended by the harness's time limit and fails the case.
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

// Long enough for a loaded machine, short against a run that never ends.
constexpr int pipe_run_limit = 30;

Fifo writer(std::vector<std::string> pieces) {
  Fifo fifo;
  fifo.end = Fifo::End::writer;
  fifo.pieces = std::move(pieces);
  return fifo;
}

Fifo reader() {
  Fifo fifo;
  fifo.end = Fifo::End::reader;
  return fifo;
}

Fifo nobody_at_the_other_end() { return Fifo{}; }

std::string three_records() { return record({1000}) + record({2000}) + record({3000}); }

TEST(EndToEndPipes, SeriesFromANamedPipe) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    int count;
    std::string matrix;
  } cases[] = {
      {"whole lines", {"1.0\r\n2.0\r\n3.0\r\n"}, 3, three_records()},
      // A line that arrives in pieces is one record: only the end of the
      // stream completes a line without its line feed.
      {"lines split across writes", {"1.", "0\r\n2.0", "\r", "\n3", ".0\n"}, 3, three_records()},
      {"a last line without line end, completed at the end", {"1.0\n2.0\n", "3.0"}, 3, three_records()},
      {"a writer that writes nothing", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.timeout_seconds = pipe_run_limit;
    options.fifos["series.fifo"] = writer(c.pieces);
    options.stdin_bytes = answers(10, "series.fifo", "matrix.txt", 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.err, "");
    EXPECT_BYTES(r.out, prompts() + report_line(c.count));
    EXPECT_FILE(r, "matrix.txt", c.matrix);
  }
}

// A pipe reached through a name of the system (/dev/stdin, /dev/fd/N, as a
// shell's process substitution gives) is read as a stream to its end.
TEST(EndToEndPipes, StandardInputNamedAsTheInputFile) {
  for (const char* name : {"/dev/stdin", "/dev/fd/0"}) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.timeout_seconds = pipe_run_limit;
    options.files["answers.txt"] = answers(10, name, "matrix.txt", 1, 1);
    options.env = {{"FOR_READ", "answers.txt"}};
    options.stdin_bytes = "1.0\n2.0\n3.0";
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.err, "");
    EXPECT_BYTES(r.out, prompts() + report_line(3));
    EXPECT_FILE(r, "matrix.txt", three_records());
  }
}

TEST(EndToEndPipes, AnswersFromANamedPipe) {
  const std::string series = "1.0\r\n2.0\r\n3.0\r\n";
  {
    SCOPED_TRACE("all five answers");
    RunOptions options;
    options.timeout_seconds = pipe_run_limit;
    options.files["series.txt"] = series;
    options.fifos["answers.fifo"] = writer({"3\nseries.txt\n", "matrix.txt\n1\n", "1\n"});
    options.env = {{"FOR_READ", "answers.fifo"}};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.err, "");
    EXPECT_BYTES(r.out, prompts() + report_line(3));
    EXPECT_FILE(r, "matrix.txt", three_records());
  }
  {
    SCOPED_TRACE("the pipe ends after three answers");
    RunOptions options;
    options.timeout_seconds = pipe_run_limit;
    options.files["series.txt"] = series;
    options.fifos["answers.fifo"] = writer({"5\nseries.txt\nmatrix.txt\n"});
    options.env = {{"FOR_READ", "answers.fifo"}};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 24");
    EXPECT_BYTES(first_line(r.err),
                 severe(24, "end-of-file during read, unit -4, file " + r.path("answers.fifo")));
    EXPECT_CONSOLE(r, prompts(4));
  }
}

TEST(EndToEndPipes, PromptsToANamedPipe) {
  RunOptions options = job("1.0\r\n2.0\r\n3.0\r\n", 3, 1, 1);
  options.timeout_seconds = pipe_run_limit;
  options.fifos["prompts.fifo"] = reader();
  options.env = {{"FOR_PRINT", "prompts.fifo"}};
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_BYTES(r.err, "");
  EXPECT_BYTES(r.out, "");
  EXPECT_BYTES(r.fifo_reads["prompts.fifo"], prompts() + report_line(3));
  EXPECT_FILE(r, "matrix.txt", three_records());
}

// A parent may hand over its pipes non-blocking: a read then finds no answer
// yet, a write finds a full pipe. The tool waits for its answers and for
// room, as on a blocking pipe, and the run is as any other.
TEST(EndToEndPipes, NonBlockingStandardStreams) {
  auto piece = [](int after_ms, std::string text) {
    Trigger t;
    t.after_ms = after_ms;
    t.input = std::move(text);
    return t;
  };
  // The answers come late, cut inside a number and inside a name.
  const std::vector<Trigger> late_pieces = {piece(150, "3"), piece(60, "\nseries.t"),
                                            piece(60, "xt\nmatrix.txt\n1"), piece(60, "\n1\n")};
  const struct {
    const char* name;
    bool input, output;  // non-blocking
    bool late_answers;   // else all answers at once
    int held_ms;         // standard output full, drained this late (0: drained at once)
  } cases[] = {
      {"standard input, answers late and in pieces", true, false, true, 0},
      {"standard output, the pipe full and drained late", false, true, false, 300},
      {"both, answers late and the pipe full", true, true, true, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job("1.0\r\n2.0\r\n3.0\r\n", 3, 1, 1);
    options.timeout_seconds = pipe_run_limit;
    options.nonblocking_input = c.input;
    options.nonblocking_output = c.output;
    options.stdout_held_ms = c.held_ms;
    if (c.late_answers) {
      options.stdin_bytes.clear();
      options.triggers = late_pieces;
    }
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.err, "");
    if (c.held_ms > 0) {
      EXPECT_GT(r.stdout_prefilled, 0u);
    }
    EXPECT_BYTES(r.out, std::string(r.stdout_prefilled, '.') + prompts() + report_line(3));
    EXPECT_FILE(r, "matrix.txt", three_records());
  }
}

// A log or error-stream file that cannot be opened at once is skipped: the
// report still reaches the error stream and the run ends with its status.
TEST(EndToEndPipes, LogAndErrorStreamOnAPipeWithoutReader) {
  const struct {
    const char* name;
    const char* key;
    Fifo fifo;
    bool interrupted;  // control-BREAK at the first prompt instead of a missing input file
  } cases[] = {
      {"diagnostic log, nobody reading", "FOR_DIAGNOSTIC_LOG_FILE", nobody_at_the_other_end(), false},
      {"FORT0, nobody reading", "FORT0", nobody_at_the_other_end(), false},
      {"diagnostic log of a console event, nobody reading", "FOR_DIAGNOSTIC_LOG_FILE",
       nobody_at_the_other_end(), true},
      {"diagnostic log with a reader", "FOR_DIAGNOSTIC_LOG_FILE", reader(), false},
  };
  for (const auto& c : shown_rows(cases)) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.timeout_seconds = pipe_run_limit;
    options.fifos["report.fifo"] = c.fifo;
    options.env = {{c.key, "report.fifo"}};
    if (c.interrupted) {
      options.hold_input_open = true;
      options.triggers = {signal_at_prompt(1, SIGQUIT)};
    } else {
      options.stdin_bytes = answers(3, "missing.txt", "matrix.txt", 1, 1);
    }
    RunResult r = run(options);
    if (c.interrupted) {
      EXPECT_EQ(ending(r), "exit status 1");
      EXPECT_BYTES(r.err, "forrtl: error (200): program aborting due to control-BREAK event\r\r\n");
    } else {
      EXPECT_EQ(ending(r), "exit status 29");
      EXPECT_BYTES(first_line(r.err), severe(29, "file not found, unit 7, file " + r.path("missing.txt")));
      EXPECT_NE(r.err.find(traceback_header), std::string::npos) << escaped(r.err);
    }
    if (c.fifo.end == Fifo::End::reader) {
      EXPECT_BYTES(r.fifo_reads["report.fifo"], r.err);
    }
  }
}

}  // namespace
}  // namespace e2e
