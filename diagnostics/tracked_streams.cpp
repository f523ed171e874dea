// The streams that a fatal report closes before the process ends. A small
// fixed table of lock-free atomics, so that the console-event handler can
// close them while the interrupted flow is between two statements.
#include "diagnostics/tracked_streams.h"

#include <atomic>

#include "platform/platform.h"

namespace diagnostics {
namespace {

// The tool holds at most four units at a time; the spare slots cost nothing.
constexpr int slot_count = 8;
constexpr int free_slot = -1;

std::atomic<int> slots[slot_count] = {free_slot, free_slot, free_slot, free_slot,
                                      free_slot, free_slot, free_slot, free_slot};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

// signal-safe
void track_stream(int fd) {
  for (std::atomic<int>& slot : slots) {
    int expected = free_slot;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
  // A full table leaves the stream to the system, which closes it at exit.
}

// signal-safe
void untrack_stream(int fd) {
  for (std::atomic<int>& slot : slots) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, free_slot)) return;
  }
}

// signal-safe
void close_tracked_streams() {
  for (std::atomic<int>& slot : slots) {
    // Taking the slot first means that a stream is closed once, even when an
    // event report and a failure report run into each other.
    int fd = slot.exchange(free_slot);
    if (fd != free_slot) platform::close_stream(fd);
  }
}

}  // namespace diagnostics
