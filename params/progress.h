// The step that a run is at, for a person who watches it: the analysis
// tells a reporter of each step as it begins, one call a step.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace params {

class Progress {
 public:
  // The mutual information for the delays 0 .. max_delay: once, or once
  // for each T of a search that goes on past the first.
  virtual void mutual_information(int max_delay) = 0;
  // The neighbour searches of dimension m, 1 .. max_dim; m = max_dim + 1
  // is the last step of Cao's quantities alone.
  virtual void dimension(int m, int max_dim) = 0;

 protected:
  ~Progress() = default;
};

// One line on standard error, when it is a terminal: shown once the run
// has gone on for a second (a thread of its own waits for that), then
// rewritten in place at each step, and erased by finish(), which must come
// before anything else is written. Elsewhere nothing is written, and no
// thread started.
class ProgressLine final : public Progress {
 public:
  // `prefix` begins the line: the program's name and ": ".
  ProgressLine(bool on_terminal, std::string_view prefix);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void mutual_information(int max_delay) override;
  void dimension(int m, int max_dim) override;
  // Erases the line if it is shown; nothing is shown after it.
  void finish();

 private:
  void step(std::string text);
  void draw(const std::string& line);

  std::string prefix_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::string text_;       // the step under way
  std::size_t shown_ = 0;  // the characters of the line on the terminal
  bool visible_ = false;   // the second has gone by
  bool done_ = false;
  std::thread clock_;
};

}  // namespace params
