// Tests of the Win32 back end of the platform layer: the causes of a failed
// open, the sharing rule, cutting a file, the end of a pipe, the kinds of
// stream, the system's texts, full paths in drive-letter form, modules and
// the stack walk, and the fault and exit paths in death tests.
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/open_failures.h"
#include "platform/platform.h"
#include "tests/support/deep_recursion.h"
#include "tests/support/temp_dir.h"

namespace {

// A fresh directory for each test.
class Win32Files : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }
  std::string read(const std::string& name) const { return dir_.read(name); }

  test_support::TempDir dir_;
};

// A drive letter that has no root on this machine, or 0 when every letter
// is taken.
char missing_drive() {
  // Bit 0 of the mask stands for A, so Q is bit 16 ('Q' - 'A') and Y is bit 24. Just these nine
  // letters are tried: a result of 0 says that Q to Y are taken, and nothing about the letters
  // before them.
  DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return letter;
  }
  return 0;
}

// ---- Opening files ------------------------------------------------------

TEST_F(Win32Files, EachCauseOfAFailedOpenHasItsRoleAndTheSystemCode) {
  // The content matters at the end of the test: two of the rows ask for a new file under this
  // name, and the last check reads it back to see that neither emptied it.
  write("present.txt", "old");
  CreateDirectoryA(path("folder").c_str(), nullptr);
  const char drive = missing_drive();
  // The test stops here without a free letter, since the name built next would begin with a zero
  // character instead of a drive.
  ASSERT_NE(drive, 0) << "no free drive letter for the missing-drive case";
  const std::string on_missing_drive = std::string(1, drive) + ":\\data.txt";
  using platform::OpenFailure;
  const struct {
    const char* what;
    std::string name;
    platform::OpenRequest request;
    OpenFailure cause;
    DWORD code;                        // the system's own code, kept for its text
    // ERROR_SUCCESS means that the row has no second code. The check below tests for it, so that
    // an open reporting code 0 cannot pass as the alternative of a row that names none.
    DWORD other_code = ERROR_SUCCESS;  // where systems differ (Wine says file, Windows path)
  } cases[] = {
      {"a missing file", path("absent.txt"), platform::OpenRequest::existing, OpenFailure::not_found,
       ERROR_FILE_NOT_FOUND},
      {"a missing directory on the path", path("nowhere\\data.txt"), platform::OpenRequest::create_new,
       OpenFailure::not_found, ERROR_PATH_NOT_FOUND},
      {"a new file that exists", path("present.txt"), platform::OpenRequest::create_new, OpenFailure::exists,
       ERROR_FILE_EXISTS},
      {"a new file that exists in other letter case", path("PRESENT.TXT"), platform::OpenRequest::create_new,
       OpenFailure::exists, ERROR_FILE_EXISTS},
      {"a tab in the name", path("a\tb.txt"), platform::OpenRequest::create_new, OpenFailure::invalid_name,
       ERROR_INVALID_NAME},
      {"a carriage return in the name", path("a\rb.txt"), platform::OpenRequest::create_new,
       OpenFailure::invalid_name, ERROR_INVALID_NAME},
      {"a drive that has no root", on_missing_drive, platform::OpenRequest::existing, OpenFailure::no_device,
       ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {"a directory", path("folder"), platform::OpenRequest::existing, OpenFailure::access_denied,
       ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OpenResult opened =
        platform::open_file(c.name.c_str(), c.request, platform::Access::read_write);
    EXPECT_FALSE(opened.stream.valid());
    EXPECT_EQ(opened.cause, c.cause);
    const DWORD code = static_cast<DWORD>(opened.error);
    EXPECT_TRUE(code == c.code || (c.other_code != ERROR_SUCCESS && code == c.other_code)) << code;
    // Reached when an open that should fail went through. The checks above do not stop the test,
    // so the stream is closed here and does not hold the file while the later rows run.
    if (opened.stream.valid()) platform::close_stream(opened.stream);
  }
  EXPECT_EQ(read("present.txt"), "old") << "a refused new file leaves the existing one alone";
}

TEST(Win32Errors, RoleOfEachSystemCode) {
  using platform::OpenFailure;
  // Codes are fed straight to the mapping, without files, because several of them, such as a full
  // disk or a write-protected medium, cannot be provoked at will. The last three rows fix the
  // fallback: a code with no role of its own gives `other`, and the caller then depends on the
  // system's text.
  const struct {
    DWORD code;
    OpenFailure cause;
  } cases[] = {
      {ERROR_SUCCESS, OpenFailure::none},
      {ERROR_FILE_NOT_FOUND, OpenFailure::not_found},
      {ERROR_PATH_NOT_FOUND, OpenFailure::not_found},
      {ERROR_FILE_EXISTS, OpenFailure::exists},
      {ERROR_ALREADY_EXISTS, OpenFailure::exists},
      {ERROR_ACCESS_DENIED, OpenFailure::access_denied},
      {ERROR_WRITE_PROTECT, OpenFailure::access_denied},
      {ERROR_INVALID_DRIVE, OpenFailure::no_device},
      {ERROR_NOT_READY, OpenFailure::no_device},
      {ERROR_BAD_NETPATH, OpenFailure::no_device},
      {ERROR_INVALID_NAME, OpenFailure::invalid_name},
      {ERROR_FILENAME_EXCED_RANGE, OpenFailure::invalid_name},
      {ERROR_CANT_RESOLVE_FILENAME, OpenFailure::invalid_name},
      {ERROR_TOO_MANY_OPEN_FILES, OpenFailure::too_many_open},
      {ERROR_SHARING_VIOLATION, OpenFailure::other},
      {ERROR_LOCK_VIOLATION, OpenFailure::other},
      {ERROR_DISK_FULL, OpenFailure::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(platform::open_failure_of(static_cast<int>(c.code)), c.cause);
  }
}

TEST_F(Win32Files, OtherFailuresCarryTheSystemText) {
  // A file held without sharing: the open fails for a reason of its own,
  // which the system describes.
  HANDLE held =
      CreateFileA(path("held.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  // Share mode 0 refuses every further open while this handle lives, even the read-only one tried
  // next.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  platform::OpenResult opened = platform::open_file(path("held.txt").c_str(), platform::OpenRequest::existing,
                                                    platform::Access::read_only);
  // Closed before the checks, so that an ASSERT that leaves the test early does not leave the file
  // held. The result already carries its own copy of the error code.
  CloseHandle(held);
  EXPECT_FALSE(opened.stream.valid());
  EXPECT_EQ(opened.cause, platform::OpenFailure::other);
  EXPECT_EQ(static_cast<DWORD>(opened.error), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const char* text = platform::error_description(opened.error);
  ASSERT_NE(text, nullptr);
  std::string description = text;
  EXPECT_FALSE(description.empty());
  // The system's message texts usually end in a line break. The description has to come without
  // one, so that it can stand inside a line of a longer message.
  EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos) << description;
}

TEST_F(Win32Files, RequestsOpenAtTheStartAndCreateWhereAsked) {
  // The first two rows share this file. Each reads it back whole at its end, so an
  // `open_or_create` that emptied an existing file would show both in the first byte read and in
  // the final content.
  write("old.txt", "0123456789");
  const struct {
    const char* name;
    platform::OpenRequest request;
    bool creates;
  } cases[] = {
      {"old.txt", platform::OpenRequest::existing, false},
      {"old.txt", platform::OpenRequest::open_or_create, false},
      {"new.txt", platform::OpenRequest::create_new, true},
      {"other.txt", platform::OpenRequest::open_or_create, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::OpenResult opened =
        platform::open_file(path(c.name).c_str(), c.request, platform::Access::read_write);
    ASSERT_TRUE(opened.stream.valid());
    char first = 0;
    // One byte tells the cases apart: '0' shows an existing file opened at its start with its
    // content kept, while a count of 0 is the end of an empty, newly made file.
    platform::IoResult got = platform::read_some(opened.stream, &first, 1);
    if (c.creates) {
      EXPECT_EQ(got.count, 0);
    } else {
      EXPECT_EQ(got.count, 1);
      EXPECT_EQ(first, '0');
    }
    EXPECT_EQ(platform::close_stream(opened.stream), 0);
    EXPECT_EQ(read(c.name), c.creates ? "" : "0123456789");
  }
}

TEST_F(Win32Files, OneFileUnderEveryNameAndRemovalOnlyOfItself) {
  // Both files get the same content, so that an identity taken from size or bytes would wrongly
  // make them equal further down.
  write("file.txt", "x");
  write("other.txt", "x");
  platform::OpenResult opened = platform::open_file(path("file.txt").c_str(), platform::OpenRequest::existing,
                                                    platform::Access::read_only);
  ASSERT_TRUE(opened.stream.valid());
  platform::FileIdentity of_stream;
  // The identity is taken from the open stream and compared with identities taken by name. It is a
  // plain value here: the removals below still use it after the stream has been closed.
  ASSERT_EQ(platform::stream_identity(opened.stream, of_stream), 0);
  // Other spellings of the name: case, a trailing dot, a "." segment.
  for (const char* name : {"file.txt", "FILE.TXT", "file.txt.", ".\\file.txt"}) {
    SCOPED_TRACE(name);
    platform::FileIdentity named;
    ASSERT_EQ(platform::file_identity(path(name).c_str(), named), 0);
    EXPECT_EQ(named, of_stream);
  }
  platform::FileIdentity other;
  ASSERT_EQ(platform::file_identity(path("other.txt").c_str(), other), 0);
  EXPECT_FALSE(other == of_stream);
  EXPECT_TRUE(platform::name_in_use(path("file.txt").c_str()));
  EXPECT_FALSE(platform::name_in_use(path("missing.txt").c_str()));
  // Closed ahead of the removals, so that no handle of this test's own stands in their way.
  EXPECT_EQ(platform::close_stream(opened.stream), 0);
  // Another file under the name is left; the file itself is removed.
  EXPECT_FALSE(platform::remove_file_if_same(path("other.txt").c_str(), of_stream));
  EXPECT_EQ(read("other.txt"), "x");
  // The name is spelled in other letters than at creation. What decides is the identity behind the
  // name, so the file goes all the same.
  EXPECT_TRUE(platform::remove_file_if_same(path("FILE.TXT").c_str(), of_stream));
  EXPECT_FALSE(platform::name_in_use(path("file.txt").c_str()));
  // With the file gone the same call reports false: a name that leads nowhere is not counted as a
  // removal.
  EXPECT_FALSE(platform::remove_file_if_same(path("file.txt").c_str(), of_stream));
}

TEST_F(Win32Files, ReadOnlyFileRefusesWritingButOpensForReading) {
  write("locked.txt", "data");
  ASSERT_NE(SetFileAttributesA(path("locked.txt").c_str(), FILE_ATTRIBUTE_READONLY), 0);
  // A direct open for writing finds out whether the attribute has any force on this system. It
  // shares reading and writing, so a refusal is not due to its own share mode.
  HANDLE probe = CreateFileA(path("locked.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "the read-only attribute does not refuse writing here: under Wine it is the permission "
                    "bits of the Linux file, which bind no superuser";
  }
  platform::OpenResult writing = platform::open_file(
      path("locked.txt").c_str(), platform::OpenRequest::existing, platform::Access::read_write);
  EXPECT_FALSE(writing.stream.valid());
  EXPECT_EQ(writing.cause, platform::OpenFailure::access_denied);
  EXPECT_EQ(static_cast<DWORD>(writing.error), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  platform::OpenResult reading = platform::open_file(
      path("locked.txt").c_str(), platform::OpenRequest::existing, platform::Access::read_only);
  ASSERT_TRUE(reading.stream.valid());
  char bytes[8];
  // The buffer has room for 8 bytes but the file holds 4. A read returns what is there and does
  // not count the missing rest as an error.
  EXPECT_EQ(platform::read_some(reading.stream, bytes, sizeof bytes).count, 4);
  EXPECT_EQ(platform::close_stream(reading.stream), 0);
}

TEST_F(Win32Files, HeldFileCanBeReadButNotWrittenByOthers) {
  // The order matters: `create_new` makes the file and `existing` then opens the one left by the
  // first round. Swapped, the first round would find no file and the second would find one already
  // there.
  for (platform::OpenRequest request : {platform::OpenRequest::create_new, platform::OpenRequest::existing}) {
    platform::OpenResult held =
        platform::open_file(path("shared.txt").c_str(), request, platform::Access::read_write);
    ASSERT_TRUE(held.stream.valid());
    // The probes have to share writing, because the held stream has write access: without
    // FILE_SHARE_WRITE the reader would be refused on its own account. With both flags set, a
    // refusal can come only from what the held stream shares.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE reader =
        CreateFileA(path("shared.txt").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading is shared";
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    HANDLE writer =
        CreateFileA(path("shared.txt").c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "writing is not shared";
    // The code is read before the CloseHandle below, which could put another in its place.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_EQ(platform::close_stream(held.stream), 0);
  }
}

TEST_F(Win32Files, AppendingWritesGoToTheEndAndLogsAreShared) {
  write("log.txt", "first\n");
  platform::OpenResult log = platform::open_file(
      path("log.txt").c_str(), platform::OpenRequest::append_or_create, platform::Access::write_only);
  ASSERT_TRUE(log.stream.valid());
  // Opened while the first stream is still open for writing. This is the exception to the sharing
  // rule of the previous test: streams opened for appending let each other write.
  platform::OpenResult second = platform::open_file(
      path("log.txt").c_str(), platform::OpenRequest::append_or_create, platform::Access::write_only);
  ASSERT_TRUE(second.stream.valid()) << "two runs append to one log";
  EXPECT_EQ(platform::write_all(log.stream, "second\n", 7).error, 0);
  // Both streams were opened when the file had 6 bytes. If each kept a position of its own, this
  // write would start at 6 again, over "second\n", and leave "first\nthird\n\n". The expected
  // content needs each write to find the end of the file at the moment it is made.
  EXPECT_EQ(platform::write_all(second.stream, "third\n", 6).error, 0);
  EXPECT_EQ(platform::close_stream(second.stream), 0);
  EXPECT_EQ(platform::close_stream(log.stream), 0);
  EXPECT_EQ(read("log.txt"), "first\nsecond\nthird\n");
}

TEST_F(Win32Files, CutAfterTheFirstRecordKeepsTheWritePosition) {
  write("matrix.txt", "0123456789abcdef");
  platform::OpenResult opened = platform::open_file(
      path("matrix.txt").c_str(), platform::OpenRequest::open_or_create, platform::Access::read_write);
  ASSERT_TRUE(opened.stream.valid());
  // The file now reads "ab\r\n456789abcdef": four new bytes over the start of the sixteen old
  // ones, with the write position at 4.
  EXPECT_EQ(platform::write_all(opened.stream, "ab\r\n", 4).written, 4u);
  EXPECT_EQ(platform::truncate_file(opened.stream, 4), 0);
  // Read by name while the stream is still open, which shows that the write and the cut have
  // reached the file without a close, and that others can read a file held for writing.
  EXPECT_EQ(read("matrix.txt"), "ab\r\n");
  // Nothing sets the position between the cut and this write. Had the cut moved it to 0, the
  // second record would replace the first, and the file would end with 4 bytes instead of 8.
  EXPECT_EQ(platform::write_all(opened.stream, "cd\r\n", 4).written, 4u);
  EXPECT_EQ(platform::close_stream(opened.stream), 0);
  EXPECT_EQ(read("matrix.txt"), "ab\r\ncd\r\n");
}

TEST_F(Win32Files, ClosedStreamFailsEveryUse) {
  platform::OpenResult opened = platform::open_file(
      path("once.txt").c_str(), platform::OpenRequest::create_new, platform::Access::read_write);
  ASSERT_TRUE(opened.stream.valid());
  EXPECT_EQ(platform::close_stream(opened.stream), 0);
  // No handle is opened between the first close and the uses below. Windows may give a closed
  // handle's value out again, and then these calls would reach a live object instead of failing.
  EXPECT_NE(platform::close_stream(opened.stream), 0);
  EXPECT_NE(platform::write_all(opened.stream, "x", 1).error, 0);
  char byte;
  // A failed read is -1, which keeps it apart from 0, the end of the stream.
  EXPECT_EQ(platform::read_some(opened.stream, &byte, 1).count, -1);
  EXPECT_NE(platform::close_stream(platform::Stream{}), 0) << "the invalid stream is no stream";
}

// ---- Streams ------------------------------------------------------------

TEST(Win32Streams, EndOfAPipeIsTheEndOfTheStream) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_NE(CreatePipe(&read_end, &write_end, nullptr, 0), 0);
  DWORD put = 0;
  // Two bytes fit the pipe's buffer, so the write returns although nobody reads yet. They stay
  // readable after the write end is closed: the reader gets them first and meets the end
  // afterwards.
  WriteFile(write_end, "xy", 2, &put, nullptr);
  CloseHandle(write_end);
  // The pipe stands in for standard input.
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read_end);
  // `standard_input` has to follow SetStdHandle here. A handle remembered from an earlier call
  // would still be the process's real input.
  EXPECT_EQ(platform::stream_kind(platform::standard_input()), platform::StreamKind::pipe);
  char bytes[4];
  // There is room for 4 bytes and 2 are waiting: the read returns these 2 and does not wait to
  // fill the buffer.
  platform::IoResult first = platform::read_some(platform::standard_input(), bytes, sizeof bytes);
  platform::IoResult end = platform::read_some(platform::standard_input(), bytes, sizeof bytes);
  // The real input is put back before the pipe is closed and before the checks, so that no later
  // test finds a closed handle as its standard input.
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(read_end);
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(end.count, 0);
  // The end of a pipe comes as the system's own error, kept for its text.
  EXPECT_EQ(end.error, static_cast<int>(ERROR_BROKEN_PIPE));
}

// A pipe that its creator set to PIPE_NOWAIT, with `buffer` bytes of room:
// its read end and its write end.
struct NonWaitingPipe {
  // Null means that this end is not open. Whoever closes an end early, a test or its peer thread,
  // must set it to null, or the destructor closes the same value a second time.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  explicit NonWaitingPipe(DWORD buffer) {
    if (CreatePipe(&read_end, &write_end, nullptr, buffer) == 0) return;
    DWORD mode = PIPE_NOWAIT;
    // An anonymous pipe is a named pipe underneath, so this call works on it. The mode belongs to
    // each handle and not to the pipe, hence one call for either end.
    SetNamedPipeHandleState(read_end, &mode, nullptr, nullptr);
    SetNamedPipeHandleState(write_end, &mode, nullptr, nullptr);
  }
  ~NonWaitingPipe() {
    if (read_end != nullptr) CloseHandle(read_end);
    if (write_end != nullptr) CloseHandle(write_end);
  }
};

// The other end of the pipe, on a thread of its own after a delay: writes
// `bytes` and closes the write end, or reads until the writer has gone.
struct PipePeer {
  // Borrowed: the pipe and the peer both live in the test's block, so the test has to wait for the
  // thread before the block ends. That wait also orders their access, as the fields are shared
  // without a lock.
  NonWaitingPipe* pipe;
  std::string bytes;
  std::string read;
};

DWORD WINAPI write_late(LPVOID data) {
  auto* peer = static_cast<PipePeer*>(data);
  // The delay gives the test time to call `read_some` on a pipe that is still empty, which is the
  // case that needs waiting.
  Sleep(700);
  DWORD put = 0;
  WriteFile(peer->pipe->write_end, peer->bytes.data(), static_cast<DWORD>(peer->bytes.size()), &put, nullptr);
  // Closing the only write end is what turns the pipe's emptiness into its end for the reader. The
  // field is set to null so that the pipe's destructor leaves it alone.
  CloseHandle(peer->pipe->write_end);
  peer->pipe->write_end = nullptr;
  return 0;
}

DWORD WINAPI read_slowly(LPVOID data) {
  auto* peer = static_cast<PipePeer*>(data);
  // Meanwhile the writer fills the pipe and runs into a lack of room.
  Sleep(300);
  for (;;) {
    char bytes[16];
    DWORD got = 0;
    // Three outcomes keep the loop right: bytes are collected; ERROR_NO_DATA says that a
    // non-waiting pipe is empty for now, so it tries again; another error, such as the broken pipe
    // after the writer has closed, ends the thread.
    if (ReadFile(peer->pipe->read_end, bytes, sizeof bytes, &got, nullptr) != 0) {
      peer->read.append(bytes, got);
      // Small reads with a pause between them keep the pipe full for most of the transfer, so the
      // writer has to wait many times and not once.
      Sleep(5);
    } else if (GetLastError() == ERROR_NO_DATA) {
      Sleep(5);
    } else {
      return 0;
    }
  }
}

// A non-waiting pipe is waited on as a waiting one: an empty one until its
// writer writes, a full one until its reader has made room; the end of the
// stream and a reader that has gone stay what they are.
TEST(Win32Streams, NonWaitingPipesAreWaitedOn) {
  {
    NonWaitingPipe pipe(64);
    PipePeer peer{&pipe, "answer\n", ""};
    HANDLE writer = CreateThread(nullptr, 0, write_late, &peer, 0, nullptr);
    char bytes[16];
    platform::IoResult got = platform::read_some(
        platform::Stream{reinterpret_cast<std::intptr_t>(pipe.read_end)}, bytes, sizeof bytes);
    // The thread must be over before the checks: it uses `peer` and `pipe`, and the read of the
    // end below relies on the write end having been closed.
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    EXPECT_EQ(got.count, 7) << "error " << got.error;
    // A failed read has a count of -1, which would turn into a huge length. The guard makes it an
    // empty string, so the check fails in the ordinary way.
    EXPECT_EQ(std::string(bytes, got.count > 0 ? got.count : 0), "answer\n");
    platform::IoResult end = platform::read_some(
        platform::Stream{reinterpret_cast<std::intptr_t>(pipe.read_end)}, bytes, sizeof bytes);
    EXPECT_EQ(end.count, 0);
    EXPECT_EQ(end.error, static_cast<int>(ERROR_BROKEN_PIPE)) << "the end of the stream";
  }
  {
    // The 64 bytes of room are far fewer than what is sent. Rows 0 to 9 have 22 bytes and rows 10
    // to 39 have 23, which makes 220 + 690 = 910 bytes, so `write_all` cannot get by with one
    // write.
    NonWaitingPipe pipe(64);
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += "     " + std::to_string(i) + ".250     2.250\r\n";
    PipePeer peer{&pipe, "", ""};
    HANDLE reader = CreateThread(nullptr, 0, read_slowly, &peer, 0, nullptr);
    const platform::Stream out{reinterpret_cast<std::intptr_t>(pipe.write_end)};
    platform::WriteResult result = platform::write_all(out, rows.data(), rows.size());
    // This must come before the wait: the reader thread stops only when the writer has gone, and
    // with the end still open both would wait for ever.
    CloseHandle(pipe.write_end);
    pipe.write_end = nullptr;
    WaitForSingleObject(reader, INFINITE);
    CloseHandle(reader);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.written, rows.size());
    // Comparing the whole text, and not just its length, also catches pieces that were sent twice
    // or out of order when a partial write was taken up again.
    EXPECT_EQ(peer.read, rows);
  }
  {
    NonWaitingPipe pipe(64);
    // With no reader left the write has to fail at once. The code is the one that `read_slowly`
    // takes as "empty for now": for a read it means wait, for a write it means that the other end
    // is closed, so waiting on it in a write would never end.
    CloseHandle(pipe.read_end);
    pipe.read_end = nullptr;
    const platform::Stream out{reinterpret_cast<std::intptr_t>(pipe.write_end)};
    platform::WriteResult result = platform::write_all(out, "x\r\n", 3);
    EXPECT_EQ(result.written, 0u);
    EXPECT_EQ(result.error, static_cast<int>(ERROR_NO_DATA)) << "a reader that has gone is a failure";
  }
}

TEST_F(Win32Files, KindOfEachStreamAndName) {
  write("plain.txt", "x");
  CreateDirectoryA(path("folder").c_str(), nullptr);
  platform::OpenResult file = platform::open_file(path("plain.txt").c_str(), platform::OpenRequest::existing,
                                                  platform::Access::read_only);
  ASSERT_TRUE(file.stream.valid());
  EXPECT_EQ(platform::stream_kind(file.stream), platform::StreamKind::regular_file);
  platform::close_stream(file.stream);
  // The null device is a character device but not a console.
  platform::OpenResult null =
      platform::open_file("NUL", platform::OpenRequest::existing, platform::Access::read_write);
  ASSERT_TRUE(null.stream.valid());
  EXPECT_EQ(platform::stream_kind(null.stream), platform::StreamKind::device);
  platform::close_stream(null.stream);

  char null_path[MAX_PATH];
  ASSERT_TRUE(platform::full_path("NUL", null_path, sizeof null_path));
  const struct {
    std::string name;
    platform::StreamKind kind;
  } names[] = {
      {path("plain.txt"), platform::StreamKind::regular_file},
      {path("PLAIN.TXT"), platform::StreamKind::regular_file},
      {path("folder"), platform::StreamKind::directory},
      {path("absent.txt"), platform::StreamKind::missing},
      {path("nowhere\\absent.txt"), platform::StreamKind::missing},
      {"\\\\.\\NUL", platform::StreamKind::device},
      {"\\\\.\\pipe\\delay-embed-none", platform::StreamKind::pipe},
      {"\\\\?\\" + path("plain.txt"), platform::StreamKind::regular_file},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(platform::file_kind(n.name.c_str()), n.kind);
  }
}

TEST(Win32Streams, SystemTextsOfErrors) {
  // The causes told apart still have the system's text.
  for (DWORD code :
       {ERROR_FILE_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED, ERROR_INVALID_NAME, ERROR_DISK_FULL}) {
    SCOPED_TRACE(code);
    const char* text = platform::error_description(static_cast<int>(code));
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 0u);
  }
  // Code 0 is no error and has no description. Callers have to be ready for a null pointer here,
  // as for a code unknown to the system.
  EXPECT_EQ(platform::error_description(0), nullptr);
  // A code that the system has no text for.
  EXPECT_EQ(platform::error_description(0x2000BEEF), nullptr);
}

// ---- Names --------------------------------------------------------------

// The processors of the process's affinity mask, cut to one and to two as
// start /affinity cuts it, and whole again at the end; the quota root of
// the POSIX back end is nothing here.
TEST(Win32Processors, TheAffinityMaskCounts) {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask), 0);
  int whole = 0;
  // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes 1010,
  // then 1000, then 0, which counts 3.
  for (DWORD_PTR bits = process_mask; bits != 0; bits &= bits - 1) ++whole;
  EXPECT_EQ(platform::usable_processors(), whole);
  EXPECT_EQ(platform::usable_processors("C:\\no such folder"), whole);
  DWORD_PTR fewer = 0;
  // On a machine with one processor the loop stops after the first round, as there is no second
  // one to keep.
  for (int kept = 1; kept <= 2 && kept <= whole; ++kept) {
    // What remains of the mask once the kept processors are taken out. With a mask of 1101 the
    // first round finds 1101 and keeps 0001; the second finds 1100, adds 0100 and leaves 0101, so
    // gaps in the mask do no harm.
    const DWORD_PTR left = process_mask & ~fewer;
    fewer |= left & (~left + 1);  // the lowest processor not yet kept
    ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), fewer), 0);
    EXPECT_EQ(platform::usable_processors(), kept);
  }
  // The mask belongs to the whole process, so without this the tests that run afterwards would be
  // confined to the processors kept last.
  SetProcessAffinityMask(GetCurrentProcess(), process_mask);
}

