// The free-form value scan of one read statement, over records handed in by
// a record source. Pure: no I/O, no diagnostics; the statement layer turns
// the outcome into a result or a report.
#pragma once

#include <cstdint>
#include <string_view>

namespace textio {

// Records for a scan that may run over record ends (blank records, a pair
// split over lines, a quoted string with line ends in it).
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next record, without its line end. False at end of file. Stream
  // failures never come back here: the tool's own source ends the run.
  // A record stays valid only until the next call: the source may reuse
  // its buffer for the next record.
  virtual bool next_record(std::string_view& record) = 0;
};

enum class ItemKind { integer_item, real_item };

enum class ScanOutcome : std::uint8_t {
  value,        // the item received a value; result 0
  unchanged,    // a null value or a slash; result 0
  end_of_file,  // result -1 (or diagnostic 24 without an end branch)
  // The stream ended while a real pair's closing text was sought: the item
  // received the pair's first value, and the statement ends as at end of
  // file.
  value_then_end_of_file,
  syntax_error,     // diagnostic 59
  conversion_error  // diagnostic 64
};

// On x86-64 Linux the fields in this order come back in two registers, the
// real one in a floating-point register of its own.
struct ScanResult {
  std::int32_t integer;  // for integer_item
  ScanOutcome outcome;
  float real;  // for real_item
  // Whether the item received a value.
  bool item_set() const {
    return outcome == ScanOutcome::value || outcome == ScanOutcome::value_then_end_of_file;
  }
  // Whether the statement met the end of the stream.
  bool at_end() const {
    return outcome == ScanOutcome::end_of_file || outcome == ScanOutcome::value_then_end_of_file;
  }
};

// One read statement, whose first record the caller has read (end of file
// before it is the end-of-file outcome, without a scan): scans for one
// value from `first_record` on, `source` giving the records after it, and
// converts it. The rest of the last record touched is discarded: the next
// statement begins with the source's next record.
ScanResult scan_statement(std::string_view first_record, RecordSource& source, ItemKind kind);

// Size of the holding area for quoted strings.
inline constexpr std::size_t string_area_size = 2049;

}  // namespace textio
