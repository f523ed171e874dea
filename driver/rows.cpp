#include "driver/rows.h"

#include <cstddef>
#include <cstdint>

#include "diagnostics/report.h"
#include "driver/model.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace driver {
namespace {

// Position j of row i comes from index (j - 1) * delay + i, wrapping.
std::int32_t source_index(std::int32_t row, std::int32_t position, std::int32_t delay) {
  return wrapping_add(wrapping_multiply(position - 1, delay), row);
}

// The index checks of row `row` in their order: for j from 1 to m, j against
// 1 and the capacity of a row, then its source against 1 and the series'
// capacity. A failure ends the run at that check, before anything of the row
// is written.
//
// When m lies within the capacity of a row and the sources of the first and the
// last position lie within the series, every check passes: the sources lie
// on the line between those two, computed without wrapping. Otherwise one of
// them fails, and the checks are taken one by one up to it: a source within
// the series at position 2 means |delay| < 50000, so no source of the first
// 20 positions wraps, and position 21 fails its own check.
void check_row(std::int32_t row, std::int32_t m, std::int32_t delay) {
  const std::int64_t last = std::int64_t{m - 1} * delay + row;
  if (m <= 0 ||
      (m <= row_capacity && row >= 1 && row <= series_capacity && last >= 1 && last <= series_capacity)) {
    return;
  }
  std::int32_t position = 1;
  for (std::int32_t trips = m; trips > 0; --trips) {
    check_index(position, row_capacity);
    check_index(source_index(row, position, delay), series_capacity);
    ++position;
  }
  diagnostics::report_internal_check(__FILE__, __LINE__);
}

// The text of each loaded value as the row format's field shows it, element
// k's at (k - 1) * row_field_width: formatted once before the rows, and
// copied into every row that holds it.
char element_texts[std::size_t{series_capacity} * textio::row_field_width];

// One row: its checks, then one formatted statement with the texts of its
// m elements; an empty record when m is 0 or less.
void write_row(std::int32_t row, std::int32_t m, std::int32_t delay) {
  check_row(row, m, delay);
  textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
  if (m > 0) {
    const std::ptrdiff_t width = textio::row_field_width;
    textio::put_field_texts(element_texts + (row - 1) * width, static_cast<std::size_t>(m), delay * width);
  }
  textio::end_formatted_write();
}

}  // namespace

// A frame of its own in the traceback of a failed write or index check, and
// the rows column of bench/count-instructions.
[[gnu::noinline]] void write_rows() {
  textio::open_named_file(textio::output_file_unit, model.output_file_name, textio::name_length,
                          textio::FileStatus::new_file);
  const std::int32_t m = model.embedding_dimension;
  const std::int32_t delay = model.delay;
  // point_count - (m * delay) + delay, in that order.
  model.row_count = wrapping_add(wrapping_subtract(model.point_count, wrapping_multiply(m, delay)), delay);

  // Every source of a row that passes its checks is a loaded value.
  if (model.point_count > 0) {
    textio::format_real_fields(textio::row_format,
                               {model.series, static_cast<std::size_t>(model.point_count)}, element_texts);
  }
  std::int32_t row = 1;
  for (std::int32_t trips = model.row_count; trips > 0; --trips) {
    write_row(row, m, delay);
    row = wrapping_add(row, 1);
  }

  textio::close_unit(textio::output_file_unit);
}

}  // namespace driver
