// Whole runs of delay-embed-params around its files: --output and
// --answers created before the series is read and refused at once, the
// --matrix that the answers name, every file of the run removed when it
// fails (a full disk, a refused series, a signal), the same file under two
// spellings, and standard input as the series.
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "tests/params/run_support.h"

namespace e2e {
namespace {

// The arguments that write both files of a run.
const std::vector<std::string> both_files = {"--output", "out.txt",  "--answers",
                                             "a.txt",    "--matrix", "m.txt"};

// A run on the example series at delay 1, where the Henon map needs two
// dimensions, with `more` arguments.
RunOptions henon_run(std::vector<std::string> more) {
  RunOptions options = params_run({"series.dat", "--delay", "1"});
  options.arguments.insert(options.arguments.end(), more.begin(), more.end());
  options.files["series.dat"] = henon_series();
  return options;
}

struct RefusedCase {
  const char* name;
  std::vector<std::string> arguments;  // after the series
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> symlinks;
  std::vector<std::string> fifos;
  // The line: `before`, the full path of `file` (when there is one),
  // `after`, and the system's text of `error` (when there is one).
  std::string before;
  std::string file;
  std::string after;
  int error = 0;
  bool usage = false;
};

TEST(EndToEndParamsFiles, RefusedAtCreationBeforeTheSeriesIsRead) {
  // The series does not exist: a run that read it would end with the
  // tool's "file not found" instead. Nothing is left but what was there.
  const std::string deep(220, 'd');
  const std::string exists = " exists, and is never overwritten";
  const std::string kept_by_the_tool = " exists, and delay-embed never overwrites it";
  const RefusedCase cases[] = {
      {"an existing --output",
       {"--output", "old.txt"},
       {{"old.txt", "keep"}},
       {},
       {},
       "--output: ",
       "old.txt",
       exists},
      {"an existing --answers, the tables created first",
       both_files,
       {{"a.txt", "keep"}},
       {},
       {},
       "--answers: ",
       "a.txt",
       exists},
      {"a dangling link as --output",
       {"--output", "link.txt"},
       {},
       {{"link.txt", "nowhere/x.txt"}},
       {},
       "--output: ",
       "link.txt",
       exists},
      {"a dangling link as --answers",
       {"--answers", "link.txt", "--matrix", "m.txt"},
       {},
       {{"link.txt", "nowhere.txt"}},
       {},
       "--answers: ",
       "link.txt",
       exists},
      {"a named pipe as --output", {"--output", "pipe"}, {}, {}, {"pipe"}, "--output: ", "pipe", exists},
      {"--output in a missing folder",
       {"--output", "none/t.txt"},
       {},
       {},
       {},
       "--output: cannot create ",
       "none/t.txt",
       ": ",
       ENOENT},
      {"--answers in a missing folder",
       {"--output", "t.txt", "--answers", "none/a.txt", "--matrix", "m"},
       {},
       {},
       {},
       "--answers: cannot create ",
       "none/a.txt",
       ": ",
       ENOENT},
      {"--answers as another spelling of --output",
       {"--output", "same.txt", "--answers", "./same.txt", "--matrix", "m.txt"},
       {},
       {},
       {},
       "--answers: must name another file than --output",
       "",
       "",
       0,
       true},
      {"--answers as a link to --output",
       {"--output", "t.txt", "--answers", "to-t.txt", "--matrix", "m.txt"},
       {},
       {{"to-t.txt", "t.txt"}},
       {},
       "--answers: must name another file than --output",
       "",
       "",
       0,
       true},
      {"--matrix as --output",
       {"--output", "t.txt", "--answers", "a.txt", "--matrix", "./t.txt"},
       {},
       {},
       {},
       "--matrix: must name another file than --output",
       "",
       "",
       0,
       true},
      {"--matrix as --answers",
       {"--answers", "a.txt", "--matrix", "a.txt"},
       {},
       {},
       {},
       "--matrix: must name another file than --answers",
       "",
       "",
       0,
       true},
      {"--matrix as the series",
       {"--answers", "a.txt", "--matrix", "missing.dat"},
       {{"missing.dat", "1\n"}},
       {},
       {},
       "--matrix: must name another file than the series",
       "",
       "",
       0,
       true},
      {"an existing --matrix",
       {"--answers", "a.txt", "--matrix", "old.txt"},
       {{"old.txt", "keep"}},
       {},
       {},
       "--matrix: ",
       "old.txt",
       kept_by_the_tool},
      {"a dangling link as --matrix",
       {"--answers", "a.txt", "--matrix", "link"},
       {},
       {{"link", "nowhere"}},
       {},
       "--matrix: ",
       "link",
       kept_by_the_tool},
      // Past the tool's 256 bytes a name is shown as given.
      {"a name whose full path is longer than 256 bytes",
       {"--output", deep + "/old.txt"},
       {{deep + "/old.txt", "keep"}},
       {},
       {},
       "--output: " + deep + "/old.txt" + exists,
       "",
       ""},
  };
  for (const RefusedCase& c : shown_rows(cases)) {
    SCOPED_TRACE(c.name);
    RunOptions options = params_run({"missing.dat"});
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    options.files = c.files;
    options.symlinks = c.symlinks;
    for (const std::string& fifo : c.fifos) options.fifos[fifo] = Fifo{};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 4");
    EXPECT_BYTES(r.out, "");
    const std::string line = c.before + (c.file.empty() ? "" : r.path(c.file)) + c.after;
    if (c.error != 0) {
      EXPECT_BYTES(r.err, system_line(r.err, line, c.error));
    } else {
      EXPECT_BYTES(r.err, c.usage ? usage_refusal(line) : own_line(line));
    }
    EXPECT_EQ(r.files, options.files) << "a file was left or changed";
    EXPECT_EQ(r.symlinks.size(), c.symlinks.size());
  }
}

TEST(EndToEndParamsFiles, AReadOnlyFolderIsRefusedBeforeTheSeriesIsRead) {
  if (!permissions_apply()) {
    GTEST_SKIP() << "running as root, and the program cannot be run as \"nobody\" (no such user, or the "
                    "binary's directories are closed to other users)";
  }
  for (const std::string option : {"--output", "--answers"}) {
    SCOPED_TRACE(option);
    RunOptions options = params_run({"missing.dat", option, "locked/t.txt"});
    if (option == "--answers") options.arguments.insert(options.arguments.end(), {"--matrix", "m"});
    options.unprivileged = true;
    options.directories = {"locked"};
    options.modes = {{"locked", 0555}};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 4");
    EXPECT_BYTES(r.err,
                 own_line(option + ": cannot create " + r.path("locked/t.txt") + ": " + os_text(EACCES)));
    EXPECT_TRUE(r.files.empty());
  }
}

TEST(EndToEndParamsFiles, AFailedWriteRemovesEveryFileOfTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Output output;
    std::uint64_t file_size;  // RLIMIT_FSIZE; 0: none
    std::string before;       // the line up to the file's path, or all of it but the system's text
    std::string file;
    int error;
  };
  const Case cases[] = {
      // The tables of 1001 delays are longer than the limit, which leaves
      // room for what an emulator writes into files of its own.
      {"a file-size limit inside the tables",
       {"--output", "out.txt", "--answers", "a.txt", "--matrix", "m.txt", "--max-delay", "1000"},
       Output::pipe,
       8192,
       "--output: cannot write ",
       "out.txt",
       EFBIG},
      {"standard output without a reader",
       {"--answers", "a.txt", "--matrix", "m.txt"},
       Output::reader_gone,
       0,
       "cannot write to standard output",
       "",
       EPIPE},
  };
  for (const Case& c : shown_rows(cases)) {
    SCOPED_TRACE(c.name);
    RunOptions options = henon_run(c.arguments);
    options.output = c.output;
    if (c.file_size != 0) options.limits.file_size = c.file_size;
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 4");
    EXPECT_BYTES(r.err,
                 system_line(r.err, c.before + (c.file.empty() ? "" : r.path(c.file)) + ": ", c.error));
    EXPECT_EQ(r.files, options.files) << "a file was left or changed";
  }
}

// A small file system of its own, full: a real disk that has no room left.
class FullDisk {
 public:
  FullDisk() : path_(dir_.path() + "/full") {
    std::filesystem::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      refusal_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::ofstream filler(path_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
  }
  ~FullDisk() {
    if (mounted_) ::umount(path_.c_str());
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  const std::string& path() const { return path_; }
  // Why no file system could be mounted, or empty.
  const std::string& refusal() const { return refusal_; }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string refusal_;
};

TEST(EndToEndParamsFiles, AFullDiskRemovesEveryFileOfTheRun) {
  FullDisk disk;
  if (!disk.refusal().empty()) GTEST_SKIP() << "no small file system can be mounted here: " << disk.refusal();
  for (const std::string option : {"--output", "--answers"}) {
    SCOPED_TRACE(option);
    const std::string file = disk.path() + "/" + (option == "--output" ? "t.txt" : "a.txt");
    RunOptions options = henon_run({option, file});
    if (option == "--answers") options.arguments.insert(options.arguments.end(), {"--matrix", "m.txt"});
    RunResult r = run(options);
    EXPECT_EQ(ending(r), "exit status 4");
    EXPECT_BYTES(r.err, system_line(r.err, option + ": cannot write " + shown_path(file) + ": ", ENOSPC));
    EXPECT_EQ(disk.names(), std::vector<std::string>{"filler"});
  }
}

// Uniform values in thousandths, from a fixed-seed generator: a series whose
// neighbour searches at 20 dimensions take seconds.
std::string noise_series(int count) {
  std::vector<long long> values;
  std::uint64_t state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    values.push_back(static_cast<long long>(state >> 44));
  }
  return series_text(values);
}

TEST(EndToEndParamsFiles, ASignalDuringTheAnalysisRemovesEveryFileOfTheRun) {
  struct Case {
    const char* name;
    int signal;
    std::string ending;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, "killed by SIGTERM"},
      {"SIGINT", SIGINT, control_c_ending()},
      {"SIGHUP", SIGHUP, "exit status 2"},
  };
  for (const Case& c : shown_rows(cases)) {
    SCOPED_TRACE(c.name);
    RunOptions options = params_run({"series.dat", "--max-dim", "20", "--delay", "1", "--ratio", "2"});
    options.arguments.insert(options.arguments.end(), both_files.begin(), both_files.end());
    options.files["series.dat"] = noise_series(50000);
    options.not_collected = {"series.dat"};
    Trigger at_work;
    at_work.file = "a.txt";
    at_work.after_ms = 300;
    at_work.signal = c.signal;
    options.triggers = {at_work};
    RunResult r = run(options);
    EXPECT_EQ(ending(r), c.ending);
    EXPECT_EQ(r.files.count("out.txt"), 0u);
    EXPECT_EQ(r.files.count("a.txt"), 0u);
    EXPECT_EQ(r.files.size(), 1u);
  }
}

TEST(EndToEndParamsFiles, OneFileUnderTwoSpellingsOnlyWhereTheSystemSaysSo) {
  // Windows takes names without regard to case and drops a trailing dot;
  // Linux takes them as they are: two files, and the run ends well.
  for (const std::string answers : {"o.txt", "O.TXT."}) {
    SCOPED_TRACE(answers);
    RunResult r = run(henon_run({"--output", "O.TXT", "--answers", answers, "--matrix", "m.txt"}));
    if (windows_target()) {
      EXPECT_EQ(ending(r), "exit status 4");
      EXPECT_BYTES(r.err, usage_refusal("--answers: must name another file than --output"));
      EXPECT_EQ(r.files.size(), 1u) << "the tables file was left";
    } else {
      EXPECT_EQ(ending(r), "exit status 0");
      EXPECT_EQ(r.files.size(), 3u);
    }
  }
}

TEST(EndToEndParamsFiles, DashIsStandardInputAndDotSlashDashAFile) {
  RunResult from_file = run(henon_run({}));
  ASSERT_EQ(ending(from_file), "exit status 0");
  const std::string tables = from_file.out.substr(first_line(from_file.out).size());

  RunOptions piped = params_run({"-", "--delay", "1"});
  piped.stdin_bytes = henon_series();
  RunResult r = run(piped);
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_BYTES(r.out, "# delay-embed-params: -, 2000 values, 1998 distinct" + end + tables);

  RunOptions named = params_run({"./-", "--delay", "1"});
  named.files["-"] = henon_series();
  r = run(named);
  EXPECT_EQ(ending(r), "exit status 0");
  EXPECT_BYTES(r.out, "# delay-embed-params: " + r.path("-") + ", 2000 values, 1998 distinct" + end + tables);

  // A value that the tool's reads refuse names the unit's file as "-".
  RunOptions refused = params_run({"-", "--output", "out.txt"});
  refused.stdin_bytes = "1.5\nabc\n";
  refused.env.push_back({"FOR_DISABLE_STACK_TRACE", "1"});
  r = run(refused);
  EXPECT_NE(ending(r), "exit status 0");
  EXPECT_NE(r.err.find("unit 7, file -\r"), std::string::npos) << escaped(r.err);
  EXPECT_TRUE(r.files.empty());
}

}  // namespace
}  // namespace e2e
