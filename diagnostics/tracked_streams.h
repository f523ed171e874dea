// The open streams that a fatal report must close before the process ends,
// so that files keep what was written. The text-record layer registers each
// stream when it connects a unit and removes it at the unit's close.
// All three functions are safe in the reports (platform.h).
#pragma once

#include "platform/platform.h"

namespace diagnostics {

void track_stream(platform::Stream stream);
void untrack_stream(platform::Stream stream);
// Closes every tracked stream; a stream that cannot be closed is skipped.
void close_tracked_streams();

}  // namespace diagnostics
