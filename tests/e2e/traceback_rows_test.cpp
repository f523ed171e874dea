// The rows of the tool's own tracebacks, for a processor fault (a failed
// index check) and for a failed open: every row is a frame of the walk,
// naming its module and a code address, and no row repeats the frame before
// it (the tool has no recursion). The walks go outward to the start of the
// process, so that two reports from different places end in the same rows.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

// The rows of the table on the error stream: the lines after the numbered
// line and the header, up to the empty line before the closing note.
std::vector<std::string> table_rows(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = err.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(err.substr(start, end - start));
  }
  std::vector<std::string> rows;
  for (std::size_t i = 2; i < lines.size() && !lines[i].empty(); ++i) rows.push_back(lines[i]);
  return rows;
}

TEST(EndToEndReport, EveryTracebackRowIsAFrame) {
  const struct {
    const char* name;
    RunOptions options;
    int number;
  } cases[] = {
      {"a failed index check: delay -1 with m 2", job("1.0\r\n2.0\r\n3.0\r\n", 3, 2, -1), 161},
      {"a missing input file",
       [] {
         RunOptions options;
         options.stdin_bytes = answers(3, "missing.txt", "matrix.txt", 1, 1);
         return options;
       }(),
       29},
  };
  std::vector<std::vector<std::string>> tables;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.options);
    EXPECT_EQ(r.exit_code, c.number) << ending(r);
    const std::vector<std::string> rows = table_rows(r.err);
    ASSERT_GE(rows.size(), 2u) << escaped(r.err);
    EXPECT_LE(rows.size(), 20u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + escaped(rows[i]));
      ASSERT_GE(rows[i].size(), 27u);
      EXPECT_NE(rows[i].substr(0, 17), "Unknown          ") << "a row without its module";
      EXPECT_NE(rows[i].substr(0, 17), std::string(17, ' ')) << "a row without its module";
      EXPECT_NE(rows[i].substr(19, 8), "00000000") << "a row without a code address";
      if (i > 0) {
        EXPECT_NE(rows[i].substr(0, 27), rows[i - 1].substr(0, 27)) << "the same frame twice";
      }
    }
    tables.push_back(rows);
  }
  // The fault is raised in the writing of the rows, the open fails in the
  // loading: the two walks part below the driver, and their outermost frames,
  // the start of the process and its call of the driver, are the same.
  ASSERT_EQ(tables.size(), 2u);
  const std::vector<std::string>& fault = tables[0];
  const std::vector<std::string>& open = tables[1];
  ASSERT_LT(fault.size(), 20u) << "the walk was cut at the row limit";
  ASSERT_LT(open.size(), 20u) << "the walk was cut at the row limit";
  for (std::size_t k = 1; k <= 2; ++k) {
    EXPECT_EQ(fault[fault.size() - k].substr(0, 27), open[open.size() - k].substr(0, 27))
        << "row " << k << " from the end";
  }
}

}  // namespace
}  // namespace e2e
