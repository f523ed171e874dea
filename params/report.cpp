/*
 * Turns the findings of a run into text and hands it back as strings; nothing is written to a
 * stream or file here. The header of the tables opens with the delay, then one verdict line for
 * the test that decides the suggestion, then a line for each of the other tests, so that none
 * appears twice. The note for a run without a suggestion comes from the same functions as that
 * header, which keeps the two in agreement. The curves and the advice are pointers that the caller
 * sets only when a delay was found, so everything that reads them must stay behind a test of the
 * delay.
 */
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
  // to_chars writes no zero byte at the end, so the string is built from the two pointers.
  return std::string(text, end);
}

// Only a count of exactly 1 takes the singular; 0 gives "0 values".
std::string count_text(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "1 value", "2000 values".
std::string values_text(std::int64_t count) { return count_text(count, "value", "values"); }

std::string settings_text(const Findings& findings) {
  return "(delay " + std::to_string(findings.delay) + ", ratio " + setting_text(findings.ratio) +
         ", Theiler window " + std::to_string(findings.theiler) + ")";
}

std::string cao_settings_text(const Findings& findings) {
  return "(delay " + std::to_string(findings.delay) + ", Theiler window " + std::to_string(findings.theiler) +
         ")";
}

// A curve may be shorter than the table it stands in; a row past its end shows "nan" instead of
// reading outside the vector.
std::string value_entry(const std::vector<double>& values, std::size_t at) {
  return at < values.size() ? number_text(values[at]) : "nan";
}

// P, as every line of the false-neighbour rule shows it.
std::string threshold_text(const Findings& findings) { return setting_text(findings.threshold); }

// The support that the false-neighbour rule asks for, after a fraction;
// none where one counted point is enough.
std::string support_text(const Findings& findings) {
  if (findings.min_counted <= 1) return "";
  return " among at least " + std::to_string(findings.min_counted) + " counted points";
}

// M is not among the findings: it is taken from the length of the E1 curve, which must therefore
// hold one entry for each m from 1 to M.
std::string max_dim_text(const Findings& findings) { return std::to_string(findings.curves->cao_e1.size()); }

// Why the false-neighbour rule takes no dimension, in two parts: the
// settings stand between them in the note.
struct FalseNeighbourNote {
  std::string reason;
  std::string where;  // where the fraction fell below P % on too few points
};

FalseNeighbourNote no_false_neighbour_dimension(const Findings& findings) {
  const Advice& advice = *findings.advice;
  // Tested first, because with K above the number of query points no fraction could ever qualify:
  // K = 100 with 80 query points names those two numbers rather than blaming the fractions.
  if (findings.min_counted > advice.queries) {
    return {"no dimension can qualify: --min-counted " + std::to_string(findings.min_counted) +
                " is more than the " + count_text(advice.queries, "query point", "query points"),
            ""};
  }
  std::string where;
  const FalseNeighbourAdvice& fnn = advice.false_neighbours;
  // 0 means that no fraction fell below P at all, and the note then has no second part. With 4
  // here and 12 points counted it reads ": at m = 4, 12 points were counted".
  if (fnn.first_below > 0) {
    where = ": at m = " + std::to_string(fnn.first_below) + ", " +
            count_text(fnn.counted_there, "point was counted", "points were counted");
  }
  return {"no dimension up to " + max_dim_text(findings) + " has fewer than " + threshold_text(findings) +
              " % false neighbours" + support_text(findings),
          where};
}

std::string cao_rule_text() {
  // The change is kept as a fraction and shown in percent; number_text rounds to 7 digits, so a
  // product such as 0.07 * 100, which is not exactly 7 in binary, still prints as "7".
  return "E1 at least " + number_text(cao_level) + " and changing by less than " +
         number_text(cao_change * 100) + " %";
}

std::string no_cao_dimension(const Findings& findings) {
  // This also guards the subtraction below, which is unsigned and would wrap on an empty curve.
  // The rule looks at the change from one m to the next, so the last entry cannot be judged: 10
  // entries give "up to 9".
  if (findings.curves->cao_e1.size() < 2) return "Cao's E1: no dimension: the rule needs --max-dim 2 or more";
  return "Cao's E1: no dimension up to " + std::to_string(findings.curves->cao_e1.size() - 1) + " has " +
         cao_rule_text();
}

enum class Verdict { false_neighbours, cao, determinism };

// A failed test for determinism outranks the rule the user chose. verdict_line and
// other_rule_lines both ask here, so the line that one prints is the line that the other leaves
// out.
Verdict verdict_of(const Findings& findings) {
  if (findings.advice->determinism.verdict == Determinism::not_shown) return Verdict::determinism;
  return findings.rule == DimensionRule::cao ? Verdict::cao : Verdict::false_neighbours;
}

std::string no_determinism_text(const Findings& findings) {
  return "Cao's E2: within " + number_text(e2_margin) + " of 1 for every m: no sign of determinism " +
         cao_settings_text(findings);
}

// The line of the rule that the suggestion follows: the dimension, or why
// there is none.
std::string verdict_line(const Findings& findings) {
  const Advice& advice = *findings.advice;
  const std::string dimension = "dimension " + std::to_string(advice.dimension) + ": the first with ";
  switch (verdict_of(findings)) {
    case Verdict::determinism: return no_determinism_text(findings);
    case Verdict::cao:
      if (advice.dimension == 0) return no_cao_dimension(findings) + " " + cao_settings_text(findings);
      return dimension + "Cao's " + cao_rule_text() + " " + cao_settings_text(findings);
    case Verdict::false_neighbours:
      if (advice.dimension == 0) {
        const FalseNeighbourNote why = no_false_neighbour_dimension(findings);
        // The settings go between the two parts: "no dimension up to 10 has ... (delay 3, ratio
        // 10, Theiler window 0): at m = 4, 12 points were counted".
        return why.reason + " " + settings_text(findings) + why.where;
      }
      return dimension + "fewer than " + threshold_text(findings) + " % false nearest neighbours" +
             support_text(findings) + " " + settings_text(findings);
  }
  return "";
}

// What each rule that the suggestion does not follow gives, and Cao's
// test for determinism, on lines of their own.
std::vector<std::string> other_rule_lines(const Findings& findings) {
  const Advice& advice = *findings.advice;
  const Verdict verdict = verdict_of(findings);
  std::vector<std::string> lines;
  if (verdict != Verdict::false_neighbours) {
    // The false-neighbour rule's own result, not advice.dimension, which belongs to the
    // suggestion.
    const int m = advice.false_neighbours.dimension;
    if (m > 0) {
      lines.push_back("false neighbours: dimension " + std::to_string(m) + " (fewer than " +
                      threshold_text(findings) + " %" + support_text(findings) + ")");
    } else {
      const FalseNeighbourNote why = no_false_neighbour_dimension(findings);
      lines.push_back("false neighbours: " + why.reason + why.where);
    }
  }
  if (verdict != Verdict::cao) {
    lines.push_back(advice.cao > 0
                        ? "Cao's E1: dimension " + std::to_string(advice.cao) + " (" + cao_rule_text() + ")"
                        : no_cao_dimension(findings));
  }
  if (verdict != Verdict::determinism) {
    switch (advice.determinism.verdict) {
      case Determinism::not_tested:
        lines.push_back("Cao's E2: no test for determinism: it needs --max-dim 2 or more");
        break;
      case Determinism::too_few:
        lines.push_back("Cao's E2: fewer than 2 of its values are numbers: no test for determinism");
        break;
      case Determinism::shown:
        lines.push_back("Cao's E2: " + number_text(e2_margin) + " or more from 1 at m = " +
                        std::to_string(advice.determinism.at) + ": a sign of determinism");
        break;
      // Not reached: this verdict makes verdict_of return determinism, which the test around the
      // switch excludes.
      case Determinism::not_shown: break;
    }
  }
  return lines;
}

std::string no_delay_text(const Findings& findings) {
  // The values run from delay 0, so 21 of them mean a search up to 20. The vector must not be
  // empty, or the unsigned subtraction wraps.
  return "no minimum of the mutual information up to " +
         std::to_string(findings.mutual_information.size() - 1) + " (" + std::to_string(findings.bins) +
         " boxes)";
}

}  // namespace

