// Failures of the system calls behind the Win32 back end's streams, made
// through its table of system calls: writes that take part of their bytes or
// fail on a full disk, opens refused for each cause, a cut and a close that
// fail, and a console event that comes inside a write. The table is restored
// after each test.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32_syscalls.h"
#include "tests/support/temp_dir.h"
#include "textio/unit.h"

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

// ---- A console event while a record of a file is on its way ----------------

// The routine by which the system delivers a console event to a process, on
// a thread of the process's own: started here, it delivers control-C as the
// system would, also where the process has no console (under Wine).
LPTHREAD_START_ROUTINE control_routine() {
  for (const char* module : {"kernelbase.dll", "kernel32.dll"}) {
    HMODULE handle = GetModuleHandleA(module);
    FARPROC routine = handle != nullptr ? GetProcAddress(handle, "CtrlRoutine") : nullptr;
    if (routine != nullptr) return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine));
  }
  return nullptr;
}

// The writes of the file's second record: the first call takes
// `first_takes` bytes while control-C arrives (and is given time to stop the
// writing thread); the next fails on a full disk.
DWORD first_takes = 0;
int record_writes = 0;

BOOL WINAPI write_while_control_c_comes(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put,
                                        LPOVERLAPPED overlapped) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    return platform::real_system_calls().write_file(file, bytes, size, put, overlapped);
  }
  *put = 0;
  if (record_writes++ > 0) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  const DWORD want = first_takes < size ? first_takes : size;
  const BOOL written = platform::real_system_calls().write_file(file, bytes, want, put, overlapped);
  CreateThread(nullptr, 0, control_routine(), reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(CTRL_C_EVENT)),
               0, nullptr);
  Sleep(300);
  return written;
}

void report_the_event(int event) {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "event", 5, &put, nullptr);
  platform::end_after_console_event(event);
}

// In the child: the first record whole, the second under the script.
void write_two_records(const std::string& path, DWORD taken) {
  platform::install_console_event_handler(report_the_event);
  textio::open_named_file(textio::output_file_unit, path.c_str(), path.size(), textio::FileStatus::new_file);
  textio::Unit& unit = textio::unit_connected_at_first_use(textio::output_file_unit);
  char record[64];
  std::memcpy(record, "first", 5);
  textio::write_record(unit, record, 5);
  first_takes = taken;
  platform::system_calls().write_file = write_while_control_c_comes;
  std::memcpy(record, "second", 6);
  textio::write_record(unit, record, 6);
  // Not reached: the event's report ends the run at the record's end.
  ExitProcess(7);
}

// The event waits until the record is whole on disk, or cut back to the
// last whole record after the write failed in part; then its report ends
// the run, and the write's failure is never reported.
TEST(Win32ConsoleEventDeathTest, EventWaitsUntilTheRecordIsWholeOrCutBack) {
  if (control_routine() == nullptr) GTEST_SKIP() << "the system delivers no console event by CtrlRoutine";
  // The child of a death test is a new process: it finds the parent's
  // directory in the environment.
  const char* const key = "DELAY_EMBED_TEST_ROWS_DIR";
  std::optional<test_support::TempDir> own;
  std::string directory(MAX_PATH, '\0');
  const DWORD length = GetEnvironmentVariableA(key, directory.data(), MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    directory.resize(length);
  } else {
    own.emplace();
    directory = own->path();
    SetEnvironmentVariableA(key, directory.c_str());
  }
  const struct {
    const char* what;
    DWORD taken;
    std::string file;
  } cases[] = {
      {"the write takes part of the record, then the disk is full", 3, "first\r\n"},
      {"the write takes the whole record", 8, "first\r\nsecond\r\n"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = directory + "\\rows-" + std::to_string(++number) + ".txt";
    EXPECT_EXIT(write_two_records(path, c.taken), ::testing::ExitedWithCode(static_cast<int>(0xC000013Au)),
                "^event$");
    EXPECT_EQ(test_support::file_contents(path), c.file);
  }
  if (own) SetEnvironmentVariableA(key, nullptr);
}

}  // namespace
