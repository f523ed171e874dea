// The rows of the tool's own tracebacks, for a processor fault (a failed
// index check) and for a failed open: every row is a frame of the walk,
// naming its module and a code address, and no row repeats the frame before
// it (the tool has no recursion). The walks go outward to the start of the
// process, so that two reports from different places end in the same rows.
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "tests/support/traceback_rows.h"

namespace e2e {
namespace {

using test_support::expect_real_frames;
using test_support::table_rows;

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
    expect_real_frames(rows);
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
