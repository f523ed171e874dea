// Lexical folding of full paths for the POSIX back end.
#include "platform/posix_paths.h"

#include <string.h>

namespace platform::posix {
namespace {

// Calls visit(segment, length) for each segment of the joined name that
// survives folding, from the last to the first. Walking backwards lets a ".."
// cancel the segment before it without storing the segments anywhere.
template <typename Visit>
void visit_kept_segments(const char* const* parts, int part_count, Visit visit) {
  std::size_t pending_parents = 0;
  for (int part = part_count - 1; part >= 0; --part) {
    const char* text = parts[part];
    std::size_t end = strlen(text);
    for (;;) {
      while (end > 0 && text[end - 1] == '/') --end;
      if (end == 0) break;
      std::size_t begin = end;
      while (begin > 0 && text[begin - 1] != '/') --begin;
      std::size_t length = end - begin;
      const char* segment = text + begin;
      if (length == 1 && segment[0] == '.') {
        // the same directory
      } else if (length == 2 && segment[0] == '.' && segment[1] == '.') {
        ++pending_parents;
      } else if (pending_parents > 0) {
        --pending_parents;
      } else {
        visit(segment, length);
      }
      end = begin;
    }
  }
  // Parents left over climb above the root, which is its own parent.
}

}  // namespace

bool fold_full_path(const char* directory, const char* name, char* out, std::size_t capacity) {
  const char* parts[2] = {directory, name};
  int part_count = 2;
  if (name[0] == '/') {
    parts[0] = name;
    part_count = 1;
  }
  std::size_t length = 0;
  std::size_t kept = 0;
  visit_kept_segments(parts, part_count, [&](const char*, std::size_t size) {
    length += 1 + size;
    ++kept;
  });
  std::size_t name_length = strlen(name);
  // "out/" names a directory; dropping the slash would let it name a file.
  bool trailing_slash = kept > 0 && name_length > 0 && name[name_length - 1] == '/';
  if (kept == 0) length = 1;
  if (trailing_slash) ++length;
  if (length + 1 > capacity) return false;

  out[length] = '\0';
  std::size_t position = length;
  if (trailing_slash) out[--position] = '/';
  if (kept == 0) out[0] = '/';
  visit_kept_segments(parts, part_count, [&](const char* segment, std::size_t size) {
    position -= size;
    memcpy(out + position, segment, size);
    out[--position] = '/';
  });
  return true;
}

}  // namespace platform::posix
