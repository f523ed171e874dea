// Layout of the traceback table and of its verbose form. The traceback lines
// end in carriage return and line feed as written here; they are not
// translated again.
#include "diagnostics/traceback.h"

namespace diagnostics {

// Every other put function ends here, so the line-end translation and the capacity check in raw
// cover each character. When one byte of room is left, the carriage return fits and its line feed
// is dropped.
void TextBuilder::put(char c) {
  if (crlf_ && c == '\n') raw('\r');
  raw(c);
}

void TextBuilder::put(const char* text) {
  if (text == nullptr) return;
  while (*text != '\0') put(*text++);
}

void TextBuilder::put(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) put(text[i]);
}

void TextBuilder::put_left(const char* text, std::size_t width) {
  std::size_t taken = 0;
  if (text != nullptr) {
    while (taken < width && text[taken] != '\0') put(text[taken++]);
  }
  // A null text leaves `taken` at 0, so the column becomes all blanks and the columns after it
  // keep their place.
  for (; taken < width; ++taken) put(' ');
}

void TextBuilder::put_right(const char* text, std::size_t width) {
  std::size_t length = 0;
  if (text != nullptr) {
    while (text[length] != '\0') ++length;
  }
  // Only a short text is padded: "Unknown" in a width of 10 gets three blanks. A longer one is
  // written whole, and null counts as length 0, so the put below reads nothing.
  for (std::size_t pad = length; pad < width; ++pad) put(' ');
  put(text, length);
}

void TextBuilder::put_decimal(long long value) {
  // Digits of the magnitude as an unsigned value, so that the most negative
  // number needs no special case.
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // Room for the largest 64-bit magnitude, 18446744073709551615, which has 20 digits.
  char digits[20];
  int count = 0;
  // Digits come out lowest first, so 120 is stored as 0, 2, 1 and written back from the end.
  // Testing after the first pass gives the value 0 its one digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) put('-');
  while (count > 0) put(digits[--count]);
}

void TextBuilder::put_hex(unsigned long long value, int min_digits, bool upper_case) {
  const char* symbols = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];
  int count = 0;
  do {
    digits[count++] = symbols[value & 0xF];
    value >>= 4;
  } while (value != 0);
  // Zeros make up the missing digits: 0x1A3 with `min_digits` 8 has three digits, gets five zeros
  // and shows as 000001A3.
  for (int pad = count; pad < min_digits; ++pad) put('0');
  while (count > 0) put(digits[--count]);
}

namespace {

constexpr const char* line_end = "\r\n";
constexpr const char* unknown = "Unknown";

// The widths are those of put_row with its two-blank gaps counted in: 17 + 2, 8 + 2, 17 + 2 and 10
// + 2. Change both together or the titles no longer stand over their columns.
void put_header(TextBuilder& text) {
  text.put_left("Image", 19);
  text.put_left("PC", 10);
  text.put_left("Routine", 19);
  text.put_left("Line", 12);
  text.put_left("Source", 19);
  text.put(line_end);
}

void put_row(TextBuilder& text, const TracebackFrame& frame) {
  // An address outside every known module shows its own low 32 bits.
  std::uintptr_t shown =
      frame.module != nullptr ? frame.offset : reinterpret_cast<std::uintptr_t>(frame.address) & 0xFFFFFFFFu;
  // A module name longer than 17 characters is cut, which keeps the row aligned.
  text.put_left(frame.module != nullptr ? frame.module : unknown, 17);
  text.put("  ");
  text.put_hex(shown, 8, true);
  text.put("  ");
  text.put_left(unknown, 17);
  text.put("  ");
  text.put_right(unknown, 10);
  text.put("  ");
  // The source column never has a name in this tool, so the full-path switch
  // (FOR_FULL_SRC_FILE_SPEC) has nothing to change here.
  text.put(unknown);
  text.put(line_end);
}

void put_abnormal_end(TextBuilder& text) {
  text.put(line_end);
  text.put("Stack trace terminated abnormally.");
  text.put(line_end);
}

// Callers may hold arrays of just traceback_row_limit frames, so a larger count must not be
// followed. Zero or a negative count passes through, and the row loops then do not run.
int shown_rows(int count) { return count < traceback_row_limit ? count : traceback_row_limit; }

}  // namespace

std::size_t format_traceback_header(char* out, std::size_t capacity) {
  TextBuilder text(out, capacity);
  put_header(text);
  return text.size();
}

std::size_t format_traceback_row(char* out, std::size_t capacity, const TracebackFrame& frame) {
  TextBuilder text(out, capacity);
  put_row(text, frame);
  return text.size();
}

std::size_t format_traceback(char* out, std::size_t capacity, const TracebackFrame* frames, int count,
                             bool walk_faulted) {
  TextBuilder text(out, capacity);
  int rows = shown_rows(count);
  // This comes before the check of `walk_faulted`, so a faulted walk without frames yields no
  // abnormal-end line here, while the verbose form still writes one.
  if (rows <= 0) return 0;
  put_header(text);
  bool any_main = false;
  for (int i = 0; i < rows; ++i) {
    put_row(text, frames[i]);
    any_main = any_main || frames[i].in_main_executable;
  }
  if (any_main) {
    text.put(line_end);
    text.put("Incrementally linked image--PC correlation disabled.");
    text.put(line_end);
  }
  if (walk_faulted) put_abnormal_end(text);
  return text.size();
}

std::size_t format_verbose_dump(char* out, std::size_t capacity, const platform::SavedRegisters* registers,
                                const TracebackFrame* frames, int count, bool walk_faulted) {
  TextBuilder text(out, capacity);
  if (registers != nullptr && registers->count > 0) {
    constexpr int per_line = 3;
    text.put("Hex Dump Of Exception Record Context Information:");
    text.put(line_end);
    // The loop stays within saved_register_capacity even when `count` says more.
    const int shown = registers->count < platform::saved_register_capacity
                          ? registers->count
                          : platform::saved_register_capacity;
    for (int i = 0; i < shown; ++i) {
      const platform::SavedRegister& r = registers->entries[i];
      text.put("  ");
      text.put_left(r.name, 7);
      text.put_hex(r.value, 2 * sizeof(void*), true);
      // With seven registers the line ends after the third, sixth and seventh. With six, the last
      // one meets both conditions but still ends the line once, so the line end after the loop
      // gives exactly one empty line.
      if (i % per_line == per_line - 1 || i == shown - 1) text.put(line_end);
    }
    text.put(line_end);
  }
  text.put("Traceback symbolic or hex stack dump follows:");
  text.put(line_end);
  int rows = shown_rows(count);
  for (int i = 0; i < rows; ++i) {
    text.put("--------- Frame # ");
    text.put_decimal(i + 1);
    text.put(line_end);
    text.put("  Image ");
    text.put(frames[i].module != nullptr ? frames[i].module : unknown);
    text.put("  Offset ");
    // The offset is shown as it stands, without the 32-bit mask of put_row; for an address in no
    // known module, put_traceback has stored the whole address there.
    text.put_hex(frames[i].offset, 8, true);
    text.put("  Address ");
    text.put_hex(reinterpret_cast<std::uintptr_t>(frames[i].address), 2 * sizeof(void*), true);
    text.put(line_end);
  }
  if (walk_faulted) put_abnormal_end(text);
  return text.size();
}

}  // namespace diagnostics
