// A fixed set of threads that carry out loops over index ranges together
// with the thread that starts them, kept for the whole analysis so that
// each loop costs a wake-up, not a thread's start.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace params {

// The most threads that a run takes (--threads).
inline constexpr int max_threads = 256;

// The threads that a run takes unless told: as many as the processors the
// system lets the process use at once, at most max_threads.
int default_threads();

class Workers {
 public:
  // `threads` in all, the calling one among them: threads - 1 are started,
  // or as many of them as the system gives.
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int threads() const { return static_cast<int>(pool_.size()) + 1; }

  // Calls task(begin, end) over consecutive slices of 0 .. count - 1, of
  // `slice` indices but the last; every index is in exactly one slice. The
  // slices are handed out in turn, so that a thread that met easy ones
  // takes more of them, and the calling thread takes them too: a worker
  // that wakes late finds the loop done and is not waited for. Returns
  // when every slice is done. The task must write only what belongs to
  // its own indices. Not to be called from two threads at once.
  void for_slices(int count, const std::function<void(int, int)>& task, int slice = 256);

 private:
  struct Loop;
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Loop* loop_ = nullptr;     // the loop under way, if any
  unsigned generation_ = 0;  // loops started so far
  int inside_ = 0;           // workers taking slices of the loop
  bool stop_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace params
