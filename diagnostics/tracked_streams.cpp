// The streams that a fatal report closes before the process ends. A small
// fixed table of lock-free atomics, so that the console-event handler can
// close them while the interrupted flow is between two statements.
#include "diagnostics/tracked_streams.h"

#include <atomic>

#include "platform/platform.h"

namespace diagnostics {
namespace {

// The tool holds at most four units at a time; the spare slots cost nothing.
// A free slot holds the invalid stream.
constexpr int slot_count = 8;

std::atomic<platform::Stream> slots[slot_count];
static_assert(std::atomic<platform::Stream>::is_always_lock_free);

}  // namespace

// safe in the reports
void track_stream(platform::Stream stream) {
  for (std::atomic<platform::Stream>& slot : slots) {
    platform::Stream expected{};
    if (slot.compare_exchange_strong(expected, stream)) return;
  }
  // A full table leaves the stream to the system, which closes it at exit.
}

// safe in the reports
void untrack_stream(platform::Stream stream) {
  for (std::atomic<platform::Stream>& slot : slots) {
    platform::Stream expected = stream;
    if (slot.compare_exchange_strong(expected, platform::Stream{})) return;
  }
}

// safe in the reports
void close_tracked_streams() {
  for (std::atomic<platform::Stream>& slot : slots) {
    // Taking the slot first means that a stream is closed once, even when an
    // event report and a failure report run into each other.
    const platform::Stream stream = slot.exchange(platform::Stream{});
    if (stream.valid()) platform::close_stream(stream);
  }
}

}  // namespace diagnostics
