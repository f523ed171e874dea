#include "params/progress.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "diagnostics/shown_line.h"
#include "platform/platform.h"

namespace params {

ProgressLine::ProgressLine(bool on_terminal, std::string_view prefix) : prefix_(prefix) {
  if (!on_terminal) return;
  try {
    clock_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (finished_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
      visible_ = true;
      draw(prefix_ + text_);
    });
  } catch (const std::system_error&) {
    // Without the thread the run shows no progress, and is the same.
  }
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::mutual_information(int max_delay) {
  step("mutual information up to " + std::to_string(max_delay));
}

void ProgressLine::dimension(int m, int max_dim) {
  if (m > max_dim) {
    step("m " + std::to_string(m) + " = M + 1, the last step of Cao's E1 and E2");
  } else {
    step("m " + std::to_string(m) + " of " + std::to_string(max_dim));
  }
}

void ProgressLine::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (done_) return;
    done_ = true;
    if (visible_) draw("");
  }
  finished_.notify_all();
  if (clock_.joinable()) clock_.join();
}

void ProgressLine::step(std::string text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return;
  text_ = std::move(text);
  if (visible_) draw(prefix_ + text_);
}

// From the start of the line: the new text, blanks over what is left of
// the old one, and back to the end of the new text; an empty text leaves
// the cursor where the line began.
void ProgressLine::draw(const std::string& line) {
  std::string bytes = "\r" + line;
  if (shown_ > line.size()) {
    bytes.append(shown_ - line.size(), ' ');
    bytes += "\r" + line;
  }
  // A report or a termination that ends the run erases the line too: it is
  // noted at its widest before the write, so that an end that comes inside
  // the write still covers it.
  diagnostics::note_shown_line(std::max(shown_, line.size()));
  shown_ = line.size();
  platform::write_all(platform::standard_error(), bytes.data(), bytes.size());
  diagnostics::note_shown_line(shown_);
}

}  // namespace params
