#include "params/program.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

int refuse(std::string_view text) {
  complain(text);
  return status_refused;
}

int refuse_usage(std::string_view text) {
  complain(text);
  std::string hint = "Try '" + std::string(program_name) + " --help' for more information.";
  hint += platform::text_line_end();
  platform::write_all(platform::standard_error(), hint.data(), hint.size());
  return status_refused;
}

// A file's name as the tool shows names: its full path, or the name as
// given when no full path can be formed.
std::string shown_name(const std::string& name) {
  char full[textio::unit_name_capacity + 1];
  return platform::full_path(name.c_str(), full, sizeof full) ? std::string(full) : name;
}

std::string system_text(int error) {
  const char* text = platform::error_description(error);
  return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

// A new file that the run writes: --output or --answers.
struct NewFile {
  std::string_view option;
  std::string shown;
};

std::string exists_text(const NewFile& file) {
  return std::string(file.option) + ": " + file.shown + " exists, and is never overwritten";
}

// Creates the file (it must not exist) and writes `text` into it. The
// refusal, or nothing.
std::optional<std::string> write_new_file(const NewFile& file, std::string_view text) {
  platform::OpenResult opened = platform::open_file(file.shown.c_str(), platform::OpenRequest::create_new,
                                                    platform::Access::write_only);
  if (!opened.stream.valid()) {
    if (opened.cause == platform::OpenFailure::exists) return exists_text(file);
    return std::string(file.option) + ": cannot create " + file.shown + ": " + system_text(opened.error);
  }
  platform::WriteResult written = platform::write_all(opened.stream, text.data(), text.size());
  int closed = platform::close_stream(opened.stream);
  int error = written.error != 0 ? written.error : closed;
  if (error != 0)
    return std::string(file.option) + ": cannot write " + file.shown + ": " + system_text(error);
  return std::nullopt;
}

// The series as delay-embed loads it: unit 7 opened as an existing file, at
// most `count` values, one read statement each, until end of file. A read
// that gives its item no value (a null value, a slash) counts with 0, as an
// element of the tool's series does. Any refusal of the text ends the run
// inside the read with its diagnostic.
std::vector<float> load_series(const std::string& name, int count, std::string& shown) {
  textio::open_named_file(textio::input_file_unit, name.data(), name.size(), textio::FileStatus::old_file);
  shown = textio::unit_connected_at_first_use(textio::input_file_unit).name;
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(count));
  for (int read = 0; read < count; ++read) {
    float value = 0.0f;
    if (textio::read_free_form_item(textio::input_file_unit, value, true) == -1) break;
    values.push_back(value);
  }
  textio::close_unit(textio::input_file_unit);
  return values;
}

}  // namespace

int run_program(std::span<const char* const> arguments, std::string_view version) {
  const CommandLine command = parse_command_line(arguments);
  switch (command.request) {
    case CommandLine::Request::refused: return refuse_usage(command.refusal);
    case CommandLine::Request::help: {
      std::string text = usage_text(platform::text_line_end());
      platform::write_all(platform::standard_output(), text.data(), text.size());
      return status_done;
    }
    case CommandLine::Request::version: {
      std::string text = std::string(program_name) + " " + std::string(version) + platform::text_line_end();
      platform::write_all(platform::standard_output(), text.data(), text.size());
      return status_done;
    }
    case CommandLine::Request::run: break;
  }
  const Options& options = command.options;

  // The new files are looked for before the series is read, so that an
  // existing one is refused at once; they are created only at the end.
  std::optional<NewFile> output;
  std::optional<NewFile> answers;
  if (options.output) output = NewFile{"--output", shown_name(*options.output)};
  if (options.answers) answers = NewFile{"--answers", shown_name(*options.answers)};
  if (output && answers && output->shown == answers->shown) {
    return refuse_usage("--answers: must name another file than --output");
  }
  for (const std::optional<NewFile>& file : {output, answers}) {
    if (file && platform::file_kind(file->shown.c_str()) != platform::StreamKind::missing) {
      return refuse(exists_text(*file));
    }
  }

  std::string series_name;
  const std::vector<float> values = load_series(options.series, options.count, series_name);
  const int value_count = static_cast<int>(values.size());
  const bool all_equal = values.empty() || std::all_of(values.begin(), values.end(),
                                                       [&](float v) { return v == values.front(); });
  if (auto refusal = series_refusal(series_name, value_count, all_equal, options.max_delay, options.max_dim,
                                    options.delay)) {
    return refuse(*refusal);
  }

  const std::vector<double> x = rescaled(values);
  ProgressLine progress(platform::stream_kind(platform::standard_error()) == platform::StreamKind::terminal,
                        std::string(program_name) + ": ");
  progress.mutual_information();
  const std::vector<double> mi = mutual_information(x, options.bins, options.max_delay);
  const int minimum = first_minimum(mi);
  const int delay = options.delay.value_or(minimum > 0 ? minimum : options.max_delay);
  if (auto refusal =
          series_refusal(series_name, value_count, false, options.max_delay, options.max_dim, delay)) {
    progress.finish();
    return refuse(*refusal);
  }
  NeighbourSettings settings;
  settings.max_dim = options.max_dim;
  settings.delay = delay;
  settings.ratio = options.ratio;
  settings.theiler = options.theiler;
  settings.threads = options.threads.value_or(default_threads());
  const DimensionCurves curves = dimension_curves(x, settings, &progress);
  progress.finish();

  Findings findings;
  findings.series_name = series_name;
  findings.value_count = value_count;
  findings.bins = options.bins;
  findings.mutual_information = mi;
  findings.first_minimum = minimum;
  findings.delay = delay;
  findings.ratio = options.ratio;
  findings.theiler = options.theiler;
  findings.threshold = options.threshold;
  findings.curves = &curves;
  findings.dimension = first_dimension_below(curves.false_fraction, options.threshold);

  // Everything that could refuse the answers is settled before anything is
  // written.
  const bool write_answers = answers && findings.dimension > 0;
  if (write_answers) {
    if (auto refusal =
            answers_refusal(value_count, options.series, *options.matrix, findings.dimension, delay)) {
      return refuse(*refusal);
    }
  }

  const std::string text = tables_text(findings, platform::text_line_end());
  if (output) {
    if (auto refusal = write_new_file(*output, text)) return refuse(*refusal);
  } else {
    platform::WriteResult written =
        platform::write_all(platform::standard_output(), text.data(), text.size());
    if (written.error != 0) return refuse("cannot write to standard output: " + system_text(written.error));
  }
  if (findings.dimension == 0) {
    complain(no_dimension_note(findings) + (answers ? "; no answer file written" : ""));
    return status_no_dimension;
  }
  if (write_answers) {
    std::string answer_text =
        answers_text(value_count, options.series, *options.matrix, findings.dimension, delay);
    if (auto refusal = write_new_file(*answers, answer_text)) return refuse(*refusal);
  }
  return status_done;
}

}  // namespace params
