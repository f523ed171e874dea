// Failures of the system calls behind the Win32 back end's streams, made
// through its table of system calls: writes that take part of their bytes or
// fail on a full disk, opens refused for each cause, a cut and a close that
// fail. The table is restored after each test.
#include <windows.h>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32_syscalls.h"
#include "tests/support/temp_dir.h"

namespace {

// What the scripted calls do: a write takes at most `write_limit` bytes
// per call; after `disk_room` bytes in all it fails with `write_error`
// (ERROR_SUCCESS: it fails never), or takes nothing without an error when
// `write_error` is that. `last_error_before` is left as the last error code
// before each write, as an earlier call of the process would leave it.
struct Script {
  DWORD write_limit = MAXDWORD;
  std::size_t disk_room = static_cast<std::size_t>(-1);
  DWORD write_error = ERROR_SUCCESS;
  bool takes_nothing_at_the_end = false;
  DWORD last_error_before = ERROR_SUCCESS;
  std::size_t taken = 0;
  int write_calls = 0;
};
Script script;

BOOL WINAPI scripted_write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED overlapped) {
  ++script.write_calls;
  SetLastError(script.last_error_before);
  *put = 0;
  const std::size_t room = script.disk_room - script.taken;
  if (room == 0) {
    if (script.takes_nothing_at_the_end) return TRUE;
    SetLastError(script.write_error);
    return FALSE;
  }
  DWORD want = size < script.write_limit ? size : script.write_limit;
  if (want > room) want = static_cast<DWORD>(room);
  const BOOL written = platform::real_system_calls().write_file(file, bytes, want, put, overlapped);
  script.taken += *put;
  return written;
}

class Win32SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override { script = Script{}; }
  void TearDown() override { platform::system_calls() = platform::real_system_calls(); }

  platform::Stream create(const std::string& name) {
    platform::OpenResult opened = platform::open_file(
        dir_.file(name).c_str(), platform::OpenRequest::create_new, platform::Access::read_write);
    EXPECT_TRUE(opened.stream.valid()) << opened.error;
    return opened.stream;
  }
  std::string read(const std::string& name) const { return dir_.read(name); }

  test_support::TempDir dir_;
};

TEST_F(Win32SystemCalls, WritesGoOnAfterShortCountsAndStopAtTheFirstFailure) {
  const std::string record = "0123456789abcdefghij\r\n";  // 22 bytes
  const struct {
    const char* what;
    DWORD write_limit;
    std::size_t disk_room;
    DWORD write_error;
    bool takes_nothing_at_the_end;
    std::size_t written;
    DWORD error;
    int calls;
  } cases[] = {
      {"all at once", MAXDWORD, static_cast<std::size_t>(-1), ERROR_SUCCESS, false, 22, ERROR_SUCCESS, 1},
      {"one byte per call", 1, static_cast<std::size_t>(-1), ERROR_SUCCESS, false, 22, ERROR_SUCCESS, 22},
      {"seven bytes per call", 7, static_cast<std::size_t>(-1), ERROR_SUCCESS, false, 22, ERROR_SUCCESS, 4},
      {"disk full at once", MAXDWORD, 0, ERROR_DISK_FULL, false, 0, ERROR_DISK_FULL, 1},
      {"disk full after a short count", 7, 10, ERROR_DISK_FULL, false, 10, ERROR_DISK_FULL, 3},
      {"handle gone in the middle", MAXDWORD, 5, ERROR_INVALID_HANDLE, false, 5, ERROR_INVALID_HANDLE, 2},
      {"a failure without a code", MAXDWORD, 4, ERROR_SUCCESS, false, 4, ERROR_WRITE_FAULT, 2},
      {"nothing taken and no error", MAXDWORD, 6, ERROR_SUCCESS, true, 6, ERROR_WRITE_FAULT, 2},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script = Script{};
    script.write_limit = c.write_limit;
    script.disk_room = c.disk_room;
    script.write_error = c.write_error;
    script.takes_nothing_at_the_end = c.takes_nothing_at_the_end;
    // An earlier call's code must not pass for the write's own.
    script.last_error_before = ERROR_ALREADY_EXISTS;
    const std::string name = "out" + std::to_string(index++) + ".txt";
    const platform::Stream stream = create(name);
    platform::system_calls().write_file = scripted_write;
    const platform::WriteResult result = platform::write_all(stream, record.data(), record.size());
    platform::system_calls() = platform::real_system_calls();
    EXPECT_EQ(result.written, c.written);
    EXPECT_EQ(static_cast<DWORD>(result.error), c.error);
    EXPECT_EQ(script.write_calls, c.calls);
    EXPECT_EQ(platform::close_stream(stream), 0);
    EXPECT_EQ(read(name), record.substr(0, c.written)) << "the file holds exactly the bytes counted";
  }
}

DWORD refusal = ERROR_SUCCESS;
HANDLE WINAPI refused_create(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  SetLastError(refusal);
  return INVALID_HANDLE_VALUE;
}

TEST_F(Win32SystemCalls, RefusedOpenHasTheRoleOfItsCause) {
  using platform::OpenFailure;
  const struct {
    DWORD code;
    OpenFailure cause;
  } cases[] = {
      // Causes that no file of a test directory can show.
      {ERROR_WRITE_PROTECT, OpenFailure::access_denied},
      {ERROR_NOT_READY, OpenFailure::no_device},
      {ERROR_TOO_MANY_OPEN_FILES, OpenFailure::too_many_open},
      {ERROR_DISK_FULL, OpenFailure::other},
  };
  platform::system_calls().create_file = refused_create;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    refusal = c.code;
    const platform::OpenResult opened = platform::open_file(
        dir_.file("data.txt").c_str(), platform::OpenRequest::open_or_create, platform::Access::read_write);
    EXPECT_FALSE(opened.stream.valid());
    EXPECT_EQ(opened.cause, c.cause);
    EXPECT_EQ(static_cast<DWORD>(opened.error), c.code) << "the system's code is kept for its text";
  }
}

BOOL WINAPI failing_close(HANDLE handle) {
  platform::real_system_calls().close_handle(handle);
  SetLastError(ERROR_NETNAME_DELETED);
  return FALSE;
}

BOOL WINAPI failing_cut(HANDLE) {
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(Win32SystemCalls, FailedCutAndCloseReportTheSystemCode) {
  const platform::Stream stream = create("cut.txt");
  ASSERT_EQ(platform::write_all(stream, "ab\r\ncd\r\n", 8).error, 0);
  platform::system_calls().set_end_of_file = failing_cut;
  EXPECT_EQ(static_cast<DWORD>(platform::truncate_file(stream, 4)), static_cast<DWORD>(ERROR_DISK_FULL));
  platform::system_calls() = platform::real_system_calls();
  // The write position is where it was: the next record follows the last.
  ASSERT_EQ(platform::write_all(stream, "ef\r\n", 4).error, 0);
  platform::system_calls().close_handle = failing_close;
  EXPECT_EQ(static_cast<DWORD>(platform::close_stream(stream)), static_cast<DWORD>(ERROR_NETNAME_DELETED));
  platform::system_calls() = platform::real_system_calls();
  EXPECT_EQ(read("cut.txt"), "ab\r\ncd\r\nef\r\n");
}

}  // namespace