TEST(Win32Names, FullPathOfAnAbsoluteNameIsFolded) {
  // The folding works on the text, so none of these files has to exist. The rows fix its edges:
  // ".." stops at the root, slashes and doubled separators become one backslash, a trailing
  // backslash stays, a bare root keeps its backslash, and for a network name the root is the
  // server with its share.
  const struct {
    const char* name;
    const char* full;
  } cases[] = {
      {"C:\\work\\run\\..\\data.txt", "C:\\work\\data.txt"},
      {"C:\\work\\..\\..\\..\\data.txt", "C:\\data.txt"},
      {"C:\\work\\.\\a\\.\\b\\..\\c.txt", "C:\\work\\a\\c.txt"},
      {"C:\\work\\a//b\\\\c", "C:\\work\\a\\b\\c"},
      {"D:/a/b.txt", "D:\\a\\b.txt"},
      {"C:\\work\\out\\", "C:\\work\\out\\"},
      {"C:\\work\\..", "C:\\"},
      {"\\\\server\\share\\a\\..\\b.txt", "\\\\server\\share\\b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[260];
    ASSERT_TRUE(platform::full_path(c.name, out, sizeof out));
    EXPECT_STREQ(out, c.full);
  }
}

TEST(Win32Names, FullPathIsInDriveLetterFormAndFolded) {
  char current[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  ASSERT_GT(length, 0u);
  std::string expected = current;
  // The current directory has a trailing backslash just when it is a drive's root, as in "C:\".
  // Adding another there would make the expected name wrong.
  if (expected.back() != '\\') expected += '\\';
  expected += "b.txt";
  char out[300];
  ASSERT_TRUE(platform::full_path("a\\..\\.\\b.txt", out, sizeof out));
  EXPECT_EQ(std::string(out), expected);
  // The cast is needed because `isalpha` is undefined for negative values, which a plain char can
  // hold.
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(out[0])) && out[1] == ':' && out[2] == '\\') << out;
  ASSERT_TRUE(platform::full_path("/", out, sizeof out)) << "a slash is a separator too";
  // A lone slash is the root of the current drive. Its letter depends on where the tests run, so
  // it is cut off before comparing.
  EXPECT_EQ(std::string(out).substr(1), ":\\");
  // `expected.size()` leaves out the terminating zero. A full path of 10 characters, say
  // "C:\t\b.txt", is refused with a size of 10 and accepted with 11.
  EXPECT_FALSE(platform::full_path("b.txt", out, expected.size())) << "no room for the terminating zero";
  EXPECT_TRUE(platform::full_path("b.txt", out, expected.size() + 1));
}

