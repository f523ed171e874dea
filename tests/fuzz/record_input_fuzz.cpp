// Record input over arbitrary bytes handed out by the system in arbitrary
// read sizes, in both read modes, checked against a plain line splitter;
// then the value scan over the same bytes through a unit, for both kinds,
// which must take at most one statement per record and one for the end.
//
// Input layout: byte 0 picks the read mode (bit 0: one byte per read) and
// seeds the read sizes; the rest is the stream.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_syscalls.h"
#include "tests/fuzz/fuzz_stream.h"
#include "tests/support/scan_source.h"
#include "textio/record_input.h"
#include "textio/scanner.h"
#include "textio/unit.h"

namespace {

textio::Unit fresh_unit(bool one_byte) {
  textio::Unit unit;
  unit.number = 7;
  unit.connected = true;
  unit.stream = platform::Stream{3};
  unit.block_reads = !one_byte;
  std::strcpy(unit.name, "fuzz");
  return unit;
}

class UnitSource final : public textio::RecordSource {
 public:
  explicit UnitSource(textio::Unit& unit) : unit_(unit) {}
  bool next_record(std::string_view& record) override { return textio::read_record(unit_, record); }

 private:
  textio::Unit& unit_;
};

// One read statement's outcome and the bits of the value it set.
struct Statement {
  textio::ScanOutcome outcome;
  std::uint32_t bits;
  bool operator==(const Statement&) const = default;
};

// The statements over the stream until one ends the scan. Every statement
// that does not end it consumes at least one record, so they are bounded by
// the records.
std::vector<Statement> statements(const std::uint8_t* data, std::size_t size, std::uint32_t seed,
                                  bool one_byte, textio::ItemKind kind) {
  fuzz_stream::start(data, size, seed);
  textio::Unit unit = fresh_unit(one_byte);
  UnitSource source(unit);
  std::vector<Statement> taken;
  for (;;) {
    const textio::ScanResult result = test_support::scan_statement(source, kind);
    std::uint32_t bits = 0;
    if (result.item_set()) {
      bits = kind == textio::ItemKind::real_item ? std::bit_cast<std::uint32_t>(result.real)
                                                 : static_cast<std::uint32_t>(result.integer);
    }
    taken.push_back({result.outcome, bits});
    if (result.outcome != textio::ScanOutcome::value && result.outcome != textio::ScanOutcome::unchanged)
      break;
  }
  std::free(unit.buffer);
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool one_byte = (data[0] & 1) != 0;
  const std::uint32_t seed = data[0];
  ++data;
  --size;

  fuzz_stream::start(data, size, seed);
  textio::Unit unit = fresh_unit(one_byte);
  std::vector<std::string> records;
  std::string_view record;
  while (textio::read_record(unit, record)) records.emplace_back(record);
  if (records != fuzz_stream::plain_records(data, size, !one_byte)) std::abort();
  std::free(unit.buffer);

  for (textio::ItemKind kind : {textio::ItemKind::integer_item, textio::ItemKind::real_item}) {
    if (statements(data, size, seed, one_byte, kind).size() > records.size() + 1) std::abort();
  }
  return 0;
}
