// Micro-benchmarks of the inner steps of a run: the value scan with its
// conversion, the conversion of a numeric token alone, the fixed-point field
// of a row, alone and for a whole series in one call, and record input from
// a unit that reads real bytes through the platform layer. The values are
// those of a typical series: the Henon map's x coordinate with 6 to 9
// significant digits.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scan_source.h"
#include "tests/support/whole_tokens.h"
#include "textio/convert.h"
#include "textio/fields.h"
#include "textio/record_input.h"
#include "textio/scanner.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace {

constexpr int series_length = 50000;
constexpr std::size_t sample_count = 1024;  // a power of two, for the cycling index

// The Henon map's x coordinate, after a run-in onto the attractor.
std::vector<double> henon(int count) {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(count));
  double x = 0.1;
  double y = 0.1;
  for (int n = -100; n < count; ++n) {
    double next_x = 1.0 - 1.4 * x * x + y;
    y = 0.3 * x;
    x = next_x;
    if (n >= 0) values.push_back(x);
  }
  return values;
}

// The decimal digits of a whole number.
std::string digits_of(std::uint64_t number, std::size_t at_least) {
  char reversed[24];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::string text(at_least > count ? at_least - count : 0, '0');
  while (count > 0) text += reversed[--count];
  return text;
}

// A value as the text of a series file: sign, integer part, point and
// `decimals` digits, by integer arithmetic on the rounded scaled value.
std::string decimal_text(double value, int decimals) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  auto scaled = static_cast<std::uint64_t>(std::llround(std::fabs(value) * static_cast<double>(scale)));
  std::string text = value < 0 ? "-" : "";
  text += digits_of(scaled / scale, 1);
  text += '.';
  text += digits_of(scaled % scale, static_cast<std::size_t>(decimals));
  return text;
}

// Series texts with 6, 7 and 8 digits after the point: 6 to 9 significant
// digits for values between -1.3 and 1.3.
std::vector<std::string> sample_tokens() {
  std::vector<double> values = henon(static_cast<int>(sample_count));
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < values.size(); ++i) {
    tokens.push_back(decimal_text(values[i], 6 + static_cast<int>(i % 3)));
  }
  return tokens;
}

// Records held in memory, handed out one per call, round and round.
class CyclingRecords final : public textio::RecordSource {
 public:
  explicit CyclingRecords(const std::vector<std::string>& records) {
    for (const std::string& record : records) records_.emplace_back(record);
  }
  bool next_record(std::string_view& record) override {
    record = records_[next_ & (sample_count - 1)];
    ++next_;
    return true;
  }

 private:
  std::vector<std::string_view> records_;
  std::size_t next_ = 0;
};

