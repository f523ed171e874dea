// A console event number outside the three events the report knows
// (0 control-C, 1 control-BREAK, 2 window-CLOSE): nothing is printed, the
// open streams are closed, and the process exits with the number itself as
// its status, of which the system keeps the low 8 bits; before and after
// start-up alike.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "diagnostics/tracked_streams.h"
#include "platform/posix_syscalls.h"
#include "tests/support/temp_dir.h"

namespace {

// The stream the child tracks; its close is announced on standard error.
int tracked = -1;
int announcing_close(int fd) {
  if (fd == tracked) platform::real_system_calls().write(2, "closed\n", 7);
  return platform::real_system_calls().close(fd);
}

TEST(DiagnosticsConsoleEventDeathTest, NumberOutsideTheEventsIsTheExitStatus) {
  test_support::TempDir dir;
  const std::string file = dir.file("open");
  struct Case {
    int event;
    int exit_code;
  };
  const Case cases[] = {{3, 3}, {-1, 255}, {258, 2}, {1000, 232}};
  for (bool started : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("event " + std::to_string(c.event) + (started ? ", after start-up" : ", before start-up"));
      EXPECT_EXIT(
          {
            if (started) diagnostics::start_diagnostics();
            tracked = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (tracked < 0) _exit(100);
            diagnostics::track_stream(platform::Stream{tracked});
            platform::system_calls().close = announcing_close;
            diagnostics::report_console_event(c.event);
          },
          testing::ExitedWithCode(c.exit_code), "^closed\n$");
    }
  }
}

}  // namespace