// ---- Modules and the stack walk -----------------------------------------

[[gnu::noinline]] int walk_here(void** frames, int capacity) {
  return platform::capture_stack(frames, capacity);
}

TEST(Win32Traceback, WalkFindsOnlyFramesInModules) {
  void* frames[64];
  int found = walk_here(frames, 64);
  // At least three frames are asked for, since frames 0 and 1 are looked at one by one further
  // down.
  ASSERT_GT(found, 2);
  platform::ModuleAddress first{};
  ASSERT_TRUE(platform::describe_address(frames[0], first));
  EXPECT_TRUE(first.is_main_executable);
  const std::string name = first.file_name;
  // Without this check a shorter name would make `size() - 4` wrap round and `substr` throw.
  ASSERT_GE(name.size(), 4u);
  EXPECT_EQ(name.substr(name.size() - 4), ".exe") << name;
  EXPECT_EQ(name.find_first_of("\\/:"), std::string::npos) << "the file name without its directory";
  for (int i = 0; i < found; ++i) {
    platform::ModuleAddress module{};
    EXPECT_TRUE(platform::describe_address(frames[i], module)) << "frame " << i << " lies in no module";
  }
  // Each module's name is kept once: the same pointer for the same module.
  platform::ModuleAddress again{};
  ASSERT_TRUE(platform::describe_address(frames[1], again));
  // The second frame need not lie in the executable, and the pointers can be compared only when
  // both frames share a module.
  if (again.is_main_executable) {
    // This compares the pointers and not the letters, which is the point: an equal text in a
    // second copy would fail.
    EXPECT_EQ(again.file_name, first.file_name);
  }
  // A capacity smaller than the stack is filled exactly.
  EXPECT_EQ(walk_here(frames, 2), 2);
}

