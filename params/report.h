// The texts that delay-embed-params writes: the two tables with their
// comment lines, the refusal of a series that cannot be analysed and the
// answer file. Pure: the line end is the caller's.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "params/analysis.h"

namespace params {

// A number as the tables show it: the shortest general form with 7
// significant digits ("2.623456", "0.0003141593", "1.5e-05"); "nan" for any
// not-a-number.
std::string number_text(double value);

// What one run found, for its tables.
struct Findings {
  std::string series_name;  // as the tool shows names
  int value_count = 0;
  int bins = 0;
  std::span<const double> mutual_information;  // tau = 0 .. T
  int first_minimum = 0;                       // 0: none up to T
  int delay = 0;                               // the delay of the dimension curves
  double ratio = 0;
  int theiler = 0;
  double threshold = 0;                     // percent
  const DimensionCurves* curves = nullptr;  // m = 1 .. M
  int dimension = 0;                        // 0: none below the threshold
};

// The whole text: the comment lines, the block of the mutual information,
// two empty lines, the block of the dimension curves.
std::string tables_text(const Findings& findings, std::string_view line_end);

// The note of a run in which no dimension qualifies, without a line end.
std::string no_dimension_note(const Findings& findings);

// The refusal of a series that cannot be analysed, in words, after the
// series's name; without a line end.
std::string unfit_text(std::string_view series_name, const Unfit& unfit);

// The five answers of delay-embed, each followed by carriage return and
// line feed: how many values to read, the series, the matrix, m and tau.
std::string answers_text(int value_count, std::string_view series, std::string_view matrix, int dimension,
                         int delay);

}  // namespace params
