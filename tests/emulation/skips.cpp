// The one list of cases and rows that a user-mode emulator cannot carry, and
// the listener that skips them (see skips.h). Every entry is a fault or a
// limit of the emulator, not of the tool: the same cases run and pass in the
// native build.
//
// Each test program is built with DELAY_EMBED_TEST_PROGRAM, the name of its
// list below, and under an emulator with DELAY_EMBED_EMULATOR, the
// emulator's name ("qemu-aarch64", "wine").
#include "tests/emulation/skips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#ifndef DELAY_EMBED_TEST_PROGRAM
#error "DELAY_EMBED_TEST_PROGRAM must name the test program"
#endif
#ifndef DELAY_EMBED_EMULATOR
// A native build names no emulator. With this fallback the name still exists there, so the lists
// compile and their entries are checked in every build, while in_force refuses an empty name and
// nothing is skipped.
#define DELAY_EMBED_EMULATOR ""
#endif

namespace emulation {
namespace {

// One entry of a list. The entries use designated initializers, which must follow the order of the
// members, and the default of row lets an entry for a whole case leave it out. Texts are compared
// in full and never as patterns, so renaming a case or a row means changing its entry too.
struct Skip {
  const char* test;           // "Suite.Name"
  const char* row = nullptr;  // a row of the case's table; none: the whole case
  // Printed, never compared. It has no default of its own, so an entry that left it out would hold
  // a null pointer, which the printf in skipped_rows must not be given.
  const char* reason;
};

// --- Reasons -----------------------------------------------------------------

constexpr const char* open_file_limit =
    "an open-file limit (RLIMIT_NOFILE) of 4 applies to the launcher and to the emulator itself, which "
    "need descriptors of their own before the tool starts";

// qemu-user
constexpr const char* qemu_signal_line =
    "when the emulated program ends by the default action of a signal that dumps core (a fault signal, "
    "SIGABRT, SIGTRAP), the emulator writes its own line \"qemu: uncaught target signal ...\" to standard "
    "error, which the case requires to be empty";
// Kept apart from qemu_signal_line because the case that uses it expects a report on standard
// error, not an empty stream.
constexpr const char* qemu_signal_line_after_report =
    "when the emulated program ends by the default action of a fault signal, the emulator writes its own "
    "line \"qemu: uncaught target signal ...\" to standard error, after the report that the case requires "
    "to stand there alone";
// Goes with the rows "SIGRTMAX-1" and "SIGRTMAX". The end-to-end termination case sends every
// signal from SIGRTMIN up to SIGRTMAX, so these are the last two rows of its table, and the lower
// real-time signals still run.
constexpr const char* qemu_highest_real_time_signals =
    "the emulator does not carry the two highest real-time signals to the emulated program: raised there "
    "or sent from outside, they never reach it";
constexpr const char* qemu_address_limit =
    "the emulator does not pass an address-space limit (RLIMIT_AS) on to the emulated program, which "
    "then gets the memory the case denies it";

// Wine
constexpr const char* wine_terminal =
    "under a pseudo-terminal Wine rewrites the console output (escape sequences around every write, "
    "the typed answers echoed), so the console bytes are not the tool's";
// The same limit as in qemu_address_limit fails in another way here: qemu-user starts the tool
// without the limit, whereas Wine does not get as far as starting it. Either way
// RecordTooLongForTheMemoryLimit cannot show its result.
constexpr const char* wine_address_limit =
    "Wine itself cannot start under an address-space limit (RLIMIT_AS): its loader fails to reserve "
    "its memory before the tool runs";
constexpr const char* wine_file_size_limit =
    "a file-size limit (RLIMIT_FSIZE) is a Linux limit that Windows does not have: SIGXFSZ, which Wine "
    "does not ignore, ends the Wine process";
constexpr const char* wine_unprivileged =
    "Wine refuses to run as another user than the owner of its prefix, so the tool cannot run as "
    "\"nobody\"";
// Skips the whole of FaultSignalAtAPrompt but a single row of FaultAndDebuggerSwitches, so the
// other rows of that table still run under Wine.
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
constexpr const char* wine_dangling_link =
    "Wine looks through a symbolic link of the Linux file system: one that leads nowhere is no name in use "
    "to it, where Windows sees the link itself";
// Each entry with this reason names a row, so the remaining rows of those tables are still run
// under Wine.
constexpr const char* wine_break_and_close =
    "Wine cannot generate control-BREAK or window-CLOSE: the SIGQUIT and SIGHUP that stand for them on "
    "Linux end the Wine process instead";

// --- The lists, by emulator and test program -----------------------------------

// qemu-user, for the Linux build of another processor.
constexpr Skip qemu_unit_tests[] = {
    {.test = "DiagnosticsReportDeathTest.SwitchesThatLeaveAFaultToTheSystem", .reason = qemu_signal_line},
    {.test = "DiagnosticsReportDeathTest.FaultInsideTheReportOfAFaultIsLeftToTheSystem",
     .reason = qemu_signal_line_after_report},
    {.test = "TextioRecordsDeathTest.BufferThatCannotBeAllocatedIsInsufficientMemory",
     .reason = qemu_address_limit},
    // The rows that end by a signal with nothing printed.
    {.test = "DebugExceptionDeathTest.EveryCombinationOfTheKeys",
     .row = "keys \"GI\", a failed open",
     .reason = qemu_signal_line},
    {.test = "DebugExceptionDeathTest.EveryCombinationOfTheKeys",
     .row = "keys \"GI\", a failed index check",
     .reason = qemu_signal_line},
    {.test = "DebugExceptionDeathTest.EveryCombinationOfTheKeys",
     .row = "keys \"GID\", a failed index check",
     .reason = qemu_signal_line},
    {.test = "DebugExceptionDeathTest.EveryCombinationOfTheKeys",
     .row = "keys \"I\", a failed index check",
     .reason = qemu_signal_line},
    {.test = "DebugExceptionDeathTest.EveryCombinationOfTheKeys",
     .row = "keys \"ID\", a failed index check",
     .reason = qemu_signal_line},
    {.test = "DebugExceptionDeathTest.EveryCombinationOfTheKeys",
     .row = "keys \"GI\", an access fault",
     .reason = qemu_signal_line},
    {.test = "PlatformTerminationDeathTest.EveryRequestEndsByItsOwnSignalAfterTheHandler",
     .row = "SIGABRT",
     .reason = qemu_signal_line},
    {.test = "PlatformTerminationDeathTest.EveryRequestEndsByItsOwnSignalAfterTheHandler",
     .row = "SIGRTMAX-1",
     .reason = qemu_highest_real_time_signals},
    {.test = "PlatformTerminationDeathTest.EveryRequestEndsByItsOwnSignalAfterTheHandler",
     .row = "SIGRTMAX",
     .reason = qemu_highest_real_time_signals},
};
// A row must be spelled exactly as its table spells it, quotation marks included: the C++ text
// "keys \"GI\", index check" stands for keys "GI", index check. For the termination case the row
// is the name of the signal.
constexpr Skip qemu_e2e_tests[] = {
    {.test = "EndToEndReport.FaultAndDebuggerSwitches", .reason = qemu_signal_line},
    {.test = "EndToEndInput.RecordTooLongForTheMemoryLimit", .reason = qemu_address_limit},
    {.test = "EndToEndFiles.TooManyOpenFiles", .reason = open_file_limit},
    // The rows that end by a signal with nothing printed.
    {.test = "EndToEndDebugException.KeysThatLeaveTheEndToTheSystem",
     .row = "keys \"GI\", missing input",
     .reason = qemu_signal_line},
    {.test = "EndToEndDebugException.KeysThatLeaveTheEndToTheSystem",
     .row = "keys \"GI\", index check",
     .reason = qemu_signal_line},
    {.test = "EndToEndDebugException.KeysThatLeaveTheEndToTheSystem",
     .row = "keys \"GID\", index check",
     .reason = qemu_signal_line},
    {.test = "EndToEndDebugException.KeysThatLeaveTheEndToTheSystem",
     .row = "keys \"I\", index check",
     .reason = qemu_signal_line},
    {.test = "EndToEndDebugException.KeysThatLeaveTheEndToTheSystem",
     .row = "keys \"ID\", index check",
     .reason = qemu_signal_line},
    {.test = "EndToEndTermination.EveryTerminationSignalKeepsWholeRows",
     .row = "SIGABRT",
     .reason = qemu_signal_line},
    {.test = "EndToEndTermination.EveryTerminationSignalKeepsWholeRows",
     .row = "SIGRTMAX-1",
     .reason = qemu_highest_real_time_signals},
    {.test = "EndToEndTermination.EveryTerminationSignalKeepsWholeRows",
     .row = "SIGRTMAX",
     .reason = qemu_highest_real_time_signals},
};

// Wine, for the Windows build: the end-to-end tables of the Linux harness
// run against delay-embed.exe.
constexpr Skip wine_e2e_tests[] = {
    {.test = "EndToEndTermination.TermAtManyMomentsKeepsWholeRows", .reason = wine_termination},
    {.test = "EndToEndTermination.EveryTerminationSignalKeepsWholeRows", .reason = wine_termination},
    {.test = "EndToEndTermination.SignalInheritedAsIgnoredStaysIgnored", .reason = wine_termination},
    {.test = "EndToEndConsoleEvents.ControlCTypedOnTheTerminal", .reason = wine_terminal},
    {.test = "EndToEndConsoleEvents.DialogueOnATerminal", .reason = wine_terminal},
    {.test = "ParamsProgress.OnATerminalOneLineRewrittenInPlaceAndErased", .reason = wine_terminal},
    {.test = "ParamsProgress.AnEndByASignalErasesTheLineFirst", .reason = wine_terminal},
    {.test = "EndToEndConsoleEvents.EventAtAPrompt", .row = "control-BREAK", .reason = wine_break_and_close},
    {.test = "EndToEndConsoleEvents.EventAtAPrompt", .row = "window-CLOSE", .reason = wine_break_and_close},
    {.test = "EndToEndInput.RecordTooLongForTheMemoryLimit", .reason = wine_address_limit},
    {.test = "EndToEndFiles.TooManyOpenFiles", .reason = open_file_limit},
    {.test = "EndToEndFiles.PermissionDenied", .reason = wine_unprivileged},
    {.test = "EndToEndWrites.FileSizeLimitInTheMiddleOfTheOutput", .reason = wine_file_size_limit},
    {.test = "EndToEndSignals.FaultSignalAtAPrompt", .reason = wine_outside_signal},
    {.test = "EndToEndSignals.EventWhileWritingRows", .row = "control-BREAK", .reason = wine_break_and_close},
    {.test = "EndToEndSignals.EventWhileWritingRows", .row = "window-CLOSE", .reason = wine_break_and_close},
    {.test = "EndToEndReport.FaultAndDebuggerSwitches",
     .row = "FOR_ENABLE_VERBOSE_STACK_TRACE after a fault signal",
     .reason = wine_outside_signal},
    {.test = "EndToEndPipes.SeriesFromANamedPipe", .reason = wine_linux_fifo},
    {.test = "EndToEndParamsFiles.RefusedAtCreationBeforeTheSeriesIsRead",
     .row = "a dangling link as --matrix",
     .reason = wine_dangling_link},
    {.test = "EndToEndParamsFiles.AReadOnlyFolderIsRefusedBeforeTheSeriesIsRead",
     .reason = wine_unprivileged},
    {.test = "EndToEndParamsFiles.AFailedWriteRemovesEveryFileOfTheRun",
     .row = "a file-size limit inside the tables",
     .reason = wine_file_size_limit},
    {.test = "EndToEndParamsFiles.ASignalDuringTheAnalysisRemovesEveryFileOfTheRun",
     .row = "SIGTERM",
     .reason = wine_termination},
    {.test = "EndToEndParamsFiles.ASignalDuringTheAnalysisRemovesEveryFileOfTheRun",
     .row = "SIGHUP",
     .reason = wine_break_and_close},
    {.test = "EndToEndPipes.AnswersFromANamedPipe", .reason = wine_linux_fifo},
    {.test = "EndToEndPipes.StandardInputNamedAsTheInputFile", .reason = wine_stream_names},
    {.test = "EndToEndPipes.LogAndErrorStreamOnAPipeWithoutReader",
     .row = "diagnostic log of a console event, nobody reading",
     .reason = wine_break_and_close},
    {.test = "EndToEndPipes.LogAndErrorStreamOnAPipeWithoutReader",
     .row = "FORT0, nobody reading",
     .reason = wine_linux_fifo},
};

// Ties an array of entries to the builds it is for. The emulator is matched as a prefix and the
// program in full: "qemu" covers "qemu-aarch64", but "e2e_tests" covers no other program. The span
// only refers to its array, which has static storage and so outlives every use.
struct List {
  std::string_view emulator;  // "qemu" stands for every qemu-user
  std::string_view program;   // DELAY_EMBED_TEST_PROGRAM of the test program
  std::span<const Skip> skips;
};
// The Windows unit tests (program "windows_unit_tests") skip nothing here:
// what Wine cannot show of them is decided inside the cases.
constexpr List lists[] = {
    {"qemu", "unit_tests", qemu_unit_tests},
    {"qemu", "e2e_tests", qemu_e2e_tests},
    {"wine", "e2e_tests", wine_e2e_tests},
};

constexpr std::string_view this_program = DELAY_EMBED_TEST_PROGRAM;
constexpr std::string_view this_emulator = DELAY_EMBED_EMULATOR;

// The lists of this program under any emulator: the ones whose names are
// checked here.
bool of_this_program(const List& list) { return list.program == this_program; }
// The lists that apply to this run.
bool in_force(const List& list) {
  // Example: a build of "e2e_tests" for "qemu-aarch64" has the second and third lists as its own,
  // but only the second is in force, since the name does not start with "wine". In a native build
  // both are still its own and neither is in force.
  return of_this_program(list) && !this_emulator.empty() && this_emulator.starts_with(list.emulator);
}

// Builds the "Suite.Name" form that the entries use. For a parameterized test GoogleTest puts the
// instantiation prefix and the parameter's suffix into these names, so an entry would have to
// carry them as well.
std::string full_name(const testing::TestInfo& info) {
  return std::string(info.test_suite_name()) + "." + info.name();
}

// Whether the current case took a table's rows through shown_rows.
bool rows_taken = false;

// Searches the cases registered in this binary. A case renamed with the DISABLED_ prefix counts as
// another name, so its old entry is then reported as stale.
bool program_has(std::string_view test) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  // The total counts include cases that a filter has left out. Counting only the cases to run
  // would make a filtered run take good entries for stale ones.
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      if (full_name(*suite.GetTestInfo(j)) == test) return true;
    }
  }
  return false;
}

