// The fixed-point field at the row's width 15 and 3 digits against the
// independent reference formatter, for every one of the 2^32 binary32 bit
// patterns (NaNs, infinities, subnormals and both zeros included), on as
// many threads as asked for. Prints the first differences it finds and the
// count of patterns compared; exits 1 on any difference.
//
//   fixed_point_exhaustive [THREADS]     (default: the processors online)
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reference_fields.h"
#include "textio/fields.h"

namespace {

constexpr int width = 15;
constexpr int digits = 3;
constexpr std::uint64_t pattern_count = std::uint64_t{1} << 32;
// Work is handed out in blocks, so that a thread that met slow patterns
// (the widest integer parts) does not hold the others up.
constexpr std::uint64_t block = std::uint64_t{1} << 20;

std::atomic<std::uint64_t> next_block{0};
std::atomic<std::uint64_t> compared{0};
std::atomic<std::uint64_t> differences{0};
std::mutex report_lock;

void report(std::uint32_t bits, const std::string& expected, const char* got) {
  const std::lock_guard<std::mutex> hold(report_lock);
  std::fprintf(stderr, "bits 0x%08x: reference [%s] field [%.*s]\n", static_cast<unsigned>(bits),
               expected.c_str(), width, got);
}

void compare_blocks() {
  char out[width + 1];
  for (;;) {
    const std::uint64_t first = next_block.fetch_add(block);
    if (first >= pattern_count) return;
    std::uint64_t found = 0;
    for (std::uint64_t b = first; b < first + block; ++b) {
      const auto bits = static_cast<std::uint32_t>(b);
      out[width] = '\x7f';
      textio::format_fixed_point(std::bit_cast<float>(bits), width, digits, out);
      const std::string expected = reference::field_text(bits, width, digits);
      if (std::memcmp(out, expected.data(), width) != 0 || out[width] != '\x7f') {
        if (differences.load() + found < 20) report(bits, expected, out);
        ++found;
      }
    }
    differences += found;
    const std::uint64_t done = compared += block;
    if (done % (std::uint64_t{1} << 28) == 0) {
      const std::lock_guard<std::mutex> hold(report_lock);
      std::fprintf(stderr, "%llu of %llu patterns\n", static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(pattern_count));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long threads = argc > 1 ? std::atol(argv[1]) : sysconf(_SC_NPROCESSORS_ONLN);
  if (threads < 1) threads = 1;
  std::vector<std::thread> workers;
  for (long i = 0; i < threads; ++i) workers.emplace_back(compare_blocks);
  for (std::thread& worker : workers) worker.join();
  std::printf("%llu patterns compared on %ld threads, %llu differences\n",
              static_cast<unsigned long long>(compared.load()), threads,
              static_cast<unsigned long long>(differences.load()));
  return differences.load() == 0 && compared.load() == pattern_count ? 0 : 1;
}
