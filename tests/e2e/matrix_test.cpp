// Whole matrix files of the common shapes, from series of a thousand values
// and more up to the series' capacity: the file is compared byte for byte
// with the rows assembled here from their definition, row i holding
// x(i), x(i + delay), ..., each value in the field that the reference
// formatter of the tests gives it.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "tests/support/reference_fields.h"

namespace e2e {
namespace {

// One value of a series: n / 2^s (n * 2^-s for s < 0), exact as a 4-byte
// real, with its decimal text written from the integers.
struct Value {
  float value;
  std::string text;
};

// |n| < 2^24, -20 <= s <= 12: the decimal text of n / 2^s is exact, its
// fraction r / 2^s = r * 5^s / 10^s written with s digits.
Value dyadic(std::int64_t n, int s) {
  const std::uint64_t magnitude = static_cast<std::uint64_t>(n < 0 ? -n : n);
  std::string text = n < 0 ? "-" : "";
  if (s <= 0) {
    text += decimal(magnitude << -s) + ".";
  } else {
    std::uint64_t five_power = 1;
    for (int i = 0; i < s; ++i) five_power *= 5;
    std::string fraction = decimal((magnitude & ((std::uint64_t{1} << s) - 1)) * five_power);
    fraction.insert(0, static_cast<std::size_t>(s) - fraction.size(), '0');
    text += decimal(magnitude >> s) + "." + fraction;
  }
  return {std::ldexp(static_cast<float>(n), -s), text};
}

// The values of the series: of both signs, from a few thousandths (halves
// of the last digit shown among them) to values too wide for the field,
// from a fixed pseudo-random sequence.
const std::vector<Value>& series_values() {
  static const std::vector<Value> values = [] {
    std::vector<Value> all;
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    for (int i = 0; i < 50000; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto n = static_cast<std::int64_t>((state >> 33) & 0xFFFFFF) - 0x800000;
      const int s = static_cast<int>((state >> 20) % 33) - 20;
      all.push_back(dyadic(n, s));
    }
    return all;
  }();
  return values;
}

// The series file of the first `count` values, with CR LF line ends.
std::string series_file(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += series_values()[static_cast<std::size_t>(i)].text + "\r\n";
  return text;
}

// The matrix by its definition: rows 1 to count - (m - 1) * delay, row i
// the fields of x(i), x(i + delay), ..., x(i + (m - 1) * delay), then CR LF.
std::string expected_matrix(int count, int m, int delay) {
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) {
    const float x = series_values()[static_cast<std::size_t>(i)].value;
    fields.push_back(reference::field_text(std::bit_cast<std::uint32_t>(x), 15, 3));
  }
  std::string matrix;
  const int rows = count - (m - 1) * delay;
  for (int row = 1; row <= rows; ++row) {
    for (int j = 0; j < m; ++j) matrix += fields[static_cast<std::size_t>(row - 1 + j * delay)];
    matrix += "\r\n";
  }
  return matrix;
}

void expect_whole_matrices(int count) {
  const std::string series = series_file(count);
  for (int m : {2, 3, 7}) {
    for (int delay : {1, 3, 5}) {
      // Appended piece by piece: at the optimised link GCC 12 warns, wrongly,
      // that a chain of + on short strings overflows its first piece.
      std::string shape = std::to_string(count);
      shape.append(" values, m ").append(std::to_string(m)).append(", delay ").append(std::to_string(delay));
      SCOPED_TRACE(shape);
      RunOptions options = job(series, count, m, delay);
      options.not_collected = {"series.txt"};
      RunResult r = run(options);
      EXPECT_EQ(ending(r), "exit status 0");
      EXPECT_BYTES(r.out, prompts() + report_line(count));
      EXPECT_BYTES(r.err, "");
      EXPECT_FILE(r, "matrix.txt", expected_matrix(count, m, delay));
    }
  }
}

TEST(EndToEndMatrix, WholeFilesOfShorterSeries) {
  for (int count : {1025, 1026, 2000}) expect_whole_matrices(count);
}

TEST(EndToEndMatrix, WholeFilesOfTheFullSeries) { expect_whole_matrices(50000); }

}  // namespace
}  // namespace e2e
