// The name of a signal number for the traces and row names of the tests
// that send signals (POSIX only): "SIGTERM", and a real-time signal by its
// distance from the nearer end of their range, so that the highest keep
// their names whatever the range ("SIGRTMIN+3", "SIGRTMAX-1").
#pragma once

#include <signal.h>
#include <string.h>

#include <string>

namespace test_support {

inline std::string signal_name(int signal_number) {
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    if (signal_number - SIGRTMIN <= SIGRTMAX - signal_number) {
      return signal_number == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
    }
    return signal_number == SIGRTMAX ? "SIGRTMAX" : "SIGRTMAX-" + std::to_string(SIGRTMAX - signal_number);
  }
  const char* abbreviation = sigabbrev_np(signal_number);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal_number);
}

}  // namespace test_support
