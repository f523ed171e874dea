// What the whole runs of delay-embed-params have in common: its own lines
// on standard error, a run of it, and the example series.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

// The line end of the companion's own text on the target.
inline const std::string end = windows_target() ? "\r\n" : "\n";

inline std::string own_line(std::string_view text) {
  return "delay-embed-params: " + std::string(text) + end;
}

inline std::string usage_refusal(std::string_view text) {
  return own_line(text) + "Try 'delay-embed-params --help' for more information." + end;
}

inline RunOptions params_run(std::vector<std::string> arguments) {
  RunOptions options;
  options.program = Program::params;
  options.arguments = std::move(arguments);
  return options;
}

// What standard error should hold for the program's line `head` followed by
// the system's text for `error`: on Linux that text; on Windows any text of
// the system (its texts are its own), so only the line's presence is
// checked against `err`, what the run wrote.
inline std::string system_line(const std::string& err, std::string_view head, int error) {
  if (!windows_target()) return own_line(std::string(head) + os_text(error));
  const std::string start = own_line(head).substr(0, own_line(head).size() - end.size());
  const bool present = err.rfind(start, 0) == 0 && err.size() > start.size() + end.size() &&
                       err.substr(err.size() - end.size()) == end && err.find('\n') == err.size() - 1;
  return present ? err : own_line(std::string(head) + "<any text of the system>");
}

// The example series of the project: 2000 values of the Henon map.
inline std::string henon_series() {
  return test_support::file_contents(std::string(DELAY_EMBED_SOURCE_DIR) + "/examples/henon.dat");
}

}  // namespace e2e
