// The traceback table of a severe report, laid out from frames that are
// already described (module, offset), and the bounded text builder that the
// report lines share. Everything here is pure and safe in the reports: no
// allocation, no system call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace diagnostics {

// Appends text to a caller's buffer and silently drops what does not fit, so
// that a report is cut short rather than overrun. With `line_feed_as_crlf`
// every line feed put becomes carriage return and line feed, as the error
// stream shows it.
class TextBuilder {
 public:
  TextBuilder(char* out, std::size_t capacity, bool line_feed_as_crlf = false)
      : out_(out), capacity_(capacity), crlf_(line_feed_as_crlf) {}

  void put(char c);
  void put(const char* text);  // nullptr puts nothing
  void put(const char* text, std::size_t length);
  // The text cut or padded with blanks on the right to exactly `width`.
  void put_left(const char* text, std::size_t width);
  // The text padded with blanks on the left to at least `width`.
  void put_right(const char* text, std::size_t width);
  void put_decimal(long long value);
  // At least `min_digits` hexadecimal digits, more when the value needs them.
  void put_hex(unsigned long long value, int min_digits, bool upper_case);

  std::size_t size() const { return size_; }

 private:
  void raw(char c) {
    if (size_ < capacity_) out_[size_++] = c;
  }
  char* out_;
  std::size_t capacity_;
  bool crlf_;
  std::size_t size_ = 0;
};

inline constexpr int traceback_row_limit = 20;

// One active call: the file name of the module that holds its code address
// (nullptr when the address lies in no known module), the address's offset in
// that module, the address itself, and whether the module is the tool's own
// executable.
struct TracebackFrame {
  const char* module;
  std::uintptr_t offset;
  const void* address;
  bool in_main_executable;
};

// The header line of 79 characters and its line end.
std::size_t format_traceback_header(char* out, std::size_t capacity);

// One row: module, offset as 8 upper-case hexadecimal digits, and "Unknown"
// for routine, line and source.
std::size_t format_traceback_row(char* out, std::size_t capacity, const TracebackFrame& frame);

// The whole table: header, at most traceback_row_limit rows innermost first,
// the closing note when a row came from the tool's executable, and the
// abnormal-end line when the walk faulted. No frames: nothing at all.
std::size_t format_traceback(char* out, std::size_t capacity, const TracebackFrame* frames, int count,
                             bool walk_faulted);

// The verbose form that replaces the table: for a processor fault the saved
// general registers, three to a line, each as its name and its value in
// hexadecimal (digits for the processor's address width), then one block per
// frame ("--------- Frame # N" and a line with module, offset and address).
// `registers` nullptr or empty: no register dump.
std::size_t format_verbose_dump(char* out, std::size_t capacity, const platform::SavedRegisters* registers,
                                const TracebackFrame* frames, int count, bool walk_faulted);

}  // namespace diagnostics