TEST(Win32Traceback, SystemModuleIsNotTheExecutable) {
  // kernel32.dll is loaded in every Win32 process, so its handle can be asked for without loading
  // it, and there is no reference to give back.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  const void* code = reinterpret_cast<const void*>(GetProcAddress(kernel, "CreateFileA"));
  ASSERT_NE(code, nullptr);
  platform::ModuleAddress module{};
  ASSERT_TRUE(platform::describe_address(code, module));
  EXPECT_FALSE(module.is_main_executable);
  // Letter case is ignored because the loader may report the name in capitals.
  EXPECT_STRCASEEQ(module.file_name, "kernel32.dll");
  // A module's handle is the address at which it is loaded, so the offset is the distance from
  // there: an address 0x1B000 bytes above the handle has the offset 0x1B000, wherever the system
  // put the module.
  EXPECT_EQ(module.offset, reinterpret_cast<std::uintptr_t>(code) - reinterpret_cast<std::uintptr_t>(kernel));
  int local = 0;
  EXPECT_FALSE(platform::describe_address(&local, module)) << "the stack is in no module";
}

// ---- Faults and the end of the process ----------------------------------

// The fault handlers of the death tests end the child with a status that
// tells what reached them.
bool registers_hold_pc(const platform::FaultInfo& fault) {
  const platform::SavedRegisters& saved = fault.registers;
  // The count is tested first, so that entry 17 is read only when there are 18. The names at both
  // ends of the list then catch a changed order before entry 16 is taken for the program counter.
  if (saved.count != 18 || std::strcmp(saved.entries[0].name, "RAX") != 0 ||
      std::strcmp(saved.entries[17].name, "EFLAGS") != 0) {
    return false;
  }
  return std::strcmp(saved.entries[16].name, "RIP") == 0 &&
         saved.entries[16].value == reinterpret_cast<std::uintptr_t>(fault.pc);
}
void expect_access_violation_at_16(const platform::FaultInfo& fault) {
  // The code is compared as a DWORD on both sides: exception codes have their top bit set and
  // would be negative in a signed type.
  bool right = fault.kind == platform::FaultKind::access_violation &&
               static_cast<DWORD>(fault.code) == static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION) &&
               fault.pc != nullptr && registers_hold_pc(fault);
  // A handler cannot use the test's own checks, as it runs in the child. Its verdict goes to the
  // parent as the exit status, here 157 if all conditions hold and 1 otherwise. The other handlers
  // have success numbers of their own.
  platform::exit_process(right ? 157 : 1);
}
void expect_stack_overflow(const platform::FaultInfo& fault) {
  // This is kept to two comparisons without buffers, because the stack of the faulting thread has
  // just run out.
  platform::exit_process(fault.kind == platform::FaultKind::stack_overflow &&
                                 static_cast<DWORD>(fault.code) ==
                                     static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW)
                             ? 170
                             : 1);
}
void expect_illegal_instruction(const platform::FaultInfo& fault) {
  platform::exit_process(fault.kind == platform::FaultKind::illegal_instruction ? 168 : 1);
}
void expect_raised_code(const platform::FaultInfo& fault) {
  // A code without a kind of its own must arrive as `other` with the code itself unchanged.
  platform::exit_process(
      fault.kind == platform::FaultKind::other && static_cast<DWORD>(fault.code) == 0xE0001234u ? 172 : 1);
}
void walk_from_handler(const platform::FaultInfo& fault) {
  // The walk from inside the handler passes the faulting instruction.
  void* frames[64];
  int found = platform::capture_stack(frames, 64);
  for (int i = 0; i < found; ++i) {
    // A match ends the process on the spot, so the line after the loop is reached only without
    // one. There, 2 says that the walk found frames but not the faulting one, and 1 that it found
    // none.
    if (frames[i] == fault.pc) platform::exit_process(42);
  }
  platform::exit_process(found > 0 ? 2 : 1);
}
// Returning without ending the process is what hands the fault on to the system.
void return_to_the_system(const platform::FaultInfo&) {}

