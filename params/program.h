// The whole run of delay-embed-params: the command line, the loading of the
// series through the tool's own read statements, the analysis, the tables
// and the answer file.
#pragma once

#include <span>
#include <string_view>

namespace params {

// The statuses of a run that comes back here; a series that the tool's
// reads refuse ends inside them with its diagnostic's own status, and a
// console event with its own.
inline constexpr int status_done = 0;
inline constexpr int status_no_suggestion = 3;  // no delay or no dimension suggested
inline constexpr int status_refused = 4;

// Runs the program on the arguments after its name; returns the exit
// status. `version` is what --version shows after the program's name.
int run_program(std::span<const char* const> arguments, std::string_view version);

}  // namespace params
