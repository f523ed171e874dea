// The command line of delay-embed-params: its options, their ranges and the
// text of every refusal. Pure: nothing is opened or printed here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "params/analysis.h"
#include "textio/limits.h"

namespace params {

// The series name that stands for standard input.
inline constexpr std::string_view standard_input_name = "-";

struct Options {
  std::string series;                   // the series file, as given; "-": standard input
  int count = textio::series_capacity;  // --count: values read at most
  std::optional<int> max_delay;         // --max-delay T; none: 20, searched further
  std::optional<int> bins;              // --bins B; none: as many as the length allows, up to 16
  int max_dim = 10;                     // --max-dim M
  std::optional<int> delay;             // --delay d; none: the suggested delay
  double ratio = 10.0;                  // --ratio R
  int theiler = 0;                      // --theiler W
  double threshold = 1.0;               // --threshold P, in percent
  int min_counted = 100;                // --min-counted K
  DimensionRule rule = DimensionRule::false_neighbours;  // --rule
  std::optional<std::string> output;                     // --output FILE; none: standard output
  std::optional<std::string> answers;                    // --answers FILE
  std::optional<std::string> matrix;                     // --matrix NAME
  std::optional<int> threads;  // --threads N; none: the processors the process may use
};

struct CommandLine {
  enum class Request { run, help, version, refused };
  Request request = Request::refused;
  Options options;
  // For a refused command line, what is wrong, without the program's name:
  // "--max-dim: must be an integer from 1 to 20".
  std::string refusal;
};

// Reads the arguments after the program's name. Options and the series name
// may come in any order; an option's value follows it as the next argument
// or after "=" ("--bins 8", "--bins=8"); "--" ends the options. --help and
// --version are answered where they stand, so that what comes after them is
// not looked at.
CommandLine parse_command_line(std::span<const char* const> arguments);

// Whether delay-embed's name answer keeps `name` as it stands: 1 to 64
// characters, no blank at either end (the answer drops them), no zero byte,
// no line end, and not the byte 26 alone (a line that ends the input).
bool fits_answer(std::string_view name);

// The text of --help, each line followed by `line_end`.
std::string usage_text(std::string_view line_end);

}  // namespace params