// Whether `pc` is the instruction after a direct call of raise_fault (the
// call takes 5 bytes: E8 and a 32-bit displacement from `pc`).
bool follows_call_of_raise_fault(const void* pc) {
  const auto* after = static_cast<const unsigned char*>(pc);
  // The null test comes first, as the next one reads memory 5 bytes before the address.
  if (after == nullptr || after[-5] != 0xE8) return false;
  std::int32_t displacement = 0;
  // The displacement lies at any address within the code, so it is copied bytewise instead of
  // being read through an int pointer that might be misaligned.
  std::memcpy(&displacement, after - 4, sizeof displacement);
  // The displacement is signed and is widened before the sum, so calls work in both directions.
  // With `after` at 0x401005, a displacement of 0xFFB leads to 0x402000 and one of -0x105 to
  // 0x400F00.
  const auto target = reinterpret_cast<std::uintptr_t>(after) + static_cast<std::intptr_t>(displacement);
  return target == reinterpret_cast<std::uintptr_t>(&platform::raise_fault);
}
void expect_raised_array_bounds(const platform::FaultInfo& fault) {
  // The fault is that of the caller: the instruction after the call, which
  // the saved registers hold too, and whose walk starts there.
  void* frames[4];
  // Four frames are enough, since only the first is compared: it has to be the fault's own
  // address, with no frames of the handler before it.
  int found = platform::capture_stack(frames, 4);
  platform::ModuleAddress module{};
  bool right = fault.kind == platform::FaultKind::array_bounds &&
               static_cast<DWORD>(fault.code) == static_cast<DWORD>(EXCEPTION_ARRAY_BOUNDS_EXCEEDED) &&
               follows_call_of_raise_fault(fault.pc) && registers_hold_pc(fault) && found > 0 &&
               frames[0] == fault.pc && platform::describe_address(fault.pc, module) &&
               module.is_main_executable;
  platform::exit_process(right ? 161 : 1);
}

