// The cases that a user-mode emulator cannot carry, skipped with their
// reasons in the test programs of an emulated build (this file is linked
// into them only there). A listener marks the case as skipped as it starts,
// so the case's own code never runs and the report names it and the reason.
// Every entry is a fault of the emulator, not of the tool: the same cases run
// and pass in the native build.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#ifndef DELAY_EMBED_EMULATOR
#error "DELAY_EMBED_EMULATOR must name the emulator"
#endif

namespace {

struct EmulatedSkip {
  const char* test;  // "Suite.Name"
  const char* reason;
};

constexpr const char* signal_line =
    "when the emulated program ends by the default action of a fault signal, the emulator writes its own "
    "line \"qemu: uncaught target signal ...\" to standard error, which the case requires to be empty";
constexpr const char* address_limit =
    "the emulator does not pass an address-space limit (RLIMIT_AS) on to the emulated program, which "
    "then gets the memory the case denies it";
constexpr const char* open_file_limit =
    "an open-file limit (RLIMIT_NOFILE) of 4 applies to the launcher and to the emulator itself, which "
    "need descriptors of their own before the tool starts";

// qemu-user, for the Linux build of another processor.
constexpr EmulatedSkip qemu_skips[] = {
    {"DiagnosticsReportDeathTest.SwitchesThatLeaveAFaultToTheSystem", signal_line},
    {"EndToEndReport.FaultAndDebuggerSwitches", signal_line},
    {"TextioRecordsDeathTest.BufferThatCannotBeAllocatedIsInsufficientMemory", address_limit},
    {"ReliabilityInput.RecordTooLongForTheMemoryLimit", address_limit},
    {"ReliabilityFiles.TooManyOpenFiles", open_file_limit},
};

// Wine, for the Windows build: the end-to-end tables of the Linux harness.
// Rows of a table that Wine cannot show are skipped by the table itself
// (skipped_under_wine in the harness).
constexpr const char* wine_terminal =
    "under a pseudo-terminal Wine rewrites the console output (escape sequences around every write, "
    "the typed answers echoed), so the console bytes are not the tool's";
constexpr const char* wine_address_limit =
    "Wine itself cannot start under an address-space limit (RLIMIT_AS): its loader fails to reserve "
    "its memory before the tool runs";
constexpr const char* wine_open_file_limit =
    "an open-file limit (RLIMIT_NOFILE) of 4 applies to the launcher and to Wine itself, which need "
    "descriptors of their own before the tool starts";
constexpr const char* wine_file_size_limit =
    "a file-size limit (RLIMIT_FSIZE) is a Linux limit that Windows does not have: SIGXFSZ, which Wine "
    "does not ignore, ends the Wine process";
constexpr const char* wine_unprivileged =
    "Wine refuses to run as another user than the owner of its prefix, so the tool cannot run as "
    "\"nobody\"";
constexpr const char* wine_outside_signal =
    "a fault signal sent to the Wine process from outside is no processor fault of the program";
constexpr const char* wine_linux_fifo =
    "a named pipe of the Linux file system is no Windows named pipe, and Wine does not keep its rules: a "
    "read finds its end before the writer has written, and an open for writing without a reader succeeds "
    "while what is written is lost";
constexpr const char* wine_stream_names =
    "/dev/stdin and /dev/fd/0 are Linux names of the standard input that Windows does not have; "
    "through Wine the tool reads no value from them";
constexpr const char* wine_termination =
    "termination signals are a Linux matter that Windows does not have (it ends a process without "
    "notice): a signal sent from outside reaches the Wine process, which ends by its own handling";
constexpr EmulatedSkip wine_skips[] = {
    {"ReliabilityTermination.TermAtManyMomentsKeepsWholeRows", wine_termination},
    {"ReliabilityTermination.EveryTerminationSignalKeepsWholeRows", wine_termination},
    {"ReliabilityTermination.SignalInheritedAsIgnoredStaysIgnored", wine_termination},
    {"EndToEndConsoleEvents.ControlCTypedOnTheTerminal", wine_terminal},
    {"EndToEndConsoleEvents.DialogueOnATerminal", wine_terminal},
    {"ReliabilityInput.RecordTooLongForTheMemoryLimit", wine_address_limit},
    {"ReliabilityFiles.TooManyOpenFiles", wine_open_file_limit},
    {"ReliabilityWrites.FileSizeLimitInTheMiddleOfTheOutput", wine_file_size_limit},
    {"ReliabilityFiles.PermissionDenied", wine_unprivileged},
    {"ReliabilitySignals.FaultSignalAtAPrompt", wine_outside_signal},
    {"EndToEndPipes.SeriesFromANamedPipe", wine_linux_fifo},
    {"EndToEndPipes.AnswersFromANamedPipe", wine_linux_fifo},
    {"EndToEndPipes.StandardInputNamedAsTheInputFile", wine_stream_names},
};

bool same_test(const testing::TestInfo& info, const char* name) {
  const char* dot = std::strchr(name, '.');
  std::size_t suite_length = static_cast<std::size_t>(dot - name);
  return std::strlen(info.test_suite_name()) == suite_length &&
         std::strncmp(info.test_suite_name(), name, suite_length) == 0 &&
         std::strcmp(info.name(), dot + 1) == 0;
}

class SkipUnderEmulation : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    const bool wine = std::strcmp(DELAY_EMBED_EMULATOR, "wine") == 0;
    const EmulatedSkip* begin = wine ? std::begin(wine_skips) : std::begin(qemu_skips);
    const EmulatedSkip* end = wine ? std::end(wine_skips) : std::end(qemu_skips);
    for (const EmulatedSkip* skip = begin; skip != end; ++skip) {
      if (same_test(info, skip->test)) {
        GTEST_SKIP() << "under " << DELAY_EMBED_EMULATOR << ": " << skip->reason;
      }
    }
  }
};

// Registered before main runs; the listener list outlives every test.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipUnderEmulation);
  return true;
}();

}  // namespace
