// A line that the program keeps on standard error while it works and
// rewrites in place (a progress line on a terminal). Every end of the run
// that goes through the diagnostics (a report, a console event, a
// termination request) erases it first, so that what follows starts on a
// clean line and none of it stays on the terminal. A program that shows
// no such line (the tool) writes nothing more. All of it is safe in the
// reports (platform.h).
#pragma once

#include <cstddef>

namespace diagnostics {

// The line now on standard error is `width` characters long, the cursor at
// its end (0: none is shown).
void note_shown_line(std::size_t width);
// Writes blanks over the line shown and returns to where it began; then
// forgets it.
void erase_shown_line();

}  // namespace diagnostics
