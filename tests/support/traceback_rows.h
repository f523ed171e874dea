// The rows of the traceback table in a report, and the check that each of
// them is a frame of the walk: for the tests that read a report written by
// the handler of a fault or a failed statement, in process or from the tool.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/bytes.h"

namespace test_support {

// The rows of the table in a report whose lines end in CR LF: the lines
// after the numbered line and the header, up to the empty line before the
// closing note.
inline std::vector<std::string> table_rows(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(report.substr(start, end - start));
  }
  std::vector<std::string> rows;
  for (std::size_t i = 2; i < lines.size() && !lines[i].empty(); ++i) rows.push_back(lines[i]);
  return rows;
}

// Every row names the module of its frame and a code address other than 0,
// and no row repeats the frame of the row before it (the walks checked
// have no recursion).
inline void expect_real_frames(const std::vector<std::string>& rows) {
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
}

}  // namespace test_support
