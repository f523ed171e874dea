// A stream of fuzz bytes behind the read system call: each read hands out
// the next 1 to 97 bytes (never more than asked for), in sizes drawn from a
// seed, so record input meets every way a stream can cut its bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix_syscalls.h"

namespace fuzz_stream {

struct Stream {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  std::uint32_t state = 1;
};

inline Stream stream;

inline ssize_t read(int, void* buffer, size_t size) {
  stream.state = stream.state * 1103515245u + 12345u;
  std::size_t chunk = 1 + (stream.state >> 16) % 97;
  if (chunk > size) chunk = size;
  std::size_t left = stream.size - stream.position;
  if (chunk > left) chunk = left;
  std::memcpy(buffer, stream.data + stream.position, chunk);
  stream.position += chunk;
  return static_cast<ssize_t>(chunk);
}

// Serves every read of the process from `data` from now on.
inline void start(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
  stream = Stream{data, size, 0, seed};
  platform::system_calls().read = read;
}

// Records by the plain rule, for comparison: lines up to a line feed, one
// carriage return before it removed, the single byte 26 ends the stream. A
// last line without a line feed counts only when `last_line_counts`.
inline std::vector<std::string> plain_records(const std::uint8_t* data, std::size_t size,
                                              bool last_line_counts) {
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    const bool line_end = i < size && data[i] == '\n';
    const bool stream_end = i == size && start < size && last_line_counts;
    if (!line_end && !stream_end) continue;
    std::string record(reinterpret_cast<const char*>(data + start), i - start);
    if (!record.empty() && record.back() == '\r') record.pop_back();
    if (record == "\x1a") break;
    records.push_back(record);
    start = i + 1;
  }
  return records;
}

}  // namespace fuzz_stream
