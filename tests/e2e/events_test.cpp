// Console events through the real binary: control-C (SIGINT), control-BREAK
// (SIGQUIT) and window-CLOSE (SIGHUP) while the tool waits for an answer,
// sent as signals and, on a pseudo-terminal, typed as the byte 3; and a whole
// dialogue on a terminal, where the console is read in blocks.
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

std::string event_line(const char* event) {
  return std::string("forrtl: error (200): program aborting due to ") + event + " event\r\r\n";
}

struct EventCase {
  int signal;
  const char* event;
  std::string ending;  // control-C ends the process as the system ends an interrupted one
};

const EventCase events[] = {
    {SIGINT, "control-C", control_c_ending()},
    {SIGQUIT, "control-BREAK", "exit status 1"},
    {SIGHUP, "window-CLOSE", "exit status 2"},
};

// The event arrives while the tool waits at prompt `waiting` (1 to 5).
TEST(EndToEndConsoleEvents, EventAtAPrompt) {
  const std::vector<std::string> all = {"3", "series.txt", "matrix.txt", "1", "1"};
  for (const EventCase& e : shown_rows(events, &EventCase::event)) {
    for (int waiting : {1, 3, 5}) {
      SCOPED_TRACE(std::string(e.event) + " at prompt " + std::to_string(waiting));
      RunOptions options;
      options.files["series.txt"] = "1.0\r\n2.0\r\n3.0\r\n";
      options.stdin_bytes = lines(std::vector<std::string>(all.begin(), all.begin() + waiting - 1));
      options.hold_input_open = true;
      options.triggers.push_back(signal_at_prompt(waiting, e.signal));
      options.timeout_seconds = 20;
      RunResult r = run(options);
      EXPECT_EQ(ending(r), e.ending);
      EXPECT_BYTES(r.err, event_line(e.event));
      EXPECT_BYTES(r.out, prompts(waiting));
      EXPECT_EQ(r.files.count("matrix.txt"), 0u);
    }
  }
}

// Control-C typed on the terminal the tool reads its answers from.
TEST(EndToEndConsoleEvents, ControlCTypedOnTheTerminal) {
  RunOptions options;
  options.input = Input::terminal;
  options.output = Output::terminal;
  Trigger t;
  t.stdout_text = prompts(1);
  t.input = std::string(1, 0x03);
  options.triggers.push_back(t);
  options.timeout_seconds = 20;
  RunResult r = run(options);
  EXPECT_EQ(ending(r), control_c_ending());
  EXPECT_BYTES(r.err, event_line("control-C"));
  EXPECT_BYTES(r.out, prompts(1));
}

// A terminal delivers one line per read; block reads there must give the
// same dialogue, and the end-of-file key ends it with 24. The end-of-file
// key typed after an answer, in place of Enter, hands the answer over
// without a line feed: that is the answer's line.
TEST(EndToEndConsoleEvents, DialogueOnATerminal) {
  const std::vector<std::string> given = {"3", "  series.txt", "matrix.txt", "2", "1"};
  const struct {
    const char* name;
    int answered;      // answers typed, each after its prompt
    char line_end;     // the key typed after each answer
    bool end_of_file;  // then the end-of-file key
  } cases[] = {{"all five answers", 5, '\n', false},
               {"all five answers, each ended by the end-of-file key", 5, 0x04, false},
               {"end of file at the third prompt", 2, '\n', true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.input = Input::terminal;
    options.output = Output::terminal;
    options.files["series.txt"] = "1.0\r\n2.0\r\n3.0\r\n";
    for (int i = 0; i < c.answered; ++i) {
      Trigger answer = answer_at_prompt(i + 1, given[static_cast<std::size_t>(i)]);
      answer.input.back() = c.line_end;
      options.triggers.push_back(answer);
    }
    if (c.end_of_file) {
      Trigger t;
      t.stdout_text = prompts(c.answered + 1);
      t.input = std::string(1, 0x04);
      options.triggers.push_back(t);
    }
    options.timeout_seconds = 20;
    RunResult r = run(options);
    if (c.end_of_file) {
      EXPECT_EQ(ending(r), "exit status 24");
      EXPECT_BYTES(first_line(r.err), severe(24, "end-of-file during read, unit -4, file CONIN$"));
      EXPECT_CONSOLE(r, prompts(c.answered + 1));
      EXPECT_EQ(r.files.count("matrix.txt"), 0u);
    } else {
      EXPECT_EQ(ending(r), "exit status 0");
      EXPECT_BYTES(r.err, "");
      EXPECT_BYTES(r.out, prompts() + report_line(3));
      EXPECT_FILE(r, "matrix.txt", field(1000) + field(2000) + "\r\n" + field(2000) + field(3000) + "\r\n");
    }
  }
}

}  // namespace
}  // namespace e2e
