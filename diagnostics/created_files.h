// The files that a run has created and must not leave behind unfinished:
// every failed end of the run (a fatal report, a console event, a
// termination request, or the program's own failure) removes those still
// noted here, each only while its name still names the file created.
// A program that notes no file (the tool) loses nothing. All of it is safe
// in the reports (platform.h).
#pragma once

#include "platform/platform.h"

namespace diagnostics {

// Notes the file created under `path` (the name it was created by), of
// `identity`. Returns false when it cannot be noted (the table is full or
// the name longer than it keeps): the caller must not keep such a file.
bool note_created_file(const char* path, const platform::FileIdentity& identity);
// Forgets the file of `identity`: it is finished, or gone.
void forget_created_file(const platform::FileIdentity& identity);
// Removes every noted file and forgets it.
void remove_created_files();

// What every failed end of a run does with its files: erases a line shown
// on standard error (shown_line.h), closes the tracked streams, so that
// files keep what was written, then removes the noted files.
void close_files_of_failed_run();

}  // namespace diagnostics