[[gnu::noinline]] void write_at_16() {
  // `volatile` keeps the compiler from seeing a constant bad address and replacing or dropping the
  // write. Address 16 lies in the lowest part of the address space, which Windows leaves unmapped,
  // so the write faults.
  volatile std::uintptr_t where = 16;
  *reinterpret_cast<volatile int*>(where) = 1;
}

// The function stays out of line and contains a plain direct call, because
// `follows_call_of_raise_fault` decodes the five bytes before the reported address. A call through
// a pointer would not match.
[[gnu::noinline]] void check_that_fails() { platform::raise_fault(platform::FaultKind::array_bounds); }

TEST(Win32FaultsDeathTest, EachFaultReachesTheHandlerWithItsKind) {
  const struct {
    const char* name;
    platform::FaultHandler handler;  // ends the process with `status` if it sees the fault
    void (*fault)();
    int status;
  } cases[] = {
      {"an access violation", expect_access_violation_at_16, write_at_16, 157},
      {"a stack overflow", expect_stack_overflow,
       [] {
         volatile int depth = 0;
         test_support::overflow_the_stack(&depth);
       },
       170},
      {"an illegal instruction", expect_illegal_instruction, [] { __builtin_trap(); }, 168},
      {"a raised exception code", expect_raised_code,
       [] { RaiseException(0xE0001234u, EXCEPTION_NONCONTINUABLE, 0, nullptr); }, 172},
  };
  // Each death test starts the program anew and runs this test up to the same EXPECT_EXIT, so the
  // rows must come in the same order in parent and child.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is installed in the child alone, so the parent keeps its own fault handling. A
    // fault that does not happen lets the statement run to its end, which also counts as a
    // failure.
    EXPECT_EXIT(
        {
          platform::install_fault_handler(c.handler);
          c.fault();
        },
        ::testing::ExitedWithCode(c.status), "");
  }
}

