// Whole runs of delay-embed.exe started from a Windows process: what only a
// Windows parent sees (the whole 32-bit exit status) and what only another
// Windows process can try (the sharing rule while the tool holds a file),
// and the names of the drive-letter form.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using test_support::file_contents;

// The tool beside the directory of this test program.
std::string tool_path() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, length);
  path = path.substr(0, path.find_last_of("\\/"));
  path += "\\..\\delay-embed.exe";
  char full[MAX_PATH];
  DWORD full_length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return std::string(full, full_length);
}

// A run directory of its own, and a child started in it with its standard
// input on a pipe and its standard output and error on files.
class Win32ToolRun : public ::testing::Test {
 protected:
  void TearDown() override {
    if (process_ != nullptr) {
      TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    if (input_ != nullptr) CloseHandle(input_);
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  void file(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }

  // Starts the tool with `env` added to this process's environment. Each
  // run has standard output and error files of its own: the system may
  // still hold those of the run before for a moment after its end.
  void start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ++runs_;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE child_input = nullptr;
    ASSERT_NE(CreatePipe(&child_input, &input_, &inherit, 0), 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    HANDLE out = nullptr;
    if (non_waiting_pipes_) {
      DWORD mode = PIPE_NOWAIT;
      SetNamedPipeHandleState(child_input, &mode, nullptr, nullptr);
      ASSERT_NE(CreatePipe(&output_, &out, &inherit, 64), 0);
      SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
      SetNamedPipeHandleState(out, &mode, nullptr, nullptr);
      output_reader_ = CreateThread(nullptr, 0, read_output_slowly, this, 0, nullptr);
    } else {
      out = CreateFileA(path(stream_file("stdout")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                        CREATE_ALWAYS, 0, nullptr);
    }
    HANDLE err = CreateFileA(path(stream_file("stderr")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    for (const auto& [key, value] : env) SetEnvironmentVariableA(key.c_str(), value.c_str());
    std::string command = program_.empty() ? tool_path() : program_;
    command.insert(command.begin(), '"');
    command.push_back('"');
    PROCESS_INFORMATION started{};
    BOOL ok = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir_.path().c_str(),
                             &startup, &started);
    DWORD error = GetLastError();
    for (const auto& entry : env) SetEnvironmentVariableA(entry.first.c_str(), nullptr);
    CloseHandle(child_input);
    CloseHandle(out);
    CloseHandle(err);
    ASSERT_NE(ok, 0) << "CreateProcess of " << command << " failed with " << error;
    CloseHandle(started.hThread);
    process_ = started.hProcess;
  }

  void type(const std::string& bytes) {
    DWORD put = 0;
    WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  }
  void end_input() {
    CloseHandle(input_);
    input_ = nullptr;
  }

  // Waits for the end of the run; its whole exit status.
  DWORD finish() {
    if (process_ == nullptr) {
      ADD_FAILURE() << "the run was not started";
      return 0xFFFFFFFFu;
    }
    if (input_ != nullptr) end_input();
    EXPECT_EQ(WaitForSingleObject(process_, 60000), WAIT_OBJECT_0) << "the run did not end within 60 s";
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    CloseHandle(process_);
    process_ = nullptr;
    if (output_reader_ != nullptr) {
      WaitForSingleObject(output_reader_, 60000);
      CloseHandle(output_reader_);
      output_reader_ = nullptr;
      CloseHandle(output_);
      output_ = nullptr;
    }
    return status;
  }

  // The reader of a piped standard output: slow, so that the pipe is full
  // at times.
  static DWORD WINAPI read_output_slowly(LPVOID data) {
    auto* run = static_cast<Win32ToolRun*>(data);
    for (;;) {
      char bytes[16];
      DWORD got = 0;
      Sleep(20);
      if (ReadFile(run->output_, bytes, sizeof bytes, &got, nullptr) != 0) {
        run->piped_output_.append(bytes, got);
      } else if (GetLastError() != ERROR_NO_DATA) {
        return 0;  // the tool has ended
      }
    }
  }

  // Waits until the file holds at least `size` bytes.
  bool wait_for(const std::string& name, std::size_t size) {
    for (int i = 0; i < 2000; ++i) {
      if (file_contents(path(name)).size() >= size && file_contents(path(name)) != "<missing>") return true;
      Sleep(10);
    }
    return false;
  }

  std::string stream_file(const char* stream) const {
    return std::string(stream) + "-" + std::to_string(runs_);
  }
  std::string out() const { return file_contents(path(stream_file("stdout"))); }
  std::string err() const { return file_contents(path(stream_file("stderr"))); }
  std::string first_line_of_err() const {
    std::string text = err();
    return text.substr(0, text.find('\n') + 1);
  }

  test_support::TempDir dir_;
  HANDLE input_ = nullptr;
  HANDLE process_ = nullptr;
  int runs_ = 0;
  // Set before start: the program to start (the tool when empty), and
  // whether its standard input and output are pipes that this process set to
  // PIPE_NOWAIT, the output's with 64 bytes of room, read slowly into
  // piped_output_.
  std::string program_;
  bool non_waiting_pipes_ = false;
  HANDLE output_ = nullptr;
  HANDLE output_reader_ = nullptr;
  std::string piped_output_;
};

std::string answers(const std::string& count, const std::string& input, const std::string& output) {
  return count + "\n" + input + "\n" + output + "\n2\n1\n";
}

// The series 1.25, 2.25, ... with `count` values, one per line.
std::string series(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + ".25\r\n";
  return text;
}

TEST_F(Win32ToolRun, WindowsParentSeesTheWholeStatus) {
  const struct {
    const char* what;
    std::string count;
    std::string input;
    int values;
    DWORD status;
    const char* line;
  } cases[] = {
      {"a normal run", "3", "series.txt", 3, 0, ""},
      {"a missing input file", "3", "missing.txt", 3, 0xC000001Du,
       "forrtl: severe (29): file not found, unit 7, "},
      {"the index check", "60000", "series.txt", 50001, 0xC00000A1u,
       "forrtl: severe (161): Program Exception - array bounds exceeded\r\r\n"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Names of their own for each run.
    const std::string suffix = std::string("-").append(std::to_string(++number)).append(".txt");
    const std::string series_name = std::string("series").append(suffix);
    const std::string matrix_name = std::string("matrix").append(suffix);
    file(series_name, series(c.values));
    start();
    type(answers(c.count, c.input == "series.txt" ? series_name : c.input, matrix_name));
    EXPECT_EQ(finish(), c.status);
    EXPECT_EQ(first_line_of_err().substr(0, std::string(c.line).size()), c.line);
  }
}

// Control-C at the first prompt, sent to the console that the tool shares
// with this process: the event's line, then STATUS_CONTROL_C_EXIT whole.
TEST_F(Win32ToolRun, ControlCEndsWithTheSystemsStatus) {
  start();
  ASSERT_TRUE(wait_for(stream_file("stdout"), 10)) << "no prompt";
  // This process lets control-C pass; the tool takes it.
  SetConsoleCtrlHandler(nullptr, TRUE);
  const BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  const DWORD error = GetLastError();
  if (sent == 0) {
    SetConsoleCtrlHandler(nullptr, FALSE);
    GTEST_SKIP() << "no console to send control-C to (error " << error
                 << "): under Wine without a terminal a process has none, and AllocConsole is refused; "
                    "the end-to-end tables send the interrupt to Wine instead";
  }
  // The input stays open until the tool has ended: the event, not the end
  // of the answers, must end it.
  EXPECT_EQ(WaitForSingleObject(process_, 30000), WAIT_OBJECT_0);
  const DWORD status = finish();
  SetConsoleCtrlHandler(nullptr, FALSE);
  EXPECT_EQ(status, 0xC000013Au);
  EXPECT_EQ(err(), "forrtl: error (200): program aborting due to control-C event\r\r\n");
}

TEST_F(Win32ToolRun, HeldPrintFileCanBeReadButNotWrittenByAnotherProcess) {
  start({{"FOR_PRINT", "console.txt"}});
  // The first prompt is in the file: the tool holds it and waits for input.
  ASSERT_TRUE(wait_for("console.txt", 10)) << "no prompt in the FOR_PRINT file";
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE reader =
      CreateFileA(path("console.txt").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading is shared, error " << GetLastError();
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  HANDLE writer =
      CreateFileA(path("console.txt").c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD error = GetLastError();
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "writing is not shared";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // End of input at the first answer: 24 on the console input, after the
  // system's text for the closed pipe.
  EXPECT_EQ(finish(), 0xC0000018u);
  std::string second_line = err();
  second_line = second_line.substr(second_line.find('\n') + 1);
  second_line = second_line.substr(0, second_line.find('\n') + 1);
  EXPECT_EQ(second_line, "forrtl: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n");
}

// The system's text for one of its error codes, as the tool shows it: without
// the line end that the system's texts carry.
std::string system_text(DWORD code) {
  char text[512];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                                sizeof text, nullptr);
  if (length == 0) length = FormatMessageA(flags, nullptr, code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
    --length;
  }
  return std::string(text, length);
}

// Standard input on a pipe of this process, whose write end is closed after
// some answers: the end of input comes as the system's "broken pipe", whose
// text goes before the 24 report, which ends the run.
TEST_F(Win32ToolRun, ClosedInputPipeShowsTheSystemsTextBefore24) {
  const std::string broken_pipe = system_text(ERROR_BROKEN_PIPE);
  ASSERT_FALSE(broken_pipe.empty()) << "the system has no text for ERROR_BROKEN_PIPE";
  const std::string expected = "forrtl: " + broken_pipe + "\r\r\n" +
                               "forrtl: severe (24): end-of-file during read, unit -4, file CONIN$\r\r\n";
  file("series.txt", series(3));
  const struct {
    const char* what;
    std::string typed;  // before the write end is closed
  } cases[] = {
      {"no answer", ""},
      {"the first answer", "3\n"},
      {"four answers", "3\nseries.txt\nmatrix-4.txt\n2\n"},
      {"four answers and half a line", "3\nseries.txt\nmatrix-5.txt\n2\n1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start({{"FOR_DISABLE_STACK_TRACE", "yes"}});
    type(c.typed);
    end_input();
    EXPECT_EQ(finish(), 0xC0000018u);
    EXPECT_EQ(err(), expected);
  }
  // With the traceback, the two lines come first all the same.
  start();
  type("3\n");
  end_input();
  EXPECT_EQ(finish(), 0xC0000018u);
  EXPECT_EQ(err().substr(0, expected.size() + 5), expected + "Image");
}

TEST_F(Win32ToolRun, InputHeldByAnotherProcessWithoutWriteSharingIsAnOpenFailure) {
  file("series.txt", series(3));
  HANDLE held = CreateFileA(path("series.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  start();
  type(answers("3", "series.txt", "matrix.txt"));
  DWORD status = finish();
  CloseHandle(held);
  EXPECT_EQ(status, 0xC000001Eu);
  // The system's own text comes first, then the numbered line.
  std::string text = err();
  std::string expected = "forrtl: severe (30): open failure, unit 7, file " + path("series.txt") + "\r\r\n";
  std::size_t at = text.find("forrtl: severe (30)");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(at, std::string("forrtl: ").size()) << "the system's text is missing: " << text;
  EXPECT_EQ(text.substr(at, expected.size()), expected);
}

TEST_F(Win32ToolRun, NamesAreShownInDriveLetterForm) {
  char drive = 0;
  DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y' && drive == 0; ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) drive = letter;
  }
  ASSERT_NE(drive, 0) << "no free drive letter";
  const std::string on_missing_drive = std::string(1, drive) + ":\\series.txt";
  const struct {
    const char* what;
    std::string typed;
    DWORD status;
    std::string line;
  } cases[] = {
      {"a name relative to the run directory", "missing.txt", 0xC000001Du,
       "forrtl: severe (29): file not found, unit 7, file " + path("missing.txt") + "\r\r\n"},
      {"forward slashes and a parent segment", "sub/../missing.txt", 0xC000001Du,
       "forrtl: severe (29): file not found, unit 7, file " + path("missing.txt") + "\r\r\n"},
      {"a drive that does not exist", on_missing_drive, 0xC000002Au,
       "forrtl: severe (42): no such device, unit 7, file " + on_missing_drive + "\r\r\n"},
      {"a tab in the name", "a\tb.txt", 0xC000002Bu,
       "forrtl: severe (43): file name specification error, unit 7, file " + path("a\tb.txt") + "\r\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    type(answers("3", c.typed, "matrix.txt"));
    EXPECT_EQ(finish(), c.status);
    EXPECT_EQ(first_line_of_err(), c.line);
  }
  ASSERT_TRUE(path("x").size() > 2 && path("x")[1] == ':') << path("x");
}

// The rows name the executable by its file's own name, whatever the letter
// case it was started by, and with or without its ".exe".
TEST_F(Win32ToolRun, TracebackRowsNameTheExecutable) {
  ASSERT_NE(CopyFileA(tool_path().c_str(), path("Renamed-Tool.exe").c_str(), TRUE), 0) << GetLastError();
  const struct {
    std::string started;  // empty: the tool where it was built
    const char* module;
  } cases[] = {
      {"", "delay-embed.exe    "},
      {path("renamed-tool.exe"), "Renamed-Tool.exe   "},
      {path("RENAMED-TOOL"), "Renamed-Tool.exe   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started);
    program_ = c.started;
    start();
    type(answers("3", "missing.txt", "matrix.txt"));
    EXPECT_EQ(finish(), 0xC000001Du);
    std::string text = err();
    std::size_t header = text.find("Image              PC        Routine");
    ASSERT_NE(header, std::string::npos) << text;
    std::size_t row = text.find('\n', header) + 1;
    EXPECT_EQ(text.substr(row, 19), c.module) << text;
    EXPECT_NE(text.find("\r\nIncrementally linked image--PC correlation disabled.\r\n"), std::string::npos)
        << text;
    // Every row names a module: no stray frame of the thread's start.
    for (std::size_t at = row; at < text.size() && text[at] != '\r';) {
      std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      EXPECT_NE(line.substr(0, 17).find_first_not_of(' '), std::string::npos)
          << "a row without a module: " << line;
      at = end + 1;
    }
  }
}

// Standard input and output handed over as pipes in PIPE_NOWAIT mode are
// waited on: the answers come 700 ms late, and the output's pipe has room
// for 64 bytes only.
TEST_F(Win32ToolRun, NonWaitingPipesAreWaitedOn) {
  file("series.txt", series(3));
  non_waiting_pipes_ = true;
  start();
  Sleep(700);
  type(answers("3", "series.txt", "matrix.txt"));
  EXPECT_EQ(finish(), 0u);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(
      piped_output_,
      " GIVE THE NUMBER OF INPUT DATA\r\n GIVE THE NAME OF INPUT FILE\r\n GIVE THE NAME OF OUTPUT FILE\r\n"
      " GIVE THE EMBEDDING DIMENSION\r\n GIVE THE DELAY TIME\r\n"
      " NUMBER OF POINTS IN THE INPUT FILE   =           3\r\n");
  EXPECT_EQ(file_contents(path("matrix.txt")),
            "          1.250          2.250\r\n          2.250          3.250\r\n");
}

// The debug exception seen by a Windows parent: the whole 32-bit status
// of the 169 report, and with FOR_IGNORE_EXCEPTIONS the exception's own code
// (STATUS_NONCONTINUABLE_EXCEPTION), with nothing printed.
TEST_F(Win32ToolRun, DebugExceptionEndsWith169OrTheExceptionsCode) {
  const struct {
    const char* what;
    std::string count;  // 60000 values asked of a file of 50001: the index check fails
    bool missing;       // the input file is missing
    bool ignore;        // FOR_IGNORE_EXCEPTIONS as well
    DWORD status;
    const char* line;
  } cases[] = {
      {"a missing input file", "3", true, false, 0xC00000A9u,
       "forrtl: severe (169): Program Exception - noncontinuable exception\r\r\n"},
      {"a missing input file, exceptions left to the system", "3", true, true, 0xC0000025u, ""},
      {"the index check", "60000", false, false, 0xC00000A9u,
       "forrtl: severe (169): Program Exception - noncontinuable exception\r\r\n"},
      {"the index check, left to the system before any report", "60000", false, true, 0xC000008Cu, ""},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string suffix = std::string("-debug-").append(std::to_string(++number)).append(".txt");
    const std::string series_name = std::string("series").append(suffix);
    file(series_name, series(c.missing ? 3 : 50001));
    std::vector<std::pair<std::string, std::string>> env = {{"FOR_GENERATE_DEBUG_EXCEPTION", "1"}};
    if (c.ignore) env.emplace_back("FOR_IGNORE_EXCEPTIONS", "1");
    start(env);
    type(answers(c.count, c.missing ? "missing.txt" : series_name, std::string("matrix").append(suffix)));
    EXPECT_EQ(finish(), c.status);
    if (c.line[0] == '\0') {
      EXPECT_EQ(err(), "");
    } else {
      EXPECT_EQ(first_line_of_err(), c.line);
    }
  }
}

}  // namespace
