// Termination requests through the real binary: SIGTERM (what kill, timeout
// and service managers send) and every other signal whose default action
// ends a process, sent while the rows of a 15 MB matrix are being written.
// The run ends by the signal itself, prints nothing, and the output file
// holds whole rows only. A signal inherited as ignored stays ignored.
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "tests/support/signal_names.h"

namespace e2e {
namespace {

constexpr int values = 50000;
constexpr int dimension = 20;
constexpr std::size_t record_bytes = dimension * 15 + 2;
constexpr std::size_t all_rows = values - (dimension - 1);

// The whole matrix of the job, once: the m 20, delay 1 rows of
// indexed_series(50000).
const std::string& whole_matrix() {
  static const std::string matrix = [] {
    std::string text;
    text.reserve(all_rows * record_bytes);
    for (std::size_t i = 1; i <= all_rows; ++i) {
      std::vector<int> row;
      for (int j = 0; j < dimension; ++j) row.push_back(static_cast<int>(i) + j);
      text += indexed_rows({row});
    }
    return text;
  }();
  return matrix;
}

const std::string& series() {
  static const std::string text = series_text(indexed_series(values));
  return text;
}

using test_support::signal_name;

// The job, with `signal_number` sent once the output file holds `moment`
// bytes. No core file is left in the run directory.
RunOptions job_ended_at(int signal_number, std::size_t moment) {
  RunOptions options = job(series(), values, dimension, 1);
  options.not_collected = {"series.txt"};
  options.limits.core_size = 0;
  Trigger t;
  t.file = "matrix.txt";
  t.file_bytes = moment;
  t.signal = signal_number;
  options.triggers.push_back(t);
  return options;
}

// The output file holds whole records, each the record of its row.
::testing::AssertionResult WholeRows(const RunResult& r) {
  auto it = r.files.find("matrix.txt");
  if (it == r.files.end()) return ::testing::AssertionFailure() << "no matrix file";
  const std::string& matrix = it->second;
  if (matrix.size() % record_bytes != 0) {
    return ::testing::AssertionFailure()
           << "a torn last record: " << matrix.size() << " bytes are " << matrix.size() / record_bytes
           << " records and " << matrix.size() % record_bytes << " bytes";
  }
  if (matrix.size() > whole_matrix().size() || whole_matrix().compare(0, matrix.size(), matrix) != 0) {
    return SameBytes("matrix.txt", "the first rows of the matrix", matrix,
                     std::string_view(whole_matrix()).substr(0, matrix.size()));
  }
  return ::testing::AssertionSuccess();
}

// A run ended by the request: by that signal, nothing on the error stream,
// whole rows only. `late` counts the runs that the signal reached only after
// they had ended on their own (the harness saw the file's size too late):
// those must be whole, normal runs.
void expect_ended_by(const RunResult& r, int signal_number, int& late) {
  EXPECT_BYTES(r.err, "");
  EXPECT_BYTES(r.out, prompts() + report_line(values));
  EXPECT_TRUE(WholeRows(r));
  if (r.exit_code == 0 && r.files.count("matrix.txt") == 1 &&
      r.files.at("matrix.txt").size() == whole_matrix().size()) {
    ++late;
    return;
  }
  EXPECT_EQ(r.signal, signal_number) << ending(r);
}

// SIGTERM at many moments: a request that came inside the write of a record
// used to cut that write short (the system cuts a write to a file at a page
// boundary when a fatal signal arrives), leaving a torn last row in some of
// the runs.
TEST(EndToEndTermination, TermAtManyMomentsKeepsWholeRows) {
  constexpr int runs = 400;
  int late = 0;
  for (int i = 0; i < runs; ++i) {
    // From 64 KiB on, in steps that are no multiple of the record length or
    // of a page, up to about 2 MB: well before the last row.
    const std::size_t moment = (std::size_t{64} << 10) + static_cast<std::size_t>(i) * 4999;
    SCOPED_TRACE("run " + std::to_string(i) + ", SIGTERM at " + std::to_string(moment) + " bytes");
    RunResult r = run(job_ended_at(SIGTERM, moment));
    expect_ended_by(r, SIGTERM, late);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_LE(late, runs / 4) << "the signal reached too few runs before their end";
}

// Every other termination request, one run each.
TEST(EndToEndTermination, EveryTerminationSignalKeepsWholeRows) {
  std::vector<int> signals = {SIGALRM, SIGUSR1,   SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,
                              SIGPWR,  SIGSTKFLT, SIGXCPU, SIGSYS,    SIGABRT};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  int late = 0;
  for (int signal_number : shown_rows(signals, signal_name)) {
    SCOPED_TRACE(signal_name(signal_number));
    RunResult r = run(job_ended_at(signal_number, std::size_t{64} << 10));
    expect_ended_by(r, signal_number, late);
  }
  EXPECT_EQ(late, 0) << "the signal came after the last row";
}

// nohup, or a background job of a shell without job control, starts the
// tool with such a signal ignored: it stays ignored and the run completes.
TEST(EndToEndTermination, SignalInheritedAsIgnoredStaysIgnored) {
  for (int signal_number : {SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(signal_name(signal_number));
    RunOptions options = job_ended_at(signal_number, std::size_t{64} << 10);
    options.ignored_signals = {signal_number};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 0");
    EXPECT_BYTES(r.err, "");
    EXPECT_BYTES(r.out, prompts() + report_line(values));
    EXPECT_FILE(r, "matrix.txt", whole_matrix());
  }
}

}  // namespace
}  // namespace e2e
