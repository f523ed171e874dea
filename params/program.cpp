#include "params/program.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/created_files.h"
#include "diagnostics/tracked_streams.h"
#include "params/analysis.h"
#include "params/options.h"
#include "params/progress.h"
#include "params/report.h"
#include "params/workers.h"
#include "platform/platform.h"
#include "textio/statements.h"
#include "textio/unit.h"

namespace params {
namespace {

constexpr std::string_view program_name = "delay-embed-params";

// One line of this program on standard error: its name, the text, the
// system's line end.
void complain(std::string_view text) {
  std::string line = std::string(program_name) + ": " + std::string(text) + platform::text_line_end();
  platform::write_all(platform::standard_error(), line.data(), line.size());
}

// Why the run stops before its results: a usage error also shows where
// to find the usage.
struct Refusal {
  std::string text;
  bool usage = false;
};

int refuse(const Refusal& refusal) {
  complain(refusal.text);
  if (refusal.usage) {
    std::string hint = "Try '" + std::string(program_name) + " --help' for more information.";
    hint += platform::text_line_end();
    platform::write_all(platform::standard_error(), hint.data(), hint.size());
  }
  return status_refused;
}

void write_to_standard_output(const std::string& text) {
  platform::write_all(platform::standard_output(), text.data(), text.size());
}

// --help and --version, or a refused command line.
int answer_without_run(const CommandLine& command, std::string_view version) {
  switch (command.request) {
    case CommandLine::Request::help: write_to_standard_output(usage_text(platform::text_line_end())); break;
    case CommandLine::Request::version:
      write_to_standard_output(std::string(program_name) + " " + std::string(version) +
                               platform::text_line_end());
      break;
    case CommandLine::Request::refused:
    case CommandLine::Request::run: return refuse({command.refusal, true});
  }
  return status_done;
}

// A file's name as the tool shows names: its full path where the tool
// forms one, else the name as given.
std::string shown_name(const std::string& name) {
  char full[textio::full_path_limit + 1];
  return platform::full_path(name.c_str(), full, sizeof full) ? std::string(full) : name;
}

std::string system_text(int error) {
  const char* text = platform::error_description(error);
  return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

std::string exists_text(std::string_view option, const std::string& name) {
  return std::string(option) + ": " + shown_name(name) + " exists, and is never overwritten";
}

// A file that the run writes (--output, --answers): created, under the name
// as given, before the series is read, and open until it is complete.
struct NewFile {
  std::string_view option;
  std::string name;
  platform::Stream stream;
  platform::FileIdentity identity;
};

// The files of the run; every one of them is noted for removal until the
// run ends well.
struct NewFiles {
  std::optional<NewFile> output;
  std::optional<NewFile> answers;
};

// A step that a termination request or a console event must not cut in
// two: a file created and not yet noted, one untracked and still open, a
// removal begun. Either waits until the step ends, as it waits for a
// record of the tool on its way to the disk, and then ends the run.
class Uninterrupted {
 public:
  Uninterrupted() { platform::begin_whole_record(); }
  ~Uninterrupted() { platform::end_whole_record(); }
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;
};

// Creates the file; `other` is the file created before it, if any, which
// it must not be under another spelling. From its creation on, the file is
// noted and its stream tracked, so that every failed end removes it.
std::optional<Refusal> create(NewFile& file, const std::optional<NewFile>& other) {
  const Uninterrupted step;
  const platform::OpenResult opened =
      platform::open_file(file.name.c_str(), platform::OpenRequest::create_new, platform::Access::write_only);
  if (!opened.stream.valid()) {
    platform::FileIdentity existing;
    if (opened.cause == platform::OpenFailure::exists && other &&
        platform::file_identity(file.name.c_str(), existing) == 0 && existing == other->identity) {
      return Refusal{std::string(file.option) + ": must name another file than " + std::string(other->option),
                     true};
    }
    if (opened.cause == platform::OpenFailure::exists) return Refusal{exists_text(file.option, file.name)};
    return Refusal{std::string(file.option) + ": cannot create " + shown_name(file.name) + ": " +
                   system_text(opened.error)};
  }
  file.stream = opened.stream;
  const int error = platform::stream_identity(file.stream, file.identity);
  if (error != 0 || !diagnostics::note_created_file(file.name.c_str(), file.identity)) {
    // A file that could not be noted could not be removed on a failure; it
    // is removed at once (when its identity is known) and the run refused.
    platform::close_stream(file.stream);
    file.stream = platform::Stream{};
    if (error == 0) platform::remove_file_if_same(file.name.c_str(), file.identity);
    return Refusal{std::string(file.option) + ": cannot create " + shown_name(file.name) + ": " +
                   (error != 0 ? system_text(error) : "the name is too long to keep")};
  }
  diagnostics::track_stream(file.stream);
  return std::nullopt;
}

// The matrix that the answers name must be a new file of its own for the
// tool, which never overwrites one.
std::optional<Refusal> check_matrix(const Options& options, const NewFiles& files) {
  const std::string& matrix = *options.matrix;
  platform::FileIdentity named;
  if (platform::file_identity(matrix.c_str(), named) == 0) {
    platform::FileIdentity series;
    for (const std::optional<NewFile>* file : {&files.output, &files.answers}) {
      if (*file && named == (*file)->identity) {
        return Refusal{"--matrix: must name another file than " + std::string((*file)->option), true};
      }
    }
    if (platform::file_identity(options.series.c_str(), series) == 0 && named == series) {
      return Refusal{"--matrix: must name another file than the series", true};
    }
  }
  if (platform::name_in_use(matrix.c_str())) {
    return Refusal{"--matrix: " + shown_name(matrix) + " exists, and delay-embed never overwrites it"};
  }
  return std::nullopt;
}

// Every file the run writes, created at once: an existing name, a missing
// or read-only folder, a name the system refuses are refused before any
// work. The matrix is checked beside them.
std::optional<Refusal> create_new_files(const Options& options, NewFiles& files) {
  if (options.output) {
    files.output = NewFile{"--output", *options.output, {}, {}};
    if (auto refusal = create(*files.output, std::nullopt)) return refusal;
  }
  if (options.answers) {
    files.answers = NewFile{"--answers", *options.answers, {}, {}};
    if (auto refusal = create(*files.answers, files.output)) return refusal;
    if (auto refusal = check_matrix(options, files)) return refusal;
  }
  return std::nullopt;
}

// Closes the file, which is then complete; the refusal of a failed write
// or close, or nothing.
std::optional<Refusal> complete(NewFile& file, std::string_view text) {
  const Uninterrupted step;
  const platform::WriteResult written = platform::write_all(file.stream, text.data(), text.size());
  diagnostics::untrack_stream(file.stream);
  const int closed = platform::close_stream(file.stream);
  file.stream = platform::Stream{};
  const int error = written.error != 0 ? written.error : closed;
  if (error == 0) return std::nullopt;
  return Refusal{std::string(file.option) + ": cannot write " + shown_name(file.name) + ": " +
                 system_text(error)};
}

void close_if_open(std::optional<NewFile>& file) {
  if (!file || !file->stream.valid()) return;
  const Uninterrupted step;
  diagnostics::untrack_stream(file->stream);
  platform::close_stream(file->stream);
  file->stream = platform::Stream{};
}

// A run that ends without its results leaves none of its files behind.
int fail(NewFiles& files, const Refusal& refusal) {
  {
    const Uninterrupted step;
    close_if_open(files.output);
    close_if_open(files.answers);
    diagnostics::remove_created_files();
  }
  return refuse(refusal);
}

// The files kept: the run ended well (or, at status 3, with its tables).
void keep(const std::optional<NewFile>& file) {
  if (file) diagnostics::forget_created_file(file->identity);
}

// The series as delay-embed loads it: unit 7 opened as an existing file
// (or on standard input, for "-"), at most `count` values, one read
// statement each, until end of file. A read that gives its item no value (a
// null value, a slash) counts with 0, as an element of the tool's series
// does. Any refusal of the text ends the run inside the read with its
// diagnostic, which removes the new files.
struct Series {
  std::string shown_name;
  std::vector<float> values;
};

Series load_series(const Options& options) {
  const std::string& name = options.series;
  if (name == standard_input_name) {
    textio::open_standard_input(textio::input_file_unit, name.c_str());
  } else {
    textio::open_named_file(textio::input_file_unit, name.data(), name.size(), textio::FileStatus::old_file);
  }
  Series series;
  series.shown_name = textio::unit_connected_at_first_use(textio::input_file_unit).name;
  series.values.reserve(static_cast<std::size_t>(options.count));
  for (int read = 0; read < options.count; ++read) {
    float value = 0.0f;
    if (textio::read_free_form_item(textio::input_file_unit, value, true) == -1) break;
    series.values.push_back(value);
  }
  textio::close_unit(textio::input_file_unit);
  return series;
}

AnalysisSettings analysis_settings(const Options& options) {
  return AnalysisSettings{.bins = options.bins,
                          .max_delay = options.max_delay,
                          .max_dim = options.max_dim,
                          .delay = options.delay,
                          .ratio = options.ratio,
                          .theiler = options.theiler,
                          .threshold = options.threshold,
                          .min_counted = options.min_counted,
                          .rule = options.rule,
                          .threads = options.threads.value_or(default_threads())};
}

// Whether the series can be analysed and, where it can and a delay is
// found, its dimension curves and advice.
struct Analysis {
  SeriesCheck check;
  std::optional<DimensionChoice> dimension;
};

// The analysis, its step shown on a terminal while it runs and erased
// before it returns, ahead of anything else the run writes.
Analysis analyse(const Series& series, const AnalysisSettings& settings) {
  const bool on_terminal =
      platform::stream_kind(platform::standard_error()) == platform::StreamKind::terminal;
  ProgressLine progress(on_terminal, std::string(program_name) + ": ");
  Analysis analysis{check_series(series.values, settings, &progress), std::nullopt};
  if (!analysis.check.unfit && analysis.check.delay.delay > 0) {
    analysis.dimension = choose_dimension(analysis.check.delay, settings, &progress);
  }
  return analysis;
}

// The tables of the run, then its answers: every file complete, or the
// run fails.
int write_results(const Options& options, NewFiles& files, const Series& series, const SeriesCheck& check,
                  const std::optional<DimensionChoice>& dimension) {
  const DelayChoice& delay = check.delay;
  Findings findings;
  findings.series_name = series.shown_name;
  findings.value_count = static_cast<int>(series.values.size());
  findings.distinct = check.distinct;
  findings.bins = delay.bins;
  findings.mutual_information = delay.mutual_information;
  findings.first_minimum = delay.first_minimum;
  findings.delay = delay.delay;
  findings.ratio = options.ratio;
  findings.theiler = options.theiler;
  findings.threshold = options.threshold;
  findings.min_counted = options.min_counted;
  findings.rule = options.rule;
  if (dimension) {
    findings.curves = &dimension->curves;
    findings.advice = &dimension->advice;
  }

  const std::string text = tables_text(findings, platform::text_line_end());
  if (files.output) {
    if (auto refusal = complete(*files.output, text)) return fail(files, *refusal);
  } else {
    const platform::WriteResult written =
        platform::write_all(platform::standard_output(), text.data(), text.size());
    if (written.error != 0) {
      return fail(files, {"cannot write to standard output: " + system_text(written.error)});
    }
  }
  if (const std::optional<std::string> note = no_suggestion_note(findings)) {
    // The tables stay; the answer file, which would have no answers, goes.
    {
      const Uninterrupted step;
      keep(files.output);
      close_if_open(files.answers);
      diagnostics::remove_created_files();
    }
    complain(*note + (files.answers ? "; no answer file written" : ""));
    return status_no_suggestion;
  }
  if (files.answers) {
    const std::string answer_text = answers_text(findings.value_count, options.series, *options.matrix,
                                                 findings.advice->dimension, delay.delay);
    if (auto refusal = complete(*files.answers, answer_text)) return fail(files, *refusal);
  }
  keep(files.output);
  keep(files.answers);
  return status_done;
}

}  // namespace

int run_program(std::span<const char* const> arguments, std::string_view version) {
  const CommandLine command = parse_command_line(arguments);
  if (command.request != CommandLine::Request::run) return answer_without_run(command, version);
  const Options& options = command.options;
  NewFiles files;
  if (auto refusal = create_new_files(options, files)) return fail(files, *refusal);
  const Series series = load_series(options);
  const Analysis analysis = analyse(series, analysis_settings(options));
  if (analysis.check.unfit) return fail(files, {unfit_text(series.shown_name, *analysis.check.unfit)});
  return write_results(options, files, series, analysis.check, analysis.dimension);
}

}  // namespace params
