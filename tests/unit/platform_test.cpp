// Tests of the POSIX back end: the folding of full paths, the errors of the
// open requests, the retry loops through the swappable system-call table,
// stream kinds, the stack walk, and the ends of the process.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/open_failures.h"
#include "platform/platform.h"
#include "platform/posix_paths.h"
#include "platform/posix_syscalls.h"
#include "platform/stack_overflow.h"
#include "tests/support/deep_recursion.h"
#include "tests/support/temp_dir.h"

namespace {

// Creates the file or cuts an existing one to nothing, then writes the content in a single call.
// It returns void because the ASSERT macros need that; a failed ASSERT leaves this helper but not
// the calling test, which goes on with the failure recorded.
void write_file(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

// ---------------------------------------------------------------------------
// Full paths

struct FoldCase {
  const char* directory;
  const char* name;
  const char* expected;
  const char* why;
};

// The directory is passed in as text, so none of the paths in the table has to exist. In
// "a/b/../../c" the first ".." drops b and the second drops a, which leaves c directly below
// /home/user.
TEST(PlatformFullPath, FoldsLexically) {
  const FoldCase cases[] = {
      {"/home/user", "data.txt", "/home/user/data.txt", "plain relative name"},
      {"/home/user", "my data.txt", "/home/user/my data.txt", "inner blank is part of the name"},
      {"/home/user", "./a/./b", "/home/user/a/b", "\".\" segments vanish"},
      {"/home/user", "../x", "/home/x", "\"..\" takes the directory's last segment"},
      {"/home/user", "a/b/../../c", "/home/user/c", "\"..\" cancels the name's own segments"},
      {"/home/user", "a//b///c", "/home/user/a/b/c", "repeated slashes fold"},
      {"/home/user", "/abs/../p", "/p", "an absolute name ignores the directory"},
      {"/home/user", "/..", "/", "the root is its own parent"},
      {"/home/user", "../../../../x", "/x", "climbing above the root stops there"},
      {"/", "x", "/x", "directory is the root"},
      {"/home/user/", "x", "/home/user/x", "directory with a trailing slash"},
      {"/home/user", "", "/home/user", "empty name: the directory itself"},
      {"/home/user", ".", "/home/user", "\".\" alone"},
      {"/home/user", "out/", "/home/user/out/", "a trailing slash is kept: the name asks for a directory"},
      {"/home/user", "...", "/home/user/...", "three dots are an ordinary name"},
      {"/home/user", "..a/.b", "/home/user/..a/.b", "dots that begin a name are part of it"},
      {"/home/user", "//", "/", "slashes only"},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " + \"" + c.name + "\": " + c.why);
    // Room for 256 characters and the zero byte; the next test probes exactly this limit.
    char out[257];
    ASSERT_TRUE(platform::posix::fold_full_path(c.directory, c.name, out, sizeof out));
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(PlatformFullPath, CapacityCountsTheZeroByte) {
  char out[257];
  std::string fits(255, 'a');  // "/" + 255 characters = 256
  ASSERT_TRUE(platform::posix::fold_full_path("/", fits.c_str(), out, sizeof out));
  EXPECT_EQ(std::strlen(out), 256u);

  std::string too_long(256, 'a');  // 257 characters do not fit in 257 bytes
  EXPECT_FALSE(platform::posix::fold_full_path("/", too_long.c_str(), out, sizeof out));

  // Only the folded result counts: a long segment that ".." removes again.
  std::string folded_short = std::string(300, 'b') + "/../c";
  // The joined name "/d/" plus 300 letters has 303 characters before "/../c" even begins, more
  // than out can hold. A fold that first copied the joined text into out, or checked its length
  // before folding, would fail here although the result has 4 characters.
  ASSERT_TRUE(platform::posix::fold_full_path("/d", folded_short.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "/d/c");
}

// Runs a test inside a fresh temporary directory. The current directory belongs to the whole
// process, so it has to be put back or later tests would run in the wrong place. TearDown runs
// before the fixture's members are destroyed, so the process has already left the directory when
// the destructor of directory_ runs.
class PlatformFullPathInDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory has to be saved before the chdir below, because TearDown goes back to
    // whatever saved_ holds. getcwd gives an absolute path, so the way back works from wherever
    // the test body has moved to.
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_FALSE(directory_.path().empty());
    ASSERT_EQ(chdir(directory_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(saved_), 0); }
  test_support::TempDir directory_;
  char saved_[4096];
};

// The expected texts are built from getcwd and not from directory_.path(), because getcwd reports
// the directory with links resolved, and the temporary directory's own path may lead through one.
// The file x.txt is not created: joining a name does not need it to exist.
TEST_F(PlatformFullPathInDirectory, JoinsTheCurrentDirectoryWithoutResolvingLinks) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(symlink("real", "link"), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char out[4096];
  ASSERT_TRUE(platform::full_path("link/../x.txt", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(cwd) + "/x.txt");
  // This result tells a textual join from one that asks the file system: resolving the link would
  // turn the name into real/x.txt below the current directory.
  ASSERT_TRUE(platform::full_path("link/x.txt", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(cwd) + "/link/x.txt");
}

// The process stands in a directory that is then removed, so the system has no path to report for
// it and a relative name cannot be completed. The directory is removed through "../gone" because
// rmdir refuses "." as a name.
TEST_F(PlatformFullPathInDirectory, FailsWhenTheCurrentDirectoryIsGone) {
  ASSERT_EQ(mkdir("gone", 0755), 0);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir("../gone"), 0);
  char out[257];
  EXPECT_FALSE(platform::full_path("x.txt", out, sizeof out));
  // An absolute name needs no current directory.
  ASSERT_TRUE(platform::full_path("/tmp/../x", out, sizeof out));
  // The ".." cancels tmp as text, so "/tmp/../x" becomes "/x" even while the current directory is
  // gone.
  EXPECT_STREQ(out, "/x");
}

// ---------------------------------------------------------------------------
// Opening files

class PlatformOpen : public ::testing::Test {
 protected:
  test_support::TempDir directory_;
};

// One open that has to fail. The system's number and the cause are checked separately: the number
// is for messages, while several numbers can share one cause.
struct OpenFailureCase {
  const char* why;
  std::string path;
  platform::OpenRequest request;
  int expected_error;
  platform::OpenFailure expected_cause;
};

// Builds one directory with an obstacle for each kind of failure, runs the table of opens against
// it, and at the end checks that the failed opens changed nothing.
TEST_F(PlatformOpen, FailuresCarryTheSystemErrorNumber) {
  const std::string& d = directory_.path();
  // The content is not empty, so that an open which cut the file before failing would be noticed
  // by the check at the end.
  write_file(d + "/file", "content");
  ASSERT_EQ(mkdir((d + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink((d + "/nowhere").c_str(), (d + "/dangling").c_str()), 0);
  // The two links name each other, so following either one never reaches a file and the system
  // gives up with ELOOP.
  ASSERT_EQ(symlink((d + "/loop_b").c_str(), (d + "/loop_a").c_str()), 0);
  ASSERT_EQ(symlink((d + "/loop_a").c_str(), (d + "/loop_b").c_str()), 0);
  using platform::OpenRequest;
  using Cause = platform::OpenFailure;
  // Different numbers meet in one cause. ENOTDIR counts as not_found, like ENOENT, since nothing
  // can exist below a plain file; ENAMETOOLONG and ELOOP both count as invalid_name. A new file
  // over a dangling link gives EEXIST because an exclusive create does not follow the link.
  const OpenFailureCase cases[] = {
      {"missing file", d + "/missing", OpenRequest::existing, ENOENT, Cause::not_found},
      {"missing directory on the path, new file", d + "/nodir/new", OpenRequest::create_new, ENOENT,
       Cause::not_found},
      {"new file over an existing one", d + "/file", OpenRequest::create_new, EEXIST, Cause::exists},
      {"new file through a dangling link", d + "/dangling", OpenRequest::create_new, EEXIST, Cause::exists},
      {"directory opened for writing", d + "/dir", OpenRequest::existing, EISDIR, Cause::other},
      {"file used as a directory", d + "/file/x", OpenRequest::existing, ENOTDIR, Cause::not_found},
      {"segment longer than the system allows", d + "/" + std::string(300, 'n'), OpenRequest::existing,
       ENAMETOOLONG, Cause::invalid_name},
      {"link loop", d + "/loop_a", OpenRequest::existing, ELOOP, Cause::invalid_name},
  };
  for (const OpenFailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    platform::OpenResult result =
        platform::open_file(c.path.c_str(), c.request, platform::Access::read_write);
    EXPECT_FALSE(result.stream.valid());
    EXPECT_EQ(result.error, c.expected_error) << std::strerror(result.error);
    EXPECT_EQ(result.cause, c.expected_cause);
  }
  // Neither the existing file nor the link target was touched.
  EXPECT_EQ(test_support::file_contents(d + "/file"), "content");
  // An open that had followed the dangling link would have created its target, and access would
  // then return 0.
  EXPECT_EQ(access((d + "/nowhere").c_str(), F_OK), -1);
}

// The causes that no file of a test directory can show.
TEST(PlatformOpenFailure, RolesOfTheSystemErrorNumbers) {
  using Cause = platform::OpenFailure;
  const struct {
    int error;
    Cause cause;
  } cases[] = {
      {EACCES, Cause::access_denied}, {EPERM, Cause::access_denied}, {EROFS, Cause::access_denied},
      {ENXIO, Cause::no_device},      {ENODEV, Cause::no_device},    {EMFILE, Cause::too_many_open},
      {ENFILE, Cause::too_many_open}, {ETXTBSY, Cause::other},       {0, Cause::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The number is handed over directly, so no full descriptor table, read-only file system or
    // absent device is needed. Zero, meaning no error, maps to none.
    EXPECT_EQ(platform::open_failure_of(c.error), c.cause);
  }
}

// Takes one file through three kinds of request: created with "abc", reopened without a write to
// show that the content survives, then extended.
TEST_F(PlatformOpen, RequestsKeepOrExtendTheContent) {
  std::string path = directory_.file("data");
  platform::OpenResult created =
      platform::open_file(path.c_str(), platform::OpenRequest::create_new, platform::Access::read_write);
  ASSERT_GE(created.stream.handle(), 3);
  ASSERT_EQ(platform::write_all(created.stream, "abc", 3).written, 3u);
  ASSERT_EQ(platform::close_stream(created.stream), 0);

  platform::OpenResult reopened =
      platform::open_file(path.c_str(), platform::OpenRequest::open_or_create, platform::Access::read_write);
  ASSERT_GE(reopened.stream.handle(), 3);
  ASSERT_EQ(platform::close_stream(reopened.stream), 0);
  EXPECT_EQ(test_support::file_contents(path), "abc") << "open_or_create must not cut the file";

  // Two separate opens, so that the position at which each one starts shows in the result. Both
  // must begin at the end, giving "abc++"; opens that cut the file would leave "+", and opens that
  // wrote from the start would leave "+bc".
  for (int i = 0; i < 2; ++i) {
    platform::OpenResult log = platform::open_file(path.c_str(), platform::OpenRequest::append_or_create,
                                                   platform::Access::write_only);
    ASSERT_GE(log.stream.handle(), 3);
    ASSERT_EQ(platform::write_all(log.stream, "+", 1).written, 1u);
    ASSERT_EQ(platform::close_stream(log.stream), 0);
  }
  EXPECT_EQ(test_support::file_contents(path), "abc++");
}

TEST_F(PlatformOpen, ReadOnlyAccessOpensAFileWithoutWritePermission) {
  std::string path = directory_.file("locked");
  write_file(path, "x");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Permissions do not bind the superuser: the opens are then made by a
  // child that has become "nobody" (the directory opened to it).
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user nobody";
  // The child that has become nobody must be able to search the directory to reach the file.
  // Without this the read-only open could fail as well, and EACCES on the first open would not
  // prove anything about the file's own mode.
  ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0);
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : geteuid();
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : getegid();
  // The change of user happens in the child, so the test process keeps its rights. Groups are
  // dropped before the user, because after setuid the child no longer has the privilege to change
  // them. The exit codes 10 to 15 tell which step failed; 0 needs both EACCES for read_write and
  // the byte x through read_only.
  EXPECT_EXIT(
      {
        if (nobody != nullptr && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
          _exit(10);
        }
        if (geteuid() == 0) _exit(11);
        platform::OpenResult write_attempt =
            platform::open_file(path.c_str(), platform::OpenRequest::existing, platform::Access::read_write);
        if (write_attempt.stream.valid()) _exit(12);
        if (write_attempt.error != EACCES) _exit(13);
        platform::OpenResult read_attempt =
            platform::open_file(path.c_str(), platform::OpenRequest::existing, platform::Access::read_only);
        if (read_attempt.stream.handle() < 3) _exit(14);
        char byte = 0;
        if (platform::read_some(read_attempt.stream, &byte, 1).count != 1 || byte != 'x') _exit(15);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A log on a named pipe: refused at once without a reader (a report must not
// wait for one), taken with a reader, and then written with waiting writes.
TEST_F(PlatformOpen, LogOnANamedPipeNeverWaitsForAReader) {
  std::string path = directory_.file("log.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  platform::OpenResult alone = platform::open_file(path.c_str(), platform::OpenRequest::append_or_create,
                                                   platform::Access::write_only);
  // No reader exists yet. ENXIO is what the system answers to a non-blocking open for writing in
  // that state, whereas a blocking open would hang here until a reader came.
  EXPECT_FALSE(alone.stream.valid());
  EXPECT_EQ(alone.error, ENXIO);

  // The reader is opened non-blocking as well, since at this point the pipe has no writer and a
  // plain open for reading would wait for one.
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  platform::OpenResult log = platform::open_file(path.c_str(), platform::OpenRequest::append_or_create,
                                                 platform::Access::write_only);
  ASSERT_GE(log.stream.handle(), 3) << std::strerror(log.error);
  // O_NONBLOCK helps while opening but must be gone afterwards; otherwise a full pipe would answer
  // a write with EAGAIN where the log is meant to wait.
  EXPECT_EQ(fcntl(static_cast<int>(log.stream.handle()), F_GETFL) & O_NONBLOCK, 0)
      << "writes must wait for a slow reader";
  EXPECT_EQ(platform::write_all(log.stream, "report", 6).written, 6u);
  // Zero-filled and larger than the 6 bytes expected, so the text read is terminated and can be
  // compared as a string.
  char bytes[16] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 6);
  EXPECT_STREQ(bytes, "report");
  platform::close_stream(log.stream);
  close(reader);
}

// The system hands out the lowest free descriptor, so with descriptor 0 closed a plain open would
// return 0 and the file would pose as the standard input. The stream returned must be 3 or higher
// even then.
TEST_F(PlatformOpen, NeverReturnsAStandardStreamNumber) {
  std::string path = directory_.file("data");
  write_file(path, "x");
  // The test may already run with its standard input closed.
  int saved_input = dup(0);
  if (saved_input >= 0) {
    ASSERT_EQ(close(0), 0);
  }
  platform::OpenResult opened =
      platform::open_file(path.c_str(), platform::OpenRequest::existing, platform::Access::read_only);
  // The state of descriptor 0 and the flags of the new stream are recorded now but checked after
  // the standard input has been restored. An ASSERT placed before the restore could end the test
  // and leave the rest of the run without its input.
  int fd_zero_state = fcntl(0, F_GETFD);
  int flags = opened.stream.valid() ? fcntl(static_cast<int>(opened.stream.handle()), F_GETFD) : -1;
  if (saved_input >= 0) {
    ASSERT_EQ(dup2(saved_input, 0), 0);
    close(saved_input);
  }
  ASSERT_GE(opened.stream.handle(), 3);
  EXPECT_EQ(fd_zero_state, -1) << "the closed standard input must stay closed";
  // The descriptor must not pass to programs started with exec. For an invalid stream flags would
  // be -1, with this bit set too, but the ASSERT above has ended the test by then.
  EXPECT_TRUE(flags & FD_CLOEXEC);
  platform::close_stream(opened.stream);
}

// ---------------------------------------------------------------------------
// Retry loops, through the swappable table

// Replaces entries of the system-call table for one test and restores it.
class PlatformSystemCalls : public ::testing::Test {
 protected:
  // Puts the whole table back, so a test may replace whichever entries it likes without undoing
  // them. This runs after a failed ASSERT too, which keeps a scripted call out of later tests.
  void TearDown() override { platform::system_calls() = platform::real_system_calls(); }

  // What the scripted write answers and what it has seen. call is both the index of the next
  // result and, after the run, the number of calls made; taken collects the accepted bytes in
  // order.
  struct Script {
    std::vector<ssize_t> results;  // per call: bytes taken, or -errno
    std::size_t call = 0;
    std::string taken;
  };
  // Static because the replacement is a plain function without an object to refer to. It therefore
  // outlives a single case, and each case has to assign a fresh script.
  static Script script;

  // Plays the next entry of the script: a negative one becomes errno and -1, as the real call
  // reports errors. Once the script is used up, a call takes everything offered, so a surplus call
  // ends the loop and shows up in the call count instead of hanging the test.
  static ssize_t scripted_write(int, const void* bytes, size_t size) {
    ssize_t result =
        script.call < script.results.size() ? script.results[script.call] : static_cast<ssize_t>(size);
    ++script.call;
    if (result < 0) {
      errno = static_cast<int>(-result);
      return -1;
    }
    // A script may name more bytes than the caller offers in this call; the cut keeps the append
    // below inside the caller's buffer and the result one that write could really return.
    if (static_cast<size_t>(result) > size) result = static_cast<ssize_t>(size);
    script.taken.append(static_cast<const char*>(bytes), static_cast<std::size_t>(result));
    return result;
  }
};
PlatformSystemCalls::Script PlatformSystemCalls::script;

struct WriteCase {
  const char* why;
  std::string record;
  std::vector<ssize_t> results;
  int expected_error;
  std::size_t expected_written;
  std::size_t expected_calls;
};

// Follows the loop through its possible ends. With {4, -EINTR, -EINTR, 6} the first call takes
// 0123, the two interruptions change nothing, and the last call takes 456789, which makes 4 calls.
// With {2, 3, -ENOSPC} the 5 bytes already taken are still reported next to the error. The empty
// record's script holds an error that would surface if write were called at all.
TEST_F(PlatformSystemCalls, WriteAllRetriesInterruptedAndPartialWrites) {
  const WriteCase cases[] = {
      {"one call takes all", "0123456789", {10}, 0, 10, 1},
      {"interrupted, then all", "0123456789", {-EINTR, 10}, 0, 10, 2},
      {"partial writes", "0123456789", {3, 3, 3, 1}, 0, 10, 4},
      {"partial, interrupted, rest", "0123456789", {4, -EINTR, -EINTR, 6}, 0, 10, 4},
      {"full device on the third call", "0123456789", {2, 3, -ENOSPC}, ENOSPC, 5, 3},
      {"closed pipe at once", "0123456789", {-EPIPE}, EPIPE, 0, 1},
      {"a write that takes nothing cannot loop for ever", "0123456789", {4, 0}, EIO, 4, 2},
      {"nothing at once is no progress either", "0123456789", {0}, EIO, 0, 1},
      {"no bytes, no call", "", {-EIO}, 0, 0, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.why);
    script = Script{c.results, 0, ""};
    // From here on nothing reaches the real standard output, whose stream is passed below just as
    // a valid argument.
    platform::system_calls().write = scripted_write;
    platform::WriteResult result =
        platform::write_all(platform::standard_output(), c.record.data(), c.record.size());
    EXPECT_EQ(result.error, c.expected_error);
    EXPECT_EQ(result.written, c.expected_written);
    EXPECT_EQ(script.call, c.expected_calls);
    // Counts alone would miss a loop that sends the wrong part again. Restarting the record after
    // a partial write of 4 bytes would make this text begin 01230123.
    EXPECT_EQ(script.taken, c.record.substr(0, c.expected_written)) << "bytes in order, none twice";
  }
}

TEST_F(PlatformSystemCalls, ReadRetriesInterruptedReads) {
  // The replacement below has to be convertible to a plain function pointer, so it cannot capture,
  // and the counter is static instead. It is reset separately because a static initialiser runs
  // once, even when the test is repeated in one process.
  static int calls;
  calls = 0;
  platform::system_calls().read = [](int, void* buffer, size_t) -> ssize_t {
    // Calls 1 and 2 are interrupted and call 3 delivers the byte, hence the 3 calls expected
    // below.
    if (calls++ < 2) {
      errno = EINTR;
      return -1;
    }
    static_cast<char*>(buffer)[0] = 'z';
    return 1;
  };
  char byte = 0;
  platform::IoResult result = platform::read_some(platform::standard_input(), &byte, 1);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(calls, 3);

  platform::system_calls().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  // An error other than an interruption ends the read at once: count is -1 and the number comes
  // along in error.
  result = platform::read_some(platform::standard_input(), &byte, 1);
  EXPECT_EQ(result.count, -1);
  EXPECT_EQ(result.error, EIO);
}

TEST_F(PlatformSystemCalls, CloseAndTruncateReportTheSystemError) {
  platform::system_calls().close = [](int) {
    errno = EIO;
    return -1;
  };
  // Descriptor 99 need not be open, because the replaced entries answer before the system sees the
  // number.
  EXPECT_EQ(platform::close_stream(platform::Stream{99}), EIO);
  // On this system an interrupted close has released the descriptor.
  platform::system_calls().close = [](int) {
    errno = EINTR;
    return -1;
  };
  // The interruption counts as success. A second close would be wrong here: the number may
  // meanwhile belong to a file that another thread has opened.
  EXPECT_EQ(platform::close_stream(platform::Stream{99}), 0);
  platform::system_calls().ftruncate = [](int, off_t) {
    errno = EFBIG;
    return -1;
  };
  EXPECT_EQ(platform::truncate_file(platform::Stream{99}, 10), EFBIG);
}

// The real ftruncate on a real file. The access must include writing, since the system refuses to
// cut a file through a read-only descriptor.
TEST(PlatformFiles, TruncateCutsTheFile) {
  test_support::TempDir directory;
  std::string path = directory.file("cut");
  write_file(path, "0123456789");
  platform::OpenResult opened =
      platform::open_file(path.c_str(), platform::OpenRequest::existing, platform::Access::read_write);
  ASSERT_GE(opened.stream.handle(), 3);
  EXPECT_EQ(platform::truncate_file(opened.stream, 4), 0);
  platform::close_stream(opened.stream);
  EXPECT_EQ(test_support::file_contents(path), "0123");
}

// A stream that a parent left non-blocking: a read that finds nothing yet
// and a write that finds the pipe full wait for the other end, which comes
// late, instead of failing with EAGAIN.
TEST(PlatformFiles, NonBlockingPipeIsWaitedFor) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  // The delay lets the read below find the pipe empty first. If the thread wrote at once, the read
  // could succeed without the waiting that is under test.
  std::thread late_writer([&] {
    usleep(50 * 1000);
    (void)!write(ends[1], "late", 4);
  });
  char bytes[8] = {};
  platform::IoResult got = platform::read_some(platform::Stream{ends[0]}, bytes, sizeof bytes);
  late_writer.join();
  EXPECT_EQ(got.error, 0);
  ASSERT_EQ(got.count, 4);
  EXPECT_EQ(std::string(bytes, 4), "late");

  std::size_t filled = 0;
  const std::string block(4096, 'f');
  // Fills the pipe until a write is refused. The amount depends on the pipe's capacity, so it is
  // counted; these f bytes come out ahead of the record and are skipped in the comparison at the
  // end.
  for (ssize_t n; (n = write(ends[1], block.data(), block.size())) > 0;)
    filled += static_cast<std::size_t>(n);
  ASSERT_GT(filled, 0u);
  // Larger than the 4096 bytes that Linux writes to a pipe as one piece, so the non-blocking pipe
  // may take the record in parts and write_all may have to wait more than once.
  const std::string record(10000, 'r');
  std::string drained;
  std::thread late_reader([&] {
    usleep(50 * 1000);
    char chunk[4096];
    // Ten seconds at most, so that a write that gave up cannot hold the test.
    for (int turn = 0; turn < 10000 && drained.size() < filled + record.size(); ++turn) {
      // The reading end is non-blocking too, so an empty pipe gives EAGAIN; the thread then sleeps
      // a millisecond and tries again. The loop stops once both the filling and the record have
      // arrived.
      ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n > 0) drained.append(chunk, static_cast<std::size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      if (n < 0) usleep(1000);
    }
  });
  platform::WriteResult put = platform::write_all(platform::Stream{ends[1]}, record.data(), record.size());
  // The thread appends to drained, so it must have ended before the text is looked at.
  late_reader.join();
  EXPECT_EQ(put.error, 0);
  EXPECT_EQ(put.written, record.size());
  // Skips the filling and compares the record itself, which shows that waiting neither lost,
  // repeated nor reordered bytes.
  EXPECT_EQ(drained.substr(filled), record);
  close(ends[0]);
  close(ends[1]);
}

// ---------------------------------------------------------------------------
// Streams, texts, environment

TEST(PlatformStreamKind, TellsTerminalsFilesAndPipesApart) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(platform::stream_kind(platform::Stream{ends[0]}), platform::StreamKind::pipe);
  close(ends[0]);
  close(ends[1]);

  int null_device = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_device, 0);
  // The null device and a terminal are both character devices, so the file type alone does not
  // separate them; this case and the last one check both sides of that distinction.
  EXPECT_EQ(platform::stream_kind(platform::Stream{null_device}), platform::StreamKind::device);
  close(null_device);

  test_support::TempDir directory;
  std::string path = directory.file("f");
  write_file(path, "x");
  int file = open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  EXPECT_EQ(platform::stream_kind(platform::Stream{file}), platform::StreamKind::regular_file);
  close(file);

  // The terminal case comes last, so that skipping it on a system without pseudo-terminals loses
  // none of the checks above. O_NOCTTY keeps the new terminal from becoming the controlling
  // terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  // The terminal side can be opened only after its permissions are set and its lock is released,
  // hence this order.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_EQ(platform::stream_kind(platform::Stream{terminal}), platform::StreamKind::terminal);
  close(terminal);
  close(master);
}

TEST(PlatformStreamKind, KindOfANameWithoutOpeningIt) {
  test_support::TempDir directory;
  const std::string& d = directory.path();
  write_file(d + "/file", "x");
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink((d + "/fifo").c_str(), (d + "/link").c_str()), 0);
  // Unlike name_in_use, file_kind looks through links: the link to the named pipe counts as a
  // pipe. A name below a plain file is missing, although the system reports ENOTDIR for it and not
  // ENOENT.
  const struct {
    std::string path;
    platform::StreamKind kind;
  } cases[] = {
      {d + "/file", platform::StreamKind::regular_file},
      // A named pipe without a writer: an open for reading would wait here.
      {d + "/fifo", platform::StreamKind::pipe},
      {d + "/link", platform::StreamKind::pipe},
      {d + "/dir", platform::StreamKind::directory},
      {"/dev/null", platform::StreamKind::device},
      {d + "/missing", platform::StreamKind::missing},
      {d + "/file/below", platform::StreamKind::missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::file_kind(c.path.c_str()), c.kind);
  }
}

// ---------------------------------------------------------------------------
// File identities

TEST(PlatformFileIdentity, OneFileUnderEveryNameAndNoOther) {
  test_support::TempDir directory;
  const std::string& d = directory.path();
  write_file(d + "/file", "x");
  // The same content as the first file, so that the two can differ by identity alone.
  write_file(d + "/other", "x");
  ASSERT_EQ(symlink("file", (d + "/link").c_str()), 0);
  ASSERT_EQ(link((d + "/file").c_str(), (d + "/hard").c_str()), 0);
  platform::OpenResult opened = platform::open_file((d + "/file").c_str(), platform::OpenRequest::existing,
                                                    platform::Access::read_only);
  ASSERT_TRUE(opened.stream.valid());
  // Taken from the open stream and used after the stream is closed: the identity describes the
  // file, not the descriptor.
  platform::FileIdentity of_stream;
  ASSERT_EQ(platform::stream_identity(opened.stream, of_stream), 0);
  platform::close_stream(opened.stream);
  // A way out of the directory and back in. For a directory /tmp/t1 this is "../t1/file", and the
  // full name becomes /tmp/t1/../t1/file.
  const std::string back = "../" + d.substr(d.rfind('/') + 1) + "/file";
  for (const std::string& name : std::vector<std::string>{"file", "./file", back, "link", "hard"}) {
    SCOPED_TRACE(name);
    platform::FileIdentity named;
    ASSERT_EQ(platform::file_identity((d + "/" + name).c_str(), named), 0);
    EXPECT_EQ(named, of_stream);
  }
  platform::FileIdentity other;
  ASSERT_EQ(platform::file_identity((d + "/other").c_str(), other), 0);
  EXPECT_FALSE(other == of_stream);
  EXPECT_EQ(platform::file_identity((d + "/missing").c_str(), other), ENOENT);
}

// Asks about the name itself and not about what it leads to. A check that followed links would
// call the dangling link missing, yet creating a file under that name would fail.
TEST(PlatformFileIdentity, NamesInUseIncludeDanglingLinks) {
  test_support::TempDir directory;
  const std::string& d = directory.path();
  ASSERT_EQ(symlink("nowhere", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  EXPECT_TRUE(platform::name_in_use((d + "/dangling").c_str()));
  EXPECT_TRUE(platform::name_in_use((d + "/fifo").c_str()));
  EXPECT_TRUE(platform::name_in_use(d.c_str()));
  EXPECT_FALSE(platform::name_in_use((d + "/missing").c_str()));
}

// A file created, then what happens to its name before it is removed.
TEST(PlatformFileIdentity, RemovesANameOnlyWhileItIsStillTheFileItself) {
  // One change made between taking the identity and asking for the removal. removed is the
  // expected answer and f_left tells whether the name exists afterwards; both are false when the
  // name was already gone.
  struct Case {
    const char* name;
    // Done to the name "f" after its identity was taken; "keep" is a second
    // name of the first file.
    void (*change)(const std::string& d);
    bool removed;
    bool f_left;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, true, false},
      {"another file put in its place",
       [](const std::string& d) {
         write_file(d + "/new", "y");
         ASSERT_EQ(rename((d + "/new").c_str(), (d + "/f").c_str()), 0);
       },
       false, true},
      {"a link to the file put in its place",
       [](const std::string& d) {
         // The hardest case: followed through the link, f still leads to the very file whose
         // identity was taken. The removal must therefore compare the name's own entry and leave a
         // link alone.
         ASSERT_EQ(symlink("keep", (d + "/new").c_str()), 0);
         ASSERT_EQ(rename((d + "/new").c_str(), (d + "/f").c_str()), 0);
       },
       false, true},
      {"gone", [](const std::string& d) { ASSERT_EQ(unlink((d + "/f").c_str()), 0); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir directory;
    const std::string& d = directory.path();
    write_file(d + "/f", "x");
    // The second name keeps the first file (and its inode number) alive.
    ASSERT_EQ(link((d + "/f").c_str(), (d + "/keep").c_str()), 0);
    platform::FileIdentity created;
    ASSERT_EQ(platform::file_identity((d + "/f").c_str(), created), 0);
    c.change(d);
    EXPECT_EQ(platform::remove_file_if_same((d + "/f").c_str(), created), c.removed);
    struct stat status {};
    // lstat looks at the name itself, so a link left under f counts as present whatever it points
    // to.
    EXPECT_EQ(lstat((d + "/f").c_str(), &status) == 0, c.f_left);
  }
}

TEST(PlatformErrorDescription, EnglishTextOrNothing) {
  ASSERT_NE(platform::error_description(ENOENT), nullptr);
  EXPECT_STREQ(platform::error_description(ENOENT), "No such file or directory");
  EXPECT_STREQ(platform::error_description(ENOSPC), "No space left on device");
  // The C library would produce a text such as "Unknown error 123456" for these numbers; the null
  // pointer lets a caller tell that there is no real description.
  EXPECT_EQ(platform::error_description(123456), nullptr);
  EXPECT_EQ(platform::error_description(-1), nullptr);
}

TEST(PlatformEnvironment, SetAndUnsetKeys) {
  ASSERT_EQ(setenv("PLATFORM_TEST_KEY", "value", 1), 0);
  EXPECT_STREQ(platform::environment("PLATFORM_TEST_KEY"), "value");
  unsetenv("PLATFORM_TEST_KEY");
  EXPECT_EQ(platform::environment("PLATFORM_TEST_KEY"), nullptr);
}

// ---------------------------------------------------------------------------
// Processors

// The calling thread's affinity mask cut to its first processors, as
// taskset cuts a process's, and whole again at the end.
class PlatformProcessors : public ::testing::Test {
 protected:
  // Process id 0 means the calling thread. The mask is saved before a test narrows it, and
  // TearDown sets it again, because later tests run on the same thread.
  void SetUp() override { ASSERT_EQ(sched_getaffinity(0, sizeof whole_, &whole_), 0); }
  void TearDown() override { sched_setaffinity(0, sizeof whole_, &whole_); }
  // How many are kept: `count`, or all when there are fewer.
  int keep(int count) {
    // Collects the lowest processors of the saved mask, whose numbers need not start at 0 or be
    // consecutive: from {2, 3, 6}, keep(2) takes 2 and 3.
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
      // A processor outside the saved mask must not be counted: the system might not grant it, and
      // kept would then promise more than the thread can use.
      if (!CPU_ISSET(cpu, &whole_)) continue;
      CPU_SET(cpu, &fewer);
      ++kept;
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    return kept;
  }
  cpu_set_t whole_;
};

TEST_F(PlatformProcessors, TheAffinityMaskCounts) {
  // An empty directory stands in for the control-group tree. Without a cpu.max file in it, the
  // affinity mask alone decides, whatever quotas the machine running the test has.
  test_support::TempDir no_quotas;
  for (const int count : {1, 2, 3}) {
    const int kept = keep(count);
    EXPECT_EQ(platform::usable_processors(no_quotas.path().c_str()), kept) << count;
    // The system's own quotas may allow fewer, never more.
    const int usable = platform::usable_processors();
    EXPECT_GE(usable, 1) << count;
    EXPECT_LE(usable, kept) << count;
  }
}

// The process's own control group, from the line "0::/..." of
// /proc/self/cgroup; "" when it has none.
std::string own_control_group() {
  const std::string lines = test_support::file_contents("/proc/self/cgroup");
  // The entry that starts with "0::" is the one of the unified control-group hierarchy, the one
  // that uses cpu.max files.
  const std::size_t at = lines.find("0::");
  if (at == std::string::npos) return {};
  // Takes the text between "0::" and the line end. For "0::/user.slice" at the start of the file,
  // the line end is at index 14, so 14 - 0 - 3 = 11 characters are taken.
  const std::string group = lines.substr(at + 3, lines.find('\n', at) - at - 3);
  // The root group becomes the empty string, so that adding the group to the tree's root path
  // gives the root itself.
  return group == "/" ? std::string() : group;
}

// A tree of cpu.max files in place of the system's: one at its root and
// one in the directory of the process's own group.
TEST_F(PlatformProcessors, QuotasOfTheGroupAndTheGroupsAboveItRoundedUp) {
  // The two files of one row and the processors they allow. A quota divided by its period is
  // rounded up: 150000 / 100000 = 1.5 gives 2, and 250000 / 100000 = 2.5 gives 3. "max" sets no
  // limit, and a text that cannot be read as quota and period is treated the same way.
  struct Case {
    const char* root;   // the root's cpu.max, if any
    const char* group;  // the own group's, if any
    int allowed;        // 0: the affinity mask alone
  };
  const Case cases[] = {
      {nullptr, nullptr, 0},
      {"max 100000\n", nullptr, 0},
      {"150000 100000\n", nullptr, 2},
      {"100000 100000\n", nullptr, 1},
      {"50000 100000\n", nullptr, 1},  // part of one processor
      {"300000 100000", nullptr, 3},   // without a line end
      {"garbage\n", nullptr, 0},
      {"150000\n", nullptr, 0},  // no period
      {"max 100000\n", "250000 100000\n", 3},
      {"200000 100000\n", "300000 100000\n", 2},  // the least of the groups
      {"300000 100000\n", "max 100000\n", 3},
  };
  // Four processors are more than the largest quota in the table, so on a machine that has them
  // the quota of 3 shows as well. With fewer, the expected value below falls back to the mask.
  const int kept = keep(4);
  const std::string group = own_control_group();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root != nullptr ? c.root : "-") + " / " +
                 (c.group != nullptr ? c.group : "-"));
    // In the root group both files would have the same path and the second would overwrite the
    // first. The row is passed over with a printed note, since GTEST_SKIP would end the whole
    // test.
    if (c.group != nullptr && group.empty()) {
      std::printf("[ SKIPPED  ] this row: the process is in the root control group\n");
      continue;
    }
    test_support::TempDir root;
    std::filesystem::create_directories(root.path() + group);
    if (c.root != nullptr) write_file(root.path() + "/cpu.max", c.root);
    if (c.group != nullptr) write_file(root.path() + group + "/cpu.max", c.group);
    // The smaller limit wins. With 2 processors kept, the row that allows 3 expects 2, and a row
    // without a quota expects 2 as well.
    const int expected = c.allowed == 0 ? kept : std::min(kept, c.allowed);
    EXPECT_EQ(platform::usable_processors(root.path().c_str()), expected);
  }
}

// ---------------------------------------------------------------------------
// Stack walk and modules

[[gnu::noinline]] int walk_here(void** frames, int capacity) {
  int found = platform::capture_stack(frames, capacity);
  asm volatile("");  // keeps the call from becoming a tail call
  return found;
}

TEST(PlatformStack, WalkStartsInTheCallerAndNamesTheExecutable) {
  void* frames[64];
  // Starts as true, so that the check below proves that capture_stack writes the flag after a good
  // walk.
  bool faulted = true;
  int found = platform::capture_stack(frames, 64, &faulted);
  EXPECT_FALSE(faulted);
  ASSERT_GT(found, 2);
  // Fewer frames than there is room for means that the walk ended by itself at the bottom of the
  // stack. The lower bound above also keeps the index found - 2 used further down valid.
  ASSERT_LT(found, 64);

  // The first frame is this test's code (under the sanitizer, whose walker
  // takes the call, the one after it).
  platform::ModuleAddress module{};
  int first_own = -1;
  // The loop stops right after the first frame that lies in the executable, so module still
  // describes that frame in the checks that follow.
  for (int i = 0; i < found && first_own < 0; ++i) {
    if (platform::describe_address(frames[i], module) && module.is_main_executable) first_own = i;
  }
  ASSERT_GE(first_own, 0);
  EXPECT_LE(first_own, 1);
  EXPECT_EQ(std::strchr(module.file_name, '/'), nullptr) << "file name without the directory";
  EXPECT_STREQ(module.file_name, program_invocation_short_name);
  platform::ModuleAddress library{};
  // The outermost frame is the executable's own entry code, and the C library function that calls
  // main lies just inside it, hence the second frame from the end.
  ASSERT_TRUE(platform::describe_address(frames[found - 2], library)) << "the C library's start-up code";
  EXPECT_FALSE(library.is_main_executable);
  EXPECT_STRNE(library.file_name, program_invocation_short_name);

  // A walk given less room stops at that room.
  EXPECT_EQ(walk_here(frames, 2), 2);
}

TEST(PlatformStack, AddressOutsideEveryModuleIsUnknown) {
  platform::ModuleAddress module{};
  EXPECT_FALSE(platform::describe_address(reinterpret_cast<const void*>(0x10), module));
}

// ---------------------------------------------------------------------------
// The ends of the process and the handlers

TEST(PlatformDeathTest, ExitKeepsTheLowByteOfTheStatus) {
  // 0xC000001D ends in the byte 0x1D, which is 29, and 0xC00000A1 in 0xA1, which is 161. A parent
  // process receives no more than these 8 bits of the status.
  EXPECT_EXIT(platform::exit_process(0xC000001Du), ::testing::ExitedWithCode(29), "");
  EXPECT_EXIT(platform::exit_process(0xC00000A1u), ::testing::ExitedWithCode(161), "");
}

// control-C ends the process by the interrupt's own default action, even
// with a handler installed and the signal blocked; the other events exit
// with their number.
TEST(PlatformDeathTest, EndAfterAConsoleEvent) {
  // The child puts two obstacles in the way. If the installed handler stayed in force, the status
  // would be 3; if the signal stayed blocked, it would remain pending and not kill the child. A
  // waiting parent, such as a shell, has to see a death by SIGINT to know that the user
  // interrupted the program.
  EXPECT_EXIT(
      {
        signal(SIGINT, [](int) { _exit(3); });
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        platform::end_after_console_event(platform::event_control_c);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EXIT(platform::end_after_console_event(platform::event_control_break), ::testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(platform::end_after_console_event(platform::event_window_close), ::testing::ExitedWithCode(2),
              "");
}

TEST(PlatformDeathTest, ConsoleSignalsBecomeEvents) {
  struct Case {
    int signal_number;
    int event;
  };
  const Case cases[] = {{SIGINT, platform::event_control_c},
                        {SIGQUIT, platform::event_control_break},
                        {SIGHUP, platform::event_window_close}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    // Adding 10 to the event keeps the status away from 0, so a child that ended normally without
    // its handler running cannot pass.
    EXPECT_EXIT(
        {
          platform::install_console_event_handler([](int event) { _exit(10 + event); });
          raise(c.signal_number);
        },
        ::testing::ExitedWithCode(10 + c.event), "");
  }
}

TEST(PlatformDeathTest, AnIgnoredHangupStaysIgnored) {
  // A hangup ignored before the start, as nohup arranges it, has to survive the installation.
  // Status 0 is reached only when raise returns; 10 would mean that the handler replaced the
  // setting, and a death by SIGHUP that the default came back.
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        platform::install_console_event_handler([](int) { _exit(10); });
        raise(SIGHUP);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The value of the saved register that holds the instruction pointer.
bool saved_pc(const platform::SavedRegisters& registers, std::uint64_t& value) {
  // Tries the register's name on 64-bit x86, on 32-bit x86 and on processors that call it PC. If
  // none of them is present, value is left as it was and the result is false.
  for (int i = 0; i < registers.count; ++i) {
    const char* name = registers.entries[i].name;
    if (std::strcmp(name, "RIP") == 0 || std::strcmp(name, "EIP") == 0 || std::strcmp(name, "PC") == 0) {
      value = registers.entries[i].value;
      return true;
    }
  }
  return false;
}

void exit_with_fault(const platform::FaultInfo& fault) {
  // A fault must come with its instruction and the registers that hold it;
  // then the kind and the code make one number the parent can check.
  std::uint64_t pc = 0;
  // The order of the conditions matters: saved_pc fills pc, and the comparison after it relies on
  // that.
  if (fault.pc == nullptr || !saved_pc(fault.registers, pc) ||
      pc != reinterpret_cast<std::uintptr_t>(fault.pc)) {
    _exit(255);
  }
  // The factor 40 keeps kinds apart as long as codes stay below 40, which holds for the signal
  // numbers used here. The sum must also stay below 255, which marks an incomplete fault, because
  // an exit status has 8 bits.
  _exit(1 + 40 * static_cast<int>(fault.kind) + static_cast<int>(fault.code));
}

// The parent's side of the same formula; it has to change together with exit_with_fault.
int fault_exit_code(platform::FaultKind kind, int code) { return 1 + 40 * static_cast<int>(kind) + code; }

TEST(PlatformDeathTest, FaultSignalsReachTheHandler) {
  // A signal sent by raise comes without a faulting access, and SIGBUS has no kind of its own, so
  // the handler sees other with the signal number as its code.
  EXPECT_EXIT(
      {
        platform::install_fault_handler(exit_with_fault);
        raise(SIGBUS);
      },
      ::testing::ExitedWithCode(fault_exit_code(platform::FaultKind::other, SIGBUS)), "");
  EXPECT_EXIT(
      {
        platform::install_fault_handler(exit_with_fault);
        // A real access fault on a page that allows no access at all.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) _exit(1);
        *static_cast<volatile int*>(page) = 1;
      },
      ::testing::ExitedWithCode(fault_exit_code(platform::FaultKind::access_violation, SIGSEGV)), "");
}

// The handler cannot run on the stack that has just run out, so this passes only when the signal
// is delivered on a separate one.
TEST(PlatformDeathTest, StackOverflowIsRecognised) {
  EXPECT_EXIT(
      {
        platform::install_fault_handler(exit_with_fault);
        volatile int depth = 0;
        test_support::overflow_the_stack(&depth);
      },
      ::testing::ExitedWithCode(fault_exit_code(platform::FaultKind::stack_overflow, SIGSEGV)), "");
}

// A fault just below the main thread's stack, with the stack pointer far
// from there (near the top of the stack, as early in a run), is a stack
// overflow by the stack's bounds alone, which the handler's installation
// asks the system for. When the system cannot tell them then (no descriptor
// is left for reading the map of the process), the same fault is an invalid
// access.
TEST(PlatformDeathTest, FaultBelowTheMainStackIsAnOverflowByTheStacksBounds) {
  rlimit stack_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack_limit), 0);
  if (stack_limit.rlim_cur == RLIM_INFINITY)
    GTEST_SKIP() << "the stack has no size limit, so no gap need lie below it";
  const struct {
    const char* name;
    bool bounds_found;
    platform::FaultKind kind;
  } cases[] = {
      {"bounds found", true, platform::FaultKind::stack_overflow},
      {"bounds not found", false, platform::FaultKind::access_violation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Statuses 2 to 5 mean that the preparation failed, so the case proved nothing; 6 or more
    // means that the read below the stack did not fault. The lowered descriptor limit ends with
    // the child.
    EXPECT_EXIT(
        {
          pthread_attr_t attributes;
          void* lowest = nullptr;
          std::size_t size = 0;
          if (pthread_getattr_np(pthread_self(), &attributes) != 0 ||
              pthread_attr_getstack(&attributes, &lowest, &size) != 0) {
            _exit(2);
          }
          pthread_attr_destroy(&attributes);
          const auto limit = reinterpret_cast<std::uintptr_t>(lowest);
          if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - limit <=
              platform::posix::stack_guard_distance) {
            _exit(3);  // the stack pointer alone would tell the overflow
          }
          rlimit files{};
          if (getrlimit(RLIMIT_NOFILE, &files) != 0) _exit(4);
          if (!c.bounds_found) {
            // No descriptor left while the handler is installed.
            rlimit none = files;
            // Lowering the soft limit alone is enough to refuse new descriptors, and it leaves the
            // hard limit in place, so the old value can be set again afterwards.
            none.rlim_cur = 0;
            if (setrlimit(RLIMIT_NOFILE, &none) != 0 ||
                pthread_getattr_np(pthread_self(), &attributes) == 0) {
              // Reached when the limit could not be set or when the bounds could still be read
              // without a descriptor; the case would then not test what its name says.
              _exit(5);
            }
          }
          platform::install_fault_handler(exit_with_fault);
          // The sanitizers' runtime asks for the same bounds before the end.
          if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(4);
          volatile char below = *reinterpret_cast<volatile char*>(limit - 1);
          _exit(6 + below);
        },
        ::testing::ExitedWithCode(fault_exit_code(c.kind, SIGSEGV)), "");
  }
}

// Not inlined, so that the call has an address range of its own, which the next test compares with
// the fault's instruction.
[[gnu::noinline]] void raise_here() { platform::raise_fault(platform::FaultKind::array_bounds); }

TEST(PlatformDeathTest, RaisedFaultCarriesTheRegistersOfItsCall) {
  EXPECT_EXIT(
      {
        platform::install_fault_handler([](const platform::FaultInfo& fault) {
          // The instruction is the one after the call, inside raise_here,
          // and the saved registers say so too.
          platform::ModuleAddress caller{}, at{};
          std::uint64_t pc = 0;
          if (!platform::describe_address(reinterpret_cast<const void*>(&raise_here), caller) ||
              !platform::describe_address(fault.pc, at) || !saved_pc(fault.registers, pc)) {
            _exit(2);
          }
          // The address of raise_here marks its first byte, and the return address of the call
          // lies behind it, hence the strict lower bound. The 256 bytes are a generous size for a
          // function that makes a single call.
          if (at.offset <= caller.offset || at.offset > caller.offset + 256) _exit(3);
          if (pc != reinterpret_cast<std::uintptr_t>(fault.pc)) _exit(4);
          // A fault raised by the program itself has no signal behind it, so its code is 0.
          if (fault.kind != platform::FaultKind::array_bounds || fault.code != 0) _exit(5);
          _exit(0);
        });
        raise_here();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PlatformDeathTest, UnhandledFaultsEndTheSystemsWay) {
  // Without a handler, a raised fault ends as an invalid access does.
  EXPECT_EXIT(raise_here(), ::testing::KilledBySignal(SIGSEGV), "");
  // A handler that returns leaves the fault to the system.
  EXPECT_EXIT(
      {
        platform::install_fault_handler([](const platform::FaultInfo&) {});
        raise_here();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const struct {
    platform::FaultKind kind;
    // Matters for the kind other, where it names the signal to die of; the two remaining rows pass
    // 0, and their kind alone selects the signal.
    long code;
    int signal_number;
  } cases[] = {
      {platform::FaultKind::other, SIGFPE, SIGFPE},
      {platform::FaultKind::illegal_instruction, 0, SIGILL},
      {platform::FaultKind::array_bounds, 0, SIGSEGV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    // The installed handler would exit with 1. The child must be killed by the signal instead, so
    // end_by_unhandled_fault has to get past the handler and not enter it again.
    EXPECT_EXIT(
        {
          platform::install_fault_handler([](const platform::FaultInfo&) { _exit(1); });
          platform::end_by_unhandled_fault(c.kind, c.code);
        },
        ::testing::KilledBySignal(c.signal_number), "");
  }
}

// Writing to a pipe whose reading end is closed raises SIGPIPE, which by default kills the process
// before write can return. Status 0 shows that the child lived on and that write_all reported
// EPIPE; 2 stands for a different result.
TEST(PlatformDeathTest, IgnoredWriteSignalsTurnIntoWriteErrors) {
  EXPECT_EXIT(
      {
        platform::turn_write_failures_into_errors();
        int ends[2];
        if (pipe(ends) != 0) _exit(1);
        close(ends[0]);
        platform::WriteResult result = platform::write_all(platform::Stream{ends[1]}, "x", 1);
        _exit(result.error == EPIPE ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
