#include "params/report.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace params {
namespace {

// A setting as it was given: the shortest form that reads back as the
// same number ("1.0000001", "10"), so that a note never shows a value the
// option would refuse or take for another.
std::string setting_text(double value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return "nan";
  return std::string(text, end);
}

// "1 value", "2000 values".
std::string values_text(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

std::string settings_text(const Findings& findings) {
  return "(delay " + std::to_string(findings.delay) + ", ratio " + setting_text(findings.ratio) +
         ", Theiler window " + std::to_string(findings.theiler) + ")";
}

std::string value_entry(const std::vector<double>& values, std::size_t at) {
  return at < values.size() ? number_text(values[at]) : "nan";
}

}  // namespace

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
  if (error != std::errc()) return "nan";
  return std::string(text, end);
}

std::string no_dimension_note(const Findings& findings) {
  return "no dimension up to " + std::to_string(findings.curves->false_fraction.size()) + " has fewer than " +
         setting_text(findings.threshold) + " % false neighbours " + settings_text(findings);
}

std::string tables_text(const Findings& findings, std::string_view line_end) {
  std::string text;
  auto line = [&](const std::string& each) {
    text += each;
    text += line_end;
  };
  const int max_delay = static_cast<int>(findings.mutual_information.size()) - 1;
  line("# delay-embed-params: " + findings.series_name + ", " + values_text(findings.value_count));
  const std::string boxes = " (" + std::to_string(findings.bins) + " boxes)";
  if (findings.first_minimum > 0) {
    line("# delay " + std::to_string(findings.first_minimum) +
         ": the first minimum of the mutual information" + boxes);
  } else {
    line("# delay " + std::to_string(max_delay) + ": no minimum of the mutual information up to " +
         std::to_string(max_delay) + boxes);
  }
  if (findings.dimension > 0) {
    line("# dimension " + std::to_string(findings.dimension) + ": the first with fewer than " +
         setting_text(findings.threshold) + " % false nearest neighbours " + settings_text(findings));
  } else {
    line("# " + no_dimension_note(findings));
  }
  line("# tau  mutual_information");
  for (std::size_t tau = 0; tau < findings.mutual_information.size(); ++tau) {
    line(std::to_string(tau) + " " + number_text(findings.mutual_information[tau]));
  }
  // Two empty lines end a data set for gnuplot, so that the two blocks are
  // its "index 0" and "index 1"; one empty line would only break the line
  // of one data set.
  line("");
  line("");
  line("# m  false_nearest  cao_E1  cao_E2");
  const DimensionCurves& curves = *findings.curves;
  for (std::size_t at = 0; at < curves.false_fraction.size(); ++at) {
    line(std::to_string(at + 1) + " " + number_text(curves.false_fraction[at]) + "  " +
         value_entry(curves.cao_e1, at) + "  " + value_entry(curves.cao_e2, at));
  }
  return text;
}

std::string unfit_text(std::string_view series_name, const Unfit& unfit) {
  const std::string head = std::string(series_name) + ": " + values_text(unfit.value_count);
  const std::string needed = " (at least " + std::to_string(unfit.needed) + " are needed)";
  switch (unfit.reason) {
    case Unfit::Reason::too_few_for_delays:
      return head + ", too few for delays up to " + std::to_string(unfit.limit) + needed;
    case Unfit::Reason::constant:
      return std::string(series_name) + ": all " + values_text(unfit.value_count) +
             " are equal: a constant series has no delay or dimension";
    case Unfit::Reason::too_few_for_dimensions:
      return head + ", too few for dimensions up to " + std::to_string(unfit.limit) + " at delay " +
             std::to_string(unfit.delay) + needed;
  }
  return head;
}

std::string answers_text(int value_count, std::string_view series, std::string_view matrix, int dimension,
                         int delay) {
  const std::string end = "\r\n";
  return std::to_string(value_count) + end + std::string(series) + end + std::string(matrix) + end +
         std::to_string(dimension) + end + std::to_string(delay) + end;
}

}  // namespace params
