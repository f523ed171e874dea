// The texts that delay-embed-params writes: the two tables with their
// comment lines, the refusal of a series that cannot be analysed and the
// answer file. Pure: the line end is the caller's.
#pragma once

#include <optional>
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
  int distinct = 0;  // the different values, as 4-byte reals
  int bins = 0;
  std::span<const double> mutual_information;  // tau = 0 .. T
  int first_minimum = 0;                       // 0: none up to T
  int delay = 0;                               // the delay of the dimension curves; 0: none
  double ratio = 0;
  int theiler = 0;
  double threshold = 0;  // percent
  int min_counted = 1;
  DimensionRule rule = DimensionRule::false_neighbours;
  const DimensionCurves* curves = nullptr;  // m = 1 .. M; none without a delay
  const Advice* advice = nullptr;           // likewise
};

// The whole text: the comment lines, the block of the mutual information,
// and with a delay two empty lines and the block of the dimension curves.
std::string tables_text(const Findings& findings, std::string_view line_end);

// Why a run suggests no delay or no dimension (status 3), without a line
// end; nothing when it suggests both. Each cause has opening words of its
// own: "no minimum of the mutual information", "Cao's E2: within 0.1 of 1",
// "no dimension can qualify", "no dimension up to", "Cao's E1: no dimension".
std::optional<std::string> no_suggestion_note(const Findings& findings);

// The refusal of a series that cannot be analysed, in words, after the
// series's name; without a line end.
std::string unfit_text(std::string_view series_name, const Unfit& unfit);

// The five answers of delay-embed, each followed by carriage return and
// line feed: how many values to read, the series, the matrix, m and tau.
std::string answers_text(int value_count, std::string_view series, std::string_view matrix, int dimension,
                         int delay);

}  // namespace params