// Applies the whole-case entries and guards the lists against falling out of step with the tests.
// At program start it checks the case names, before each case it skips or lets it run, and after
// each case it checks that row entries were looked at. The rows themselves are handled by
// skipped_rows, which reports back through rows_taken. GoogleTest calls these overrides through
// the base class, so they can stay private.
class SkipUnderEmulation : public testing::EmptyTestEventListener {
  // Before any case runs (whatever the filter): every case that a list of
  // this program names must be one of the program's own.
  void OnTestProgramStart(const testing::UnitTest&) override {
    // Counted instead of stopping at the first, so that one run names every stale entry.
    int stale = 0;
    for (const List& list : lists) {
      // Chosen by program alone, not by in_force: a native build thus finds a stale name in the
      // qemu or Wine list without either emulator being at hand.
      if (!of_this_program(list)) continue;
      for (const Skip& skip : list.skips) {
        if (program_has(skip.test)) continue;
        std::fprintf(stderr, "%s: the skips under %.*s name %s, which is no case of this program\n",
                     DELAY_EMBED_TEST_PROGRAM, static_cast<int>(list.emulator.size()), list.emulator.data(),
                     skip.test);
        ++stale;
      }
    }
    // Ends the process with a failing status before the first case, so a stale list cannot pass
    // for a good run.
    if (stale != 0) {
      std::fprintf(stderr, "%s: correct tests/emulation/skips.cpp; no case runs\n", DELAY_EMBED_TEST_PROGRAM);
      std::exit(1);
    }
  }

