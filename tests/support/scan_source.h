// One read statement over a record source alone, as the scan's tests, fuzz
// targets and benchmarks give it: the first record taken from the source
// (end of file there is the end-of-file outcome), the rest of the scan the
// tool's own.
#pragma once

#include <string_view>

#include "textio/scanner.h"

namespace test_support {

inline textio::ScanResult scan_statement(textio::RecordSource& source, textio::ItemKind kind) {
  std::string_view first_record;
  if (!source.next_record(first_record)) return {0, textio::ScanOutcome::end_of_file, 0.0f};
  return textio::scan_statement(first_record, source, kind);
}

}  // namespace test_support
