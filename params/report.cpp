#include "params/report.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "params/options.h"

namespace params {
namespace {

std::string settings_text(const Findings& findings) {
  return "(delay " + std::to_string(findings.delay) + ", ratio " + number_text(findings.ratio) +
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
         number_text(findings.threshold) + " % false neighbours " + settings_text(findings);
}

std::string tables_text(const Findings& findings, std::string_view line_end) {
  std::string text;
  auto line = [&](const std::string& each) {
    text += each;
    text += line_end;
  };
  const int max_delay = static_cast<int>(findings.mutual_information.size()) - 1;
  line("# delay-embed-params: " + findings.series_name + ", " + std::to_string(findings.value_count) +
       " values");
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
         number_text(findings.threshold) + " % false nearest neighbours " + settings_text(findings));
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

std::optional<std::string> series_refusal(std::string_view series_name, int value_count, bool all_equal,
                                          int max_delay, int max_dim, std::optional<int> delay) {
  const std::string head = std::string(series_name) + ": ";
  if (value_count <= max_delay) {
    return head + std::to_string(value_count) + " values, too few for delays up to " +
           std::to_string(max_delay) + " (at least " + std::to_string(max_delay + 1) + " are needed)";
  }
  if (all_equal) {
    return head + "all " + std::to_string(value_count) +
           " values are equal: a constant series has no delay or dimension";
  }
  if (delay) {
    const std::int64_t needed = (static_cast<std::int64_t>(max_dim) + 1) * *delay + 2;
    if (value_count < needed) {
      return head + std::to_string(value_count) + " values, too few for dimensions up to " +
             std::to_string(max_dim) + " at delay " + std::to_string(*delay) + " (at least " +
             std::to_string(needed) + " are needed)";
    }
  }
  return std::nullopt;
}

std::string answers_text(int value_count, std::string_view series, std::string_view matrix, int dimension,
                         int delay) {
  const std::string end = "\r\n";
  return std::to_string(value_count) + end + std::string(series) + end + std::string(matrix) + end +
         std::to_string(dimension) + end + std::to_string(delay) + end;
}

std::optional<std::string> answers_refusal(int value_count, std::string_view series, std::string_view matrix,
                                           int dimension, int delay) {
  const std::string limit = "1 to " + std::to_string(answer_name_length) + " characters on one line";
  if (!fits_answer(series)) return "--answers: the series name must have " + limit;
  if (!fits_answer(matrix)) return "--matrix: must be a name of " + limit;
  const std::int64_t rows =
      static_cast<std::int64_t>(value_count) - (static_cast<std::int64_t>(dimension) - 1) * delay;
  if (dimension < 1 || delay < 1 || rows < 1) {
    return "--answers: dimension " + std::to_string(dimension) + " at delay " + std::to_string(delay) +
           " gives no row of " + std::to_string(value_count) + " values";
  }
  return std::nullopt;
}

}  // namespace params
