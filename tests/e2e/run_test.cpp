// Whole runs of the tool through its dialogue: the embedding matrix for each
// shape of the answers, the fixed-point field texts, the accepted lines of a
// series file and the counts that bound the loading. Each case checks the
// console bytes, the error stream, the exit status and the matrix file.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

std::vector<int> consecutive(int first, int count) {
  std::vector<int> row;
  for (int i = 0; i < count; ++i) row.push_back(first + i);
  return row;
}

std::vector<std::vector<int>> empty_rows(int count) { return std::vector<std::vector<int>>(count); }

struct RowCase {
  const char* name;
  int points;  // values in the series file, x(i) = i + 0.25
  long long dimension;
  long long delay;
  std::vector<std::vector<int>> rows;  // each expected record by its source indexes
};

TEST(EndToEndRows, MatrixHoldsTheDelayVectors) {
  const RowCase cases[] = {
      {"m 2, delay 1", 5, 2, 1, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}},
      {"m 3, delay 2", 10, 3, 2, {{1, 3, 5}, {2, 4, 6}, {3, 5, 7}, {4, 6, 8}, {5, 7, 9}, {6, 8, 10}}},
      {"m 1 gives the series again", 3, 1, 1, {{1}, {2}, {3}}},
      {"m 20: records of 300 characters, written whole",
       25,
       20,
       1,
       {consecutive(1, 20), consecutive(2, 20), consecutive(3, 20), consecutive(4, 20), consecutive(5, 20),
        consecutive(6, 20)}},
      {"delay 0 repeats each value m times", 4, 3, 0, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}},
      {"delay -1 with m 1 is the series", 4, 1, -1, {{1}, {2}, {3}, {4}}},
      {"exactly one row", 7, 3, 3, {{1, 4, 7}}},
      {"m 0, delay 3: point_count + 3 empty records", 10, 0, 3, empty_rows(13)},
      {"m -1, delay 2: 5 + 2 + 2 empty records", 5, -1, 2, empty_rows(9)},
      {"row_count 0: empty file", 6, 3, 3, {}},
      {"row_count below 0: empty file", 5, 3, 3, {}},
      {"m 2, delay 2147483647: the wrapped row_count is negative", 5, 2, 2147483647, {}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(series_text(indexed_series(c.points)), c.points, c.dimension, c.delay);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(c.points));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, "matrix.txt", indexed_rows(c.rows));
  }
}

struct IndexCase {
  const char* name;
  int points;
  long long dimension;
  long long delay;
};

// The index check fails while row 1 is built: the run ends with 161 after
// the report line, and the matrix file exists and is empty.
TEST(EndToEndRows, IndexCheckEndsRunBeforeFirstRecord) {
  const IndexCase cases[] = {
      {"m 21: position 21 of row 1", 25, 21, 1},
      {"delay -1 with m 2: source index 0", 4, 2, -1},
      {"m 65536 and delay 65536: the product wraps to 0, source index 65537", 5, 65536, 65536},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(series_text(indexed_series(c.points)), c.points, c.dimension, c.delay);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 161");
    EXPECT_BYTES(first_line(r.err), severe(161, "Program Exception - array bounds exceeded"));
    EXPECT_CONSOLE(r, prompts() + report_line(c.points));
    EXPECT_FILE(r, "matrix.txt", "");
  }
}

// One value per record (m 1), so each record is the field of one line of the
// series file.
struct FieldCase {
  const char* value;
  const char* field;
};

// One series line per case, each followed by `after_each`, loaded with m 1
// and asking for `extra` values more than there are: record i of the matrix
// must be the field of case i.
void expect_each_line_gives_its_field(std::span<const FieldCase> cases, const std::string& after_each,
                                      int extra) {
  const int count = static_cast<int>(cases.size());
  std::string series, expected;
  for (const FieldCase& c : cases) {
    series += std::string(c.value) + after_each;
    expected += std::string(c.field) + "\r\n";
  }
  RunResult r = run(job(series, count + extra, 1, 1));
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_BYTES(r.out, prompts() + report_line(count));
  EXPECT_BYTES(r.err, "");
  ASSERT_EQ(r.files.count("matrix.txt"), 1u);
  const std::string& matrix = r.files["matrix.txt"];
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(escaped(cases[i].value));
    EXPECT_BYTES(matrix.substr(static_cast<std::size_t>(i) * 17, 17), std::string(cases[i].field) + "\r\n");
  }
  EXPECT_BYTES(matrix, expected);
}

TEST(EndToEndFields, FixedPointFieldOfEachValue) {
  const FieldCase cases[] = {
      {"1.0", "          1.000"},         {"-0.5", "         -0.500"},         {"0.1", "          0.100"},
      {"123456.789", "     123456.789"},  {"1.0E20", "***************"},       {"0.0", "          0.000"},
      {"-0.0", "          0.000"},        {"-0.0004", "          0.000"},      {"-0.0006", "         -0.001"},
      {"0.0625", "          0.062"},      {"0.1875", "          0.188"},       {"-2.5625", "         -2.562"},
      {"9.9995", "         10.000"},      {"0.9995", "          0.999"},       {"1.0E10", "10000000000.000"},
      {"1.0E11", "99999997952.000"},      {"100000006144", "***************"}, {"3.0E10", "30000001024.000"},
      {"123456789.0", "  123456792.000"}, {"-1.0E9", "-1000000000.000"},       {"-1.0E10", "***************"},
  };
  expect_each_line_gives_its_field(cases, "\r\n", 0);
}