TEST(Win32FaultsDeathTest, RaisedArrayBoundsFaultIsTheCallersOwn) {
  // The outcome needs `check_that_fails` as the caller: the handler looks for the fault at the
  // instruction after the call in it, and not inside `raise_fault`.
  EXPECT_EXIT(
      {
        platform::install_fault_handler(expect_raised_array_bounds);
        check_that_fails();
      },
      ::testing::ExitedWithCode(161), "");
  // Without a handler the process ends as by the unhandled exception.
  EXPECT_EXIT(platform::raise_fault(platform::FaultKind::array_bounds),
              ::testing::ExitedWithCode(static_cast<int>(0xC000008Cu)), "");
}

TEST(Win32FaultsDeathTest, WalkFromTheHandlerPassesTheFault) {
  EXPECT_EXIT(
      {
        platform::install_fault_handler(walk_from_handler);
        write_at_16();
      },
      ::testing::ExitedWithCode(42), "");
}

TEST(Win32FaultsDeathTest, FaultLeftToTheSystemEndsWithItsCode) {
  EXPECT_EXIT(
      {
        platform::install_fault_handler(return_to_the_system);
        write_at_16();
      },
      ::testing::ExitedWithCode(static_cast<int>(0xC0000005u)), "");
  const struct {
    platform::FaultKind kind;
    // The first four rows pass 0 and still end with the exception code of their kind. Only `other`
    // has no code to derive, so there the caller's own is used.
    long code;
    // Kept unsigned and cast to int for the comparison, as exit statuses are ints in GoogleTest:
    // 0xC0000005 becomes -1073741819.
    DWORD status;
  } endings[] = {
      {platform::FaultKind::access_violation, 0, 0xC0000005u},
      {platform::FaultKind::array_bounds, 0, 0xC000008Cu},
      {platform::FaultKind::illegal_instruction, 0, 0xC000001Du},
      {platform::FaultKind::stack_overflow, 0, 0xC00000FDu},
      {platform::FaultKind::other, static_cast<long>(0xE0001234u), 0xE0001234u},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.status);
    // The installed handler serves as a tripwire. If ending the process this way passed through
    // it, the child would leave with 157 or 1 and not with the status of the row.
    EXPECT_EXIT(
        {
          platform::install_fault_handler(expect_access_violation_at_16);
          platform::end_by_unhandled_fault(e.kind, e.code);
        },
        ::testing::ExitedWithCode(static_cast<int>(e.status)), "");
  }
}

