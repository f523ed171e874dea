// Record input: cutting input records (lines) from a unit's bytes through its
// read-ahead buffer. A record is the bytes before a line feed, with one
// carriage return directly before it removed; a record that is the single
// byte 26 (Ctrl-Z) is end of file.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/unit.h"

namespace textio {

// First read-ahead size of a unit read in blocks, and of one read a byte at
// a time. The buffer doubles whenever a record does not fit.
inline constexpr std::size_t block_buffer_size = 64 * 1024;
inline constexpr std::size_t byte_buffer_size = 256;

// The buffer stops growing here: a longer record ends the run with "input
// record too long" instead of taking the machine's memory.
inline constexpr std::size_t default_record_limit = std::size_t{1} << 30;
void set_record_limit(std::size_t bytes);  // for tests

// The next record of the unit, valid until the next read on it. False at end
// of file. A failing read, a buffer that cannot grow or be allocated end the
// run with their diagnostics.
bool read_record(Unit& unit, std::string_view& record);

}  // namespace textio