TEST(EndToEndFields, TwoFieldsSideBySide) {
  RunOptions options = job("1.0\r\n2.0\r\n3.0\r\n", 3, 2, 1);
  RunResult r = run(options);
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_FILE(r, "matrix.txt", "          1.000          2.000\r\n          2.000          3.000\r\n");
}

// Each line of one series file, loaded with m 1: the record shows the value
// the line gave its element (0.000 for a line that gives none).
TEST(EndToEndSeriesValues, EachLineFormLoadsItsValue) {
  const FieldCase cases[] = {
      {"1.5D2", "        150.000"},   {"1.5d2", "        150.000"},       {"1.5Q2", "        150.000"},
      {"1.5E+02", "        150.000"}, {"1.5+2", "        150.000"},       {"150.", "        150.000"},
      {".5", "          0.500"},      {"   -2.25   ", "         -2.250"}, {"\t4.5\t", "          4.500"},
      {"1.5 2.5", "          1.500"}, {"1,2,3", "          1.000"},       {"3*7", "          7.000"},
      {"3*", "          0.000"},      {",", "          0.000"},           {"/", "          0.000"},
      {"T", "         -1.000"},       {".false.", "          0.000"},     {"Tuesday", "         -1.000"},
      {"1E-46", "          0.000"},   {"0042", "         42.000"},
  };
  // A blank line after each value is passed over; five more values are
  // asked for than the file holds.
  expect_each_line_gives_its_field(cases, "\r\n\r\n", 5);
}

struct SeriesFileCase {
  const char* name;
  std::string bytes;
  long long requested;
  long long loaded;
  std::string matrix;  // m 1, delay 1
};

TEST(EndToEndSeriesValues, WhereTheSeriesEnds) {
  const std::string a = field(1500) + "\r\n", b = field(2500) + "\r\n";
  const SeriesFileCase cases[] = {
      {"CR LF line ends", "1.5\r\n2.5\r\n", 5, 2, a + b},
      {"LF line ends, none after the last line", "1.5\n2.5", 5, 2, a + b},
      {"blank lines passed over, trailing ones end the series", "\r\n1.5\r\n  \r\n2.5\r\n\r\n\t\r\n", 5, 2,
       a + b},
      {"a line of the byte 26 alone ends the series", "1.5\r\n\x1a\r\n2.5\r\n", 5, 1, a},
      {"the byte 26 as the last line without a line end", "1.5\n2.5\n\x1a", 5, 2, a + b},
      {"an empty file", "", 5, 0, ""},
      {"only blank lines", "  \r\n\r\n\t\r\n", 5, 0, ""},
      {"surplus lines are never read", "1.5\r\n2.5\r\nnot a number\r\n", 2, 2, a + b},
  };
  for (const SeriesFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(c.bytes, c.requested, 1, 1);
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(c.loaded));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, "matrix.txt", c.matrix);
    EXPECT_FILE(r, "series.txt", c.bytes);
  }
}

// The series used by the capacity cases: written once per test binary.
const std::string& series_of(int count) {
  static std::map<int, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, series_text(indexed_series(count))).first;
  return it->second;
}

struct CountCase {
  const char* name;
  long long requested;
  int points;
  long long dimension, delay;
  long long loaded;
  std::vector<std::vector<int>> rows;
};

TEST(EndToEndCounts, PointCountFollowsTheRequest) {
  const CountCase cases[] = {
      {"requested 0: no value read, report 0", 0, 3, 1, 1, 0, {}},
      {"requested -5: report shows -5", -5, 3, 1, 1, -5, {}},
      {"requested -2147483648", -2147483648LL, 3, 1, 1, -2147483648LL, {}},
      {"requested 2147483647 with 3 values", 2147483647, 3, 1, 1, 3, {{1}, {2}, {3}}},
      {"fewer values than requested", 5, 3, 1, 1, 3, {{1}, {2}, {3}}},
      {"more values than requested: the surplus is never read", 3, 5, 1, 1, 3, {{1}, {2}, {3}}},
      {"requested 50000 with 50000 values", 50000, 50000, 2, 49999, 50000, {{1, 50000}}},
      {"above 50000 with fewer values: end of file ends the loading",
       60000,
       40000,
       2,
       39999,
       40000,
       {{1, 40000}}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(series_of(c.points), c.requested, c.dimension, c.delay);
    options.not_collected = {"series.txt"};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.out, prompts() + report_line(c.loaded));
    EXPECT_BYTES(r.err, "");
    EXPECT_FILE(r, "matrix.txt", indexed_rows(c.rows));
  }
}

// Above 50000 with at least 50000 values the index check for element 50001
// ends the loading: no report line, and the matrix file is never created.
TEST(EndToEndCounts, CapacityEndsLoadingWithoutReport) {
  const struct {
    const char* name;
    long long requested;
    int points;
  } cases[] = {
      {"exactly 50000 values", 50001, 50000},
      {"more than 50000 values", 60000, 50001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = job(series_of(c.points), c.requested, 1, 1);
    options.not_collected = {"series.txt"};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 161");
    EXPECT_BYTES(first_line(r.err), severe(161, "Program Exception - array bounds exceeded"));
    EXPECT_CONSOLE(r, prompts());
    EXPECT_EQ(r.files.count("matrix.txt"), 0u);
  }
}

}  // namespace
}  // namespace e2e