  void OnTestStart(const testing::TestInfo& info) override {
    // The flag is shared by all cases of the process. Without this reset, one case that took its
    // rows would hide the missing call of every later one.
    rows_taken = false;
    const std::string name = full_name(info);
    for (const List& list : lists) {
      if (!in_force(list)) continue;
      for (const Skip& skip : list.skips) {
        // Entries with a row must not match here, or one unsupported row would take its whole case
        // with it. GTEST_SKIP returns from this method, so the first match decides, and GoogleTest
        // then does not run the body of the case.
        if (skip.row == nullptr && name == skip.test) {
          GTEST_SKIP() << "under " << DELAY_EMBED_EMULATOR << ": " << skip.reason;
        }
      }
    }
  }

  // A case whose rows the lists name must take its table through
  // shown_rows, which checks the names; a case that no longer does would
  // keep its skips without use. (Before the result is printed.)
  void OnTestEnd(const testing::TestInfo& info) override {
    // Three results need no check: skipped_rows has already compared the names, a skipped case
    // never reached its table, and a failed one may have stopped before it, where a second failure
    // would only mislead.
    if (rows_taken || info.result()->Skipped() || info.result()->Failed()) return;
    const std::string name = full_name(info);
    for (const List& list : lists) {
      if (!of_this_program(list)) continue;
      for (const Skip& skip : list.skips) {
        if (skip.row == nullptr || name != skip.test) continue;
        // The case is still the current one, so the failure counts against it. GoogleTest passes
        // end events to its listeners in reverse order, and this one was appended after the
        // default printer, so the failure is recorded before the result line is written.
        ADD_FAILURE() << "the skips under " << list.emulator << " name the row \"" << skip.row << "\" of "
                      << name << ", which takes no table through shown_rows";
      }
    }
  }
};

