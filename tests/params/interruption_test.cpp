// A termination request at the worst moments of delay-embed-params's own
// steps, raised from inside a system call through the swappable table: the
// moment a new file exists and is not yet noted for removal, and the
// moment the progress line is on the terminal and not yet noted for
// erasure. The run must still end with nothing of its own left behind.
// The table is the POSIX back end's; Windows has no termination request.
#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/faults.h"
#include "params/program.h"
#include "params/progress.h"
#include "platform/posix_syscalls.h"
#include "tests/support/temp_dir.h"

namespace {

// The exclusive creations so far, and the one after which the request
// comes.
int creations = 0;
int request_after_creation = 0;

int open_then_request(const char* path, int flags, mode_t mode) {
  const int fd = platform::real_system_calls().open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0 && ++creations == request_after_creation) {
    raise(SIGTERM);
  }
  return fd;
}

// In the child: a whole run that creates both files, with the request
// after creation number `request_after`. Never returns.
void run_with_request_after_creation(int request_after, const std::vector<const char*>& arguments) {
  diagnostics::start_diagnostics();
  creations = 0;
  request_after_creation = request_after;
  platform::system_calls().open = open_then_request;
  params::run_program(arguments, "test");
  _exit(0);
}

TEST(ParamsInterruptionDeathTest, RequestRightAfterACreationLeavesNoFile) {
  struct Case {
    const char* why;
    int request_after;  // the creation after which SIGTERM comes
  };
  const Case cases[] = {
      {"--output just created", 1},
      {"--answers just created, --output before it", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test_support::TempDir directory;
    const std::string series = directory.write("series.dat", "1\n2\n3\n");
    const std::string output = directory.file("tables.txt");
    const std::string answers = directory.file("answers.txt");
    const std::string matrix = directory.file("matrix.txt");
    const std::vector<const char*> arguments = {"--output", output.c_str(), "--answers",   answers.c_str(),
                                                "--matrix", matrix.c_str(), series.c_str()};
    EXPECT_EXIT(run_with_request_after_creation(c.request_after, arguments),
                ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(access(output.c_str(), F_OK), -1) << "the tables file stays";
    EXPECT_EQ(access(answers.c_str(), F_OK), -1) << "the answer file stays";
  }
}

// The first write to the error stream (the line's first drawing) is
// written whole, then the request comes.
bool request_sent = false;

ssize_t write_then_request(int fd, const void* bytes, size_t size) {
  const ssize_t written = platform::real_system_calls().write(fd, bytes, size);
  if (fd == 2 && !request_sent) {
    request_sent = true;
    raise(SIGTERM);
  }
  return written;
}

// In the child: a progress line on a "terminal" whose first drawing is
// followed by the request. Never returns.
void show_a_line_until_the_request() {
  diagnostics::start_diagnostics();
  platform::system_calls().write = write_then_request;
  params::ProgressLine progress(true, "p: ");
  progress.mutual_information(20);
  sleep(5);  // the line shows after a second; the request ends the run
  _exit(0);
}

TEST(ParamsInterruptionDeathTest, RequestInsideTheFirstDrawingErasesTheLine) {
  const std::string line = "p: mutual information up to 20";
  // The drawing, then blanks over it and back to where it began: nothing
  // of it stays on the terminal.
  const std::string expected = "^\r" + line + "\r" + std::string(line.size(), ' ') + "\r$";
  EXPECT_EXIT(show_a_line_until_the_request(), ::testing::KilledBySignal(SIGTERM), expected);
}

}  // namespace

#endif
