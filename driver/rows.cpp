#include "driver/rows.h"

#include "driver/model.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace driver {
namespace {

// Position j of row i comes from index (j - 1) * delay + i, wrapping.
std::int32_t source_index(std::int32_t row, std::int32_t position) {
  return wrapping_add(wrapping_multiply(position - 1, model.delay), row);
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

}  // namespace

void write_rows() {
  textio::open_named_file(textio::output_file_unit, model.output_file_name, textio::name_length,
                          textio::FileStatus::new_file);
  // point_count - (m * delay) + delay, in that order.
  model.row_count = wrapping_add(
      wrapping_subtract(model.point_count, wrapping_multiply(model.embedding_dimension, model.delay)),
      model.delay);

  std::int32_t row = 1;
  for (std::int32_t trips = model.row_count; trips > 0; --trips) {
    build_row(row);
    write_row();
    row = wrapping_add(row, 1);
  }

  textio::close_unit(textio::output_file_unit);
}

}  // namespace driver
