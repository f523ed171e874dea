// The cases that a user-mode emulator cannot carry, skipped with their
// reasons in the test programs of an emulated build (this file is linked
// into them only there). A listener marks the case as skipped as it starts,
// so the case's own code never runs and the report names it and the reason.
// Every entry is a fault of the emulator, not of the tool: the same cases run
// and pass in the native build.
#include <gtest/gtest.h>

#include <cstring>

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

constexpr EmulatedSkip skips[] = {
    {"DiagnosticsReportDeathTest.IgnoredExceptionsAreLeftToTheSystem", signal_line},
    {"EndToEndReport.FaultAndDebuggerSwitches", signal_line},
    {"TextioRecordsDeathTest.BufferThatCannotBeAllocatedIsInsufficientMemory", address_limit},
    {"ReliabilityInput.RecordTooLongForTheMemoryLimit", address_limit},
    {"ReliabilityFiles.TooManyOpenFiles", open_file_limit},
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
    for (const EmulatedSkip& skip : skips) {
      if (same_test(info, skip.test)) {
        GTEST_SKIP() << "under " << DELAY_EMBED_EMULATOR << ": " << skip.reason;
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
