#include "driver/rows.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/model.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace driver {
namespace {

// Position j of row i comes from index (j - 1) * delay + i, wrapping.
std::int32_t source_index(std::int32_t row, std::int32_t position) {
  return wrapping_add(wrapping_multiply(position - 1, model.delay), row);
}

// Whether every index that row `row` takes passes its checks: positions 1
// to m within the row buffer, and their sources, which lie on a line from
// the first position's to the last one's, within the series. Then the
// wrapping arithmetic gives the exact indices too, and the row can be
// copied and written without a check per element.
bool row_indices_pass(std::int32_t row) {
  const std::int32_t m = model.embedding_dimension;
  if (m < 1 || m > row_capacity) return false;
  const std::int64_t first = row;
  const std::int64_t last = std::int64_t{m - 1} * model.delay + row;
  return first >= 1 && first <= series_capacity && last >= 1 && last <= series_capacity;
}

void build_row(std::int32_t row) {
  std::int32_t position = 1;
  for (std::int32_t trips = model.embedding_dimension; trips > 0; --trips) {
    std::int32_t source = source_index(row, position);
    float& slot = row_element(position);
    slot = series_element(source);
    ++position;
  }
}

void write_row() {
  textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
  std::int32_t position = 1;
  for (std::int32_t trips = model.embedding_dimension; trips > 0; --trips) {
    textio::put_real_field(row_element(position));
    ++position;
  }
  textio::end_formatted_write();
}

// The same row when all its indices pass: one item list for its fields.
void write_row_in_range(std::int32_t row) {
  const auto m = static_cast<std::size_t>(model.embedding_dimension);
  const std::ptrdiff_t delay = model.delay;
  const float* source = model.series + (row - 1);
  if (delay == 1) {
    std::memcpy(model.row_buffer, source, m * sizeof *source);
  } else {
    for (std::size_t j = 0; j < m; ++j) model.row_buffer[j] = source[static_cast<std::ptrdiff_t>(j) * delay];
  }
  textio::begin_formatted_write(textio::output_file_unit, textio::row_format);
  textio::put_real_fields({model.row_buffer, m});
  textio::end_formatted_write();
}

}  // namespace

void write_rows() {
  textio::open_named_file(textio::output_file_unit, model.output_file_name, textio::name_length,
                          textio::FileStatus::new_file);
  // point_count - (m * delay) + delay, in that order.
  model.row_count = wrapping_add(
      wrapping_subtract(model.point_count, wrapping_multiply(model.embedding_dimension, model.delay)),
      model.delay);

  const std::int32_t rows = model.row_count;
  if (rows > 0 && row_indices_pass(1) && row_indices_pass(rows)) {
    // The indices of every row in between lie between those of the first
    // and the last row, so they pass too.
    for (std::int32_t row = 1; row <= rows; ++row) write_row_in_range(row);
  } else {
    std::int32_t row = 1;
    for (std::int32_t trips = rows; trips > 0; --trips) {
      if (row_indices_pass(row)) {
        write_row_in_range(row);
      } else {
        build_row(row);
        write_row();
      }
      row = wrapping_add(row, 1);
    }
  }

  textio::close_unit(textio::output_file_unit);
}

}  // namespace driver
