/*
 * Remembers the width of the line last noted on standard error, so that the report path can blank
 * it out before writing anything of its own.
 */
#include "diagnostics/shown_line.h"

#include <atomic>

#include "platform/platform.h"

namespace diagnostics {
namespace {

std::atomic<std::size_t> shown_width{0};

}  // namespace

void note_shown_line(std::size_t width) { shown_width.store(width); }

// safe in the reports
void erase_shown_line() {
  // Reading and clearing in one step makes a repeated call find 0 and write nothing.
  std::size_t left = shown_width.exchange(0);
  if (left == 0) return;
  char blanks[64];
  for (char& c : blanks) c = ' ';
  const platform::Stream error = platform::standard_error();
  platform::write_all(error, "\r", 1);
  while (left > 0) {
    const std::size_t part = left < sizeof blanks ? left : sizeof blanks;
    platform::write_all(error, blanks, part);
    left -= part;
  }
  platform::write_all(error, "\r", 1);
}

}  // namespace diagnostics