void BM_ScanAndConvertValue(benchmark::State& state) {
  // Lines as a series file has them: two leading blanks, then the value.
  std::vector<std::string> records;
  for (const std::string& token : sample_tokens()) records.push_back("  " + token);
  CyclingRecords source(records);
  for (auto _ : state) {
    textio::ScanResult result = test_support::scan_statement(source, textio::ItemKind::real_item);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanAndConvertValue);

void BM_ConvertRealToken(benchmark::State& state) {
  std::vector<std::string> tokens = sample_tokens();
  std::vector<std::string_view> views(tokens.begin(), tokens.end());
  std::size_t next = 0;
  for (auto _ : state) {
    textio::TokenReading<float> converted =
        test_support::convert_real_token(views[next & (sample_count - 1)]);
    benchmark::DoNotOptimize(converted);
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertRealToken);

// Field values over the range a row meets: the series itself, the same
// values scaled up to 10^8 and down to 10^-4, both signs, and a few that
// take the asterisks or the special texts.
std::vector<float> field_values() {
  std::vector<double> base = henon(static_cast<int>(sample_count));
  std::vector<float> values;
  for (std::size_t i = 0; i < base.size(); ++i) {
    int power = static_cast<int>(i % 13) - 4;  // 10^-4 .. 10^8
    values.push_back(static_cast<float>(base[i] * std::pow(10.0, power)));
  }
  values[100] = 1.0e20f;
  values[200] = -0.0f;
  values[300] = 1.0e11f;
  values[400] = std::numeric_limits<float>::infinity();
  values[500] = std::numeric_limits<float>::quiet_NaN();
  return values;
}

// One row field (width 15, 3 digits) per iteration, over `values` in turn.
void format_fields(benchmark::State& state, const std::vector<float>& values) {
  char field[textio::row_field_width];
  std::size_t next = 0;
  for (auto _ : state) {
    textio::format_fixed_point(values[next & (sample_count - 1)], textio::row_field_width, 3, field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatRowField(benchmark::State& state) { format_fields(state, field_values()); }
BENCHMARK(BM_FormatRowField);

// The field of a typical series value alone, between -1.3 and 1.3.
void BM_FormatRowFieldSeriesValue(benchmark::State& state) {
  std::vector<double> base = henon(static_cast<int>(sample_count));
  format_fields(state, std::vector<float>(base.begin(), base.end()));
}
BENCHMARK(BM_FormatRowFieldSeriesValue);

// The row fields of the typical series values formatted in one call, as a
// run formats the fields of its whole series before its rows.
void BM_FormatRowFieldsInOneCall(benchmark::State& state) {
  std::vector<double> base = henon(static_cast<int>(sample_count));
  const std::vector<float> values(base.begin(), base.end());
  std::vector<char> fields(values.size() * textio::row_field_width);
  for (auto _ : state) {
    textio::format_fixed_points(values.data(), values.size(), textio::row_field_width, 3, fields.data());
    benchmark::DoNotOptimize(fields.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FormatRowFieldsInOneCall);

// The bytes of a 50000-line series file, "%.6f"-like with CR LF line ends.
std::string series_file_bytes() {
  std::string bytes;
  for (double value : henon(series_length)) {
    bytes += decimal_text(value, 6);
    bytes += "\r\n";
  }
  return bytes;
}

// A file held in memory by the system, read back through the unit's stream.
int memory_file(const std::string& bytes) {
  int fd = memfd_create("series", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  return fd;
}

void BM_ReadRecordsOfFile(benchmark::State& state) {
  std::string bytes = series_file_bytes();
  int fd = memory_file(bytes);
  static textio::Unit unit;
  unit.number = textio::input_file_unit;
  unit.connected = true;
  unit.stream = platform::Stream{fd};
  unit.block_reads = true;
  unit.is_regular_file = true;
  std::memcpy(unit.name, "series", 7);
  std::size_t records = 0;
  for (auto _ : state) {
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    unit.at_end = false;
    unit.begin = unit.end = unit.scanned = 0;
    std::string_view record;
    while (textio::read_record(unit, record)) {
      benchmark::DoNotOptimize(record);
      ++records;
    }
  }
  if (records != static_cast<std::size_t>(series_length) * state.iterations()) {
    state.SkipWithError("wrong record count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
  std::free(unit.buffer);
  unit.buffer = nullptr;
  close(fd);
}
BENCHMARK(BM_ReadRecordsOfFile)->Unit(benchmark::kMicrosecond);

// The whole loading of a series as the tool does it: the file opened as
// unit 7, one free-form read statement per value, the unit closed.
void BM_LoadSeriesFile(benchmark::State& state) {
  std::string bytes = series_file_bytes();
  char path[] = "/tmp/delay-embed-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
  char field[textio::name_length];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, path, std::strlen(path));
  float value = 0;
  for (auto _ : state) {
    textio::open_named_file(textio::input_file_unit, field, sizeof field, textio::FileStatus::old_file);
    int values = 0;
    while (textio::read_free_form_item(textio::input_file_unit, value, true) == 0) ++values;
    textio::close_unit(textio::input_file_unit);
    benchmark::DoNotOptimize(value);
    if (values != series_length) state.SkipWithError("wrong value count");
  }
  unlink(path);
  state.SetItemsProcessed(static_cast<std::int64_t>(series_length) * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_LoadSeriesFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