// Registered before main runs; the listener list outlives every test.
const bool registered = [] {
  // The listener list takes ownership and deletes the object, so nothing here may delete it. The
  // constant exists only to have this code run during static initialization; the lists are
  // constexpr and need no initialization order.
  testing::UnitTest::GetInstance()->listeners().Append(new SkipUnderEmulation);
  return true;
}();

}  // namespace

// Gives one flag for each row, in the order of rows, true where the row is to be left out. It must
// be called while a case runs, because it takes the current case from GoogleTest and dereferences
// it. Example: with the signals of EveryTerminationSignalKeepsWholeRows in table order under
// "qemu-aarch64", SIGABRT is the eleventh name, so flag 10 is set, and so are the last two.
std::vector<bool> skipped_rows(const std::vector<std::string_view>& rows) {
  const testing::TestInfo& info = *testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = full_name(info);
  // Set before any comparison, so that OnTestEnd also accepts a case for which no entry exists or
  // whose names fail the check below.
  rows_taken = true;
  std::vector<bool> skipped(rows.size(), false);
  for (const List& list : lists) {
    if (!of_this_program(list)) continue;
    for (const Skip& skip : list.skips) {
      if (skip.row == nullptr || name != skip.test) continue;
      bool found = false;
      // The loop goes on after a match, so rows that share a name are all skipped.
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != skip.row) continue;
        found = true;
        // Stands after found is set: a build where the list is not in force still proves that the
        // row exists, but leaves its flag false and runs it.
        if (!in_force(list)) continue;
        skipped[i] = true;
        std::printf("skipped under %s: %s: %s: %s\n", DELAY_EMBED_EMULATOR, name.c_str(), skip.row,
                    skip.reason);
        // Flushed at once, so that the notice is not lost if the program later ends without
        // flushing its streams.
        std::fflush(stdout);
      }
      // Checked for each entry, so an empty table fails for every row named for the case. The
      // failure is not fatal: the remaining entries are still checked and the caller still gets
      // its flags.
      if (!found) {
        ADD_FAILURE() << "the skips under " << list.emulator << " name the row \"" << skip.row << "\" of "
                      << name << ", which its table does not have";
      }
    }
  }
  return skipped;
}

}  // namespace emulation
