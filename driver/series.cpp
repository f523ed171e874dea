#include "driver/series.h"

#include "driver/model.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace driver {

// A frame of its own in the traceback of a failed read, and the loading
// column of bench/count-instructions.
[[gnu::noinline]] void load_series() {
  textio::open_named_file(textio::input_file_unit, model.input_file_name, textio::name_length,
                          textio::FileStatus::old_file);
  model.point_count = model.requested_count;

  // The trip count is taken once, on entry; only end of file ends the loop
  // early. Index 50001 fails its check before any read is tried for it.
  std::int32_t index = 1;
  for (std::int32_t trips = model.requested_count; trips > 0; --trips) {
    float& element = series_element(index);
    if (textio::read_free_form_item(textio::input_file_unit, element, true) == -1) {
      model.point_count = index - 1;
      break;
    }
    index = wrapping_add(index, 1);
  }

  static constexpr char report_text[] = "NUMBER OF POINTS IN THE INPUT FILE   =";
  textio::begin_free_form_write();
  textio::put_text_item(report_text, sizeof report_text - 1);
  textio::put_integer_item(model.point_count);
  textio::end_free_form_write();

  textio::close_unit(textio::input_file_unit);
}

}  // namespace driver
