// The open streams that a fatal report must close before the process ends,
// so that files keep what was written. The text-record layer registers each
// stream when it connects a unit and removes it at the unit's close.
// All three functions are async-signal-safe.
#pragma once

namespace diagnostics {

void track_stream(int fd);
void untrack_stream(int fd);
// Closes every tracked stream; a stream that cannot be closed is skipped.
void close_tracked_streams();

}  // namespace diagnostics