std::string number_text(double value) {
  // Tested before the conversion because to_chars may write a NaN with a sign or a suffix,
  // depending on the library.
  if (std::isnan(value)) return "nan";
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
  if (error != std::errc()) return "nan";
  return std::string(text, end);
}

std::optional<std::string> no_suggestion_note(const Findings& findings) {
  // Must come first: without a delay the advice pointer is null. An empty result tells the caller
  // that both a delay and a dimension exist and the answers can be written.
  if (findings.delay == 0) {
    return no_delay_text(findings) + ": give the delay with --delay, or search further with --max-delay";
  }
  if (findings.advice->dimension > 0) return std::nullopt;
  return verdict_line(findings);
}

std::string tables_text(const Findings& findings, std::string_view line_end) {
  std::string text;
  auto line = [&](const std::string& each) {
    text += each;
    text += line_end;
  };
  line("# delay-embed-params: " + findings.series_name + ", " + values_text(findings.value_count) + ", " +
       std::to_string(findings.distinct) + " distinct");
  if (findings.first_minimum > 0) {
    line("# delay " + std::to_string(findings.first_minimum) +
         ": the first minimum of the mutual information (" + std::to_string(findings.bins) + " boxes)");
  } else if (findings.delay == 0) {
    line("# " + *no_suggestion_note(findings));
  } else {
    // No minimum was found but a delay was given, so the fact is stated without the advice to use
    // --delay.
    line("# " + no_delay_text(findings));
  }
  if (findings.delay > 0) {
    line("# " + verdict_line(findings));
    for (const std::string& each : other_rule_lines(findings)) line("# " + each);
    // For 2000 values, M = 10 and d = 3 this gives 2000 - 30 = 1970 query points, the same ones
    // for each row of the second table.
    line("# query points: " + std::to_string(findings.advice->queries) + " for every m (n - M * d = " +
         std::to_string(findings.value_count) + " - " + max_dim_text(findings) + " * " +
         std::to_string(findings.delay) + "); counted: those whose neighbour lies within sigma / R");
  }
  line("# tau  mutual_information");
  for (std::size_t tau = 0; tau < findings.mutual_information.size(); ++tau) {
    line(std::to_string(tau) + " " + number_text(findings.mutual_information[tau]));
  }
  if (findings.delay == 0) return text;
  // Two empty lines end a data set for gnuplot, so that the two blocks are
  // its "index 0" and "index 1"; one empty line would only break the line
  // of one data set.
  line("");
  line("");
  line("# m  false_nearest  cao_E1  cao_E2  counted");
  const DimensionCurves& curves = *findings.curves;
  // Row `at` is dimension at + 1. `counted` is indexed without a check and must be as long as
  // `false_fraction`; the two Cao curves may be shorter.
  for (std::size_t at = 0; at < curves.false_fraction.size(); ++at) {
    line(std::to_string(at + 1) + " " + number_text(curves.false_fraction[at]) + "  " +
         value_entry(curves.cao_e1, at) + "  " + value_entry(curves.cao_e2, at) + "  " +
         std::to_string(curves.counted[at]));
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
      return std::string(series_name) + ": all " + values_text(unfit.value_count) + " are " +
             number_text(unfit.value) +
             " as delay-embed keeps them (4-byte reals, about 7 significant digits), so there is no delay "
             "or dimension to find; a large offset hides a small variation: subtract the offset or "
             "rescale the values first";
    case Unfit::Reason::too_few_for_dimensions:
      return head + ", too few for dimensions up to " + std::to_string(unfit.limit) + " at delay " +
             std::to_string(unfit.delay) + needed;
  }
  return head;
}

// The lines carry no labels, so their order alone says what each one is. The line end is fixed
// here, unlike that of the tables, which the caller passes in.
std::string answers_text(int value_count, std::string_view series, std::string_view matrix, int dimension,
                         int delay) {
  const std::string end = "\r\n";
  return std::to_string(value_count) + end + std::string(series) + end + std::string(matrix) + end +
         std::to_string(dimension) + end + std::to_string(delay) + end;
}

}  // namespace params
