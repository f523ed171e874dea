// The noted files: a small fixed table whose slots pass through their
// states by lock-free atomics, so that a handler that runs while the
// interrupted flow notes or forgets a file never meets a half-written slot.
#include "diagnostics/created_files.h"

#include <atomic>
#include <cstddef>

#include "diagnostics/shown_line.h"
#include "diagnostics/tracked_streams.h"
#include "platform/platform.h"

namespace diagnostics {
namespace {

// A run creates at most two files; the longest name is the longest path
// the systems take.
constexpr int slot_count = 4;
constexpr std::size_t path_capacity = 4096;

enum class SlotState { free, filling, noted, removing };
static_assert(std::atomic<SlotState>::is_always_lock_free);

struct Slot {
  std::atomic<SlotState> state{SlotState::free};
  platform::FileIdentity identity;
  char path[path_capacity];
};
Slot slots[slot_count];

}  // namespace

bool note_created_file(const char* path, const platform::FileIdentity& identity) {
  std::size_t length = 0;
  while (path[length] != '\0') {
    if (++length >= path_capacity) return false;
  }
  for (Slot& slot : slots) {
    SlotState expected = SlotState::free;
    if (!slot.state.compare_exchange_strong(expected, SlotState::filling)) continue;
    for (std::size_t i = 0; i <= length; ++i) slot.path[i] = path[i];
    slot.identity = identity;
    slot.state.store(SlotState::noted);
    return true;
  }
  return false;
}

void forget_created_file(const platform::FileIdentity& identity) {
  for (Slot& slot : slots) {
    if (slot.state.load() != SlotState::noted || !(slot.identity == identity)) continue;
    SlotState expected = SlotState::noted;
    slot.state.compare_exchange_strong(expected, SlotState::free);
  }
}

void remove_created_files() {
  for (Slot& slot : slots) {
    // Taking the slot first means that a file is removed once, even when a
    // handler and the failing flow run into each other.
    SlotState expected = SlotState::noted;
    if (!slot.state.compare_exchange_strong(expected, SlotState::removing)) continue;
    platform::remove_file_if_same(slot.path, slot.identity);
    slot.state.store(SlotState::free);
  }
}

void close_files_of_failed_run() {
  erase_shown_line();
  close_tracked_streams();
  remove_created_files();
}

}  // namespace diagnostics