TEST(Win32FaultsDeathTest, BreakWithoutADebuggerEndsWithTheBreakpointCode) {
  // A breakpoint is no fault of the tool: the fault handler never sees it.
  EXPECT_EXIT(
      {
        platform::install_fault_handler(expect_raised_code);
        platform::debugger_break();
      },
      ::testing::ExitedWithCode(static_cast<int>(0x80000003u)), "");
}

TEST(Win32ExitDeathTest, StatusReachesTheParentWhole) {
  // The value needs all 32 bits. A status cut to its low byte, as on POSIX systems, would arrive
  // as 0xA1, which is 161.
  EXPECT_EXIT(platform::exit_process(0xC00000A1u), ::testing::ExitedWithCode(static_cast<int>(0xC00000A1u)),
              "");
  EXPECT_EXIT(platform::exit_process(0), ::testing::ExitedWithCode(0), "");
  // The three events leave different statuses: Ctrl+C the system's own code for such an end,
  // Ctrl+Break 1, and closing the window 2.
  EXPECT_EXIT(platform::end_after_console_event(platform::event_control_c),
              ::testing::ExitedWithCode(static_cast<int>(0xC000013Au)), "");
  EXPECT_EXIT(platform::end_after_console_event(platform::event_control_break), ::testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(platform::end_after_console_event(platform::event_window_close), ::testing::ExitedWithCode(2),
              "");
}

TEST(Win32ExitDeathTest, ErrorDialogsSuppressed) {
  // The error mode is inherited from the parent process, so the child clears it first. Otherwise
  // flags that were already set could make the check pass without the call doing anything. Further
  // flags beside the three wanted ones are allowed.
  EXPECT_EXIT(
      {
        SetErrorMode(0);
        platform::suppress_error_dialogs();
        const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
        platform::exit_process((GetErrorMode() & wanted) == wanted ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

// A closed standard stream is taken from the process's standard handles,
// so that a handle opened later under the same value is never written as
// one of them.
TEST(Win32ExitDeathTest, ClosedStandardStreamIsNoLongerStandard) {
  // Each step has its own status, so a failure tells where it happened: 1 the close, 2 a stream
  // still reported as valid, 3 a write that went through, 4 the error stream lost along with it.
  // Only 7 means that all held.
  EXPECT_EXIT(
      {
        if (platform::close_stream(platform::standard_output()) != 0) platform::exit_process(1);
        if (platform::standard_output().valid()) platform::exit_process(2);
        if (platform::write_all(platform::standard_output(), "x", 1).error == 0) platform::exit_process(3);
        if (!platform::standard_error().valid()) platform::exit_process(4);
        platform::exit_process(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// A death test's child runs the test again from its start: the parent
// hands it the name of the file through the environment.
TEST(Win32ExitDeathTest, ErrorStreamReopenedForAppending) {
  const char* const key = "DELAY_EMBED_TEST_FORT0";
  char inherited[MAX_PATH];
  DWORD inherited_length = GetEnvironmentVariableA(key, inherited, sizeof inherited);
  std::string target;
  // The call returns 0 for an unset variable, and the size it would need when the buffer is too
  // small. Only a length below the buffer's size means that the name was copied.
  if (inherited_length > 0 && inherited_length < sizeof inherited) {
    target.assign(inherited, inherited_length);
  } else {
    char base[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
    // The process id keeps parallel runs apart. It is also why the name must be handed over: the
    // child has another id and would build a different name, and the parent would then read a file
    // that got no report.
    target = std::string(base) + "delay-embed-test-fort0-" + std::to_string(GetCurrentProcessId()) + ".txt";
    SetEnvironmentVariableA(key, target.c_str());
  }
  // Parent and child both pass here. CREATE_ALWAYS empties the file each time, so it holds a
  // single "before\n" when the child appends to it.
  HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(file, "before\n", 7, &put, nullptr);
  // The file was opened without sharing, so it has to be closed before the child starts, or the
  // child could not create it again.
  CloseHandle(file);
  EXPECT_EXIT(
      {
        if (platform::reopen_standard_error_for_append(target.c_str()) != 0) platform::exit_process(1);
        platform::write_all(platform::standard_error(), "report\n", 7);
        platform::exit_process(3);
      },
      ::testing::ExitedWithCode(3), "");
  std::string content(64, '\0');
  file = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  CloseHandle(file);
  // Deleted before the content is compared, so that a failed comparison leaves no file behind.
  DeleteFileA(target.c_str());
  // A null value removes the variable. If the test is repeated in this process, it then builds the
  // name afresh as a parent does.
  SetEnvironmentVariableA(key, nullptr);
  // Cuts off the unused zero bytes: 14 of the 64 are expected, and the rest would make the
  // comparison fail.
  content.resize(got);
  EXPECT_EQ(content, "before\nreport\n");
}

}  // namespace
